#pragma once
// TfrmDeal "异常处理": the exception console's window over the core's exception_console
// functions. Three pages: the query over every sitting's merged roster, the combined roster
// from roster files, and the chosen record-fail logs with their incident form.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/server_paths.h"

class QAbstractButton;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeView;
class QTreeWidget;

namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

// The file the printed query list is laid out from, looked for in the work folder, then as
// the file delivered with the program; the program carries the same layout built in for when
// neither is there.
inline constexpr std::string_view kQueryPrintLayout = "QueryPrint.html";

class TfrmDeal : public QDialog {
  Q_OBJECT

 public:
  // Builds "all.xml" (FormCreate) and lists the record-fail logs (FormShow). The causes behind
  // files that do not load or cannot be written go to `diagnostics`.
  TfrmDeal(const ServerPaths& paths, Prompts& prompts, DiagnosticLog& diagnostics,
           QWidget* parent = nullptr);

  // The save dialog of the two roster exports; by default a file dialog.
  void SetSaveChooser(SaveFileChooser chooser) { choose_save_ = std::move(chooser); }
  // The date and time of printed titles and proposed names; by default the clock's.
  void SetNowText(std::function<std::string()> now) { now_text_ = std::move(now); }

  // Query page. Each button's object name on the form is in its comment.
  void QueryClick(DealCategory category);  // SpeedButton1 "查询" and the category buttons
  void TickAllRowsClick();                 // BitBtn1 选中所有行
  void UntickAllRowsClick();               // BitBtn4 取消所有行
  void TickChosenRowsClick();              // BitBtn2 选中指定行
  void UntickChosenRowsClick();            // BitBtn3 取消选中行
  void FindCandidateClick();               // Button1 在当前列表中查找某考生
  void btnSaveClick();                     // 导出选中行为考生信息表
  void PrintQueryListClick();              // Button2 打印
  void SearchListViewColumnClick(int column);
  // The printed list as HTML, from the layout with the title and the rows filled in.
  QString QueryListHtml() const;
  // Lays the printed list out on `printer` (the preview's pages, a PDF file).
  void PrintQueryList(QPrinter& printer) const;

  // Combine page.
  void AddRosterFiles(const std::vector<std::filesystem::path>& files);  // "添加"
  void btnAppendClick();
  void btnClearClick();        // 清除所有行
  void ExportCombinedClick();  // Button4 导出为考生信息表

  // Incidents page.
  void lstrecordClick();               // also the double click
  void ShowAllIncidentsClick();        // SpeedButton3 全选
  void ExportIncidentsToExcelClick();  // SpeedButton4 导出Excel
  void PrintIncidentsClick();          // SpeedButton2 打印

  QTabWidget* Pages() const { return pages_; }
  QTreeWidget* SearchListView() const { return search_list_; }
  QTreeWidget* AppendListView() const { return append_list_; }
  QListWidget* lstrecord() const { return record_list_; }
  QTableView* DBGridList() const { return grid_; }
  QComboBox* cbbCheckMode() const { return sitting_box_; }
  QLabel* CountLabel() const { return count_label_; }
  const std::vector<DealRow>& QueryRows() const { return query_rows_; }
  DealCategory Category() const { return category_; }

 private:
  QWidget* BuildQueryPage();
  QWidget* BuildCombinePage();
  QWidget* BuildIncidentsPage();
  // The check boxes and highlights of a list back into its rows, and the rows into the list.
  static void ReadBack(const QTreeWidget& list, std::vector<DealRow>& rows);
  static void Fill(QTreeWidget& list, const std::vector<DealRow>& rows, bool query_columns);
  void ListIncidentLogs();
  std::optional<std::filesystem::path> ChooseSave(const std::string& proposed);

  const ServerPaths& paths_;
  Prompts& prompts_;
  DiagnosticLog& diagnostics_;
  SaveFileChooser choose_save_;
  std::function<std::string()> now_text_;
  DealCategory category_ = DealCategory::kAbnormal;
  std::vector<DealRow> query_rows_;
  std::vector<DealRow> append_rows_;

  QTabWidget* pages_ = nullptr;
  QComboBox* sitting_box_ = nullptr;
  QLabel* count_label_ = nullptr;
  QTreeWidget* search_list_ = nullptr;
  QRadioButton* print_all_ = nullptr;
  QTreeView* folders_ = nullptr;
  QFileSystemModel* folder_model_ = nullptr;
  QListWidget* file_list_ = nullptr;
  QTreeWidget* append_list_ = nullptr;
  QListWidget* record_list_ = nullptr;
  QTableView* grid_ = nullptr;
  QStandardItemModel* grid_model_ = nullptr;
};

}  // namespace lumora::server::ui
