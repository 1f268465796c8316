// ".xls" workbooks: the first sheet from row 2, columns A to E. Texts come from FreeXL; numbers
// as their formats show them and the cached results of formulas from the BIFF records, which
// FreeXL 1.0.6 leaves out (it gives nothing for a formula and ISO text for every date).
#include <freexl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"
#include "xls_records.h"

namespace lumora {
namespace {

class XlsHandle {
 public:
  explicit XlsHandle(const std::filesystem::path& file) : file_(file) {
    status_ = freexl_open(file.c_str(), &handle_);
  }
  ~XlsHandle() {
    // FreeXL asks for a close even after a failed open.
    if (handle_) freexl_close(handle_);
  }
  XlsHandle(const XlsHandle&) = delete;
  XlsHandle& operator=(const XlsHandle&) = delete;

  int status() const { return status_; }
  const void* get() const { return handle_; }

 private:
  std::filesystem::path file_;
  const void* handle_ = nullptr;
  int status_ = FREEXL_OK;
};

std::string CellText(const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      return cell.value.text_value ? cell.value.text_value : "";
    default:
      return {};
  }
}

}  // namespace

std::vector<SheetRow> ReadXlsSheet(const std::filesystem::path& file) {
  const std::string name = PathText(file);
  XlsHandle xls(file);
  if (xls.status() != FREEXL_OK) {
    throw RosterError(RosterErrc::kBadSource, "文件 \"" + name +
                                                  "\" 不是可读的 Excel 工作簿（FreeXL 错误 " +
                                                  std::to_string(xls.status()) + "）");
  }
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(xls.get(), 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(xls.get(), &rows, &columns) != FREEXL_OK) {
    throw RosterError(RosterErrc::kBadSource, "文件 \"" + name + "\" 没有可读的工作表");
  }
  const XlsShownCells shown = ReadXlsShownCells(file, kRosterSlotCount - 1);
  // FreeXL's dimensions leave out rows that hold only formulas.
  for (const auto& [place, text] : shown.cells) rows = std::max(rows, place.first + 1);
  std::vector<SheetRow> out;
  // Row index 1 is the sheet's row 2: the header row is not read.
  for (unsigned int r = 1; r < rows; ++r) {
    SheetRow row;
    for (unsigned short c = 0; c < kRosterSlotCount; ++c) {
      if (const auto it = shown.cells.find({r, c}); it != shown.cells.end()) {
        row[c] = it->second;
        continue;
      }
      FreeXL_CellValue cell{};
      if (c < columns && freexl_get_cell_value(xls.get(), r, c, &cell) == FREEXL_OK) {
        row[c] = CellText(cell);
      }
    }
    if (row[0].empty()) break;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora
