#pragma once
// The sheet export of a grid (ExportGridToExcel) as a real .xlsx file: row 1 empty, the
// titles of the visible columns in red in row 2, one row per record from row 3, empty cells
// left unwritten.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QTableView;
class QWidget;

namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

inline constexpr std::string_view kSheetWritten = "输出 Excel 文件已完成...";
inline constexpr std::string_view kSheetNotStarted =
    "您的机器里未安装Microsoft Excel或者Excel没有正常启动。";
inline constexpr std::string_view kSheetFailed = "Excel系统出错！！！";

struct SheetTable {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
};

enum class SheetResult {
  kWritten,
  kNotStarted,  // the workbook could not be made at all
  kFailed,      // writing or saving failed; no partial file is left behind
};

SheetResult WriteSheet(const std::filesystem::path& file, const SheetTable& table);
std::string_view SheetMessage(SheetResult result);

// The visible columns of a grid, in grid order, with their display texts.
SheetTable GridTable(const QTableView& grid);

// Asks for a file name (unless `chosen_file` is given), writes the grid as an .xlsx workbook
// (".xls" becomes ".xlsx", a name without either gets ".xlsx") and shows the outcome.
void ExportGridToExcel(const QTableView& grid, Prompts& prompts, QWidget* parent,
                       const std::filesystem::path& chosen_file = {});

}  // namespace lumora::server::ui
