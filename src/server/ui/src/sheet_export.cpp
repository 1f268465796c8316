#include "lumora/server/ui/sheet_export.h"

#include <xlsxwriter.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>
#include <cctype>
#include <optional>
#include <system_error>

#include "lumora/common/replace_file.h"
#include "lumora/server/core/prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

constexpr lxw_color_t kTitleColour = 0xFF0000;  // red (the colour value 255 of BGR order)
constexpr lxw_row_t kTitleRow = 1;              // row 2; row 1 stays empty
constexpr lxw_row_t kFirstRecordRow = 2;        // row 3

// Fills the workbook; false when the library refuses a cell.
bool FillSheet(lxw_workbook* workbook, const SheetTable& table) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* red = workbook_add_format(workbook);
  bool ok = sheet && red;
  if (!ok) return false;
  format_set_font_color(red, kTitleColour);
  for (std::size_t c = 0; ok && c < table.titles.size(); ++c) {
    ok = worksheet_write_string(sheet, kTitleRow, static_cast<lxw_col_t>(c),
                                table.titles[c].c_str(), red) == LXW_NO_ERROR;
  }
  for (std::size_t r = 0; ok && r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    for (std::size_t c = 0; ok && c < row.size(); ++c) {
      if (row[c].empty()) continue;
      ok = worksheet_write_string(sheet, static_cast<lxw_row_t>(kFirstRecordRow + r),
                                  static_cast<lxw_col_t>(c), row[c].c_str(),
                                  nullptr) == LXW_NO_ERROR;
    }
  }
  return ok;
}

}  // namespace

SheetResult WriteSheet(const std::filesystem::path& file, const SheetTable& table) {
  // libxlsxwriter writes the whole file at close time; the replacement keeps a failed export
  // from leaving a broken file under the chosen name.
  std::optional<ReplacementFile> replacement;
  try {
    replacement.emplace(file);
  } catch (const std::system_error&) {
    return SheetResult::kFailed;  // the chosen place cannot be written: a failed export
  }
  lxw_workbook* workbook = workbook_new(replacement->TemporaryPath().c_str());
  if (!workbook) return SheetResult::kNotStarted;
  const bool ok = FillSheet(workbook, table);
  const bool closed = workbook_close(workbook) == LXW_NO_ERROR;
  if (!ok || !closed) return SheetResult::kFailed;
  try {
    replacement->Commit();
  } catch (const std::system_error&) {
    return SheetResult::kFailed;
  }
  return SheetResult::kWritten;
}

std::string_view SheetMessage(SheetResult result) {
  switch (result) {
    case SheetResult::kWritten:
      return kSheetWritten;
    case SheetResult::kNotStarted:
      return kSheetNotStarted;
    case SheetResult::kFailed:
      break;
  }
  return kSheetFailed;
}

SheetTable GridTable(const QTableView& grid) {
  SheetTable table;
  const QAbstractItemModel* model = grid.model();
  if (!model) return table;
  std::vector<int> columns;
  const QHeaderView* header = grid.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (grid.isColumnHidden(logical)) continue;
    columns.push_back(logical);
    table.titles.push_back(Us(model->headerData(logical, Qt::Horizontal).toString()));
  }
  for (int row = 0; row < model->rowCount(); ++row) {
    std::vector<std::string> cells;
    for (int column : columns) cells.push_back(Us(model->index(row, column).data().toString()));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

void ExportGridToExcel(const QTableView& grid, Prompts& prompts, QWidget* parent,
                       const std::filesystem::path& chosen_file) {
  std::filesystem::path file = chosen_file;
  if (file.empty()) {
    const QString name = QFileDialog::getSaveFileName(parent, QString(), QString(),
                                                      QStringLiteral("Excel 文件 (*.xlsx)"));
    if (name.isEmpty()) return;
    file = TextPath(name);
  }
  // The sheet is an .xlsx workbook; a name asking for the old .xls form gets the new suffix so
  // that spreadsheet programs open it without complaint.
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".xls") {
    file.replace_extension(".xlsx");
  } else if (extension != ".xlsx") {
    file += ".xlsx";
  }
  const SheetResult result = WriteSheet(file, GridTable(grid));
  prompts.Message(result == SheetResult::kWritten ? kCaptionInfo : kCaptionError,
                  SheetMessage(result));
}

}  // namespace lumora::server::ui
