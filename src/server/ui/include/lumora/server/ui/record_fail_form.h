#pragma once
// The window TfrmRecordFail: the candidates whose recordings were faulty, with their choices,
// shown at the end of a sitting with print, text export, sheet export and close.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/sitting/record_fail_log.h"

class QListWidget;
class QTableView;
class QStandardItemModel;

namespace lumora {
class DiagnosticLog;
}
namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

inline constexpr std::string_view kRecordFailCloseQuestion = "异常考生已导出完毕？确认要关闭吗？";
inline constexpr std::string_view kTextExported = "导出完毕!";
inline constexpr std::string_view kTextNotExported = "导出文件不能保存！";

class TfrmRecordFail : public QDialog {
  Q_OBJECT

 public:
  // The file chooser of the two exports; an empty result is Cancel.
  using SaveChooser = std::function<std::filesystem::path(const QString& filter)>;

  // The causes behind exports that fail go to `diagnostics`.
  TfrmRecordFail(Prompts& prompts, DiagnosticLog& diagnostics, QWidget* parent = nullptr);

  void SetSaveChooser(SaveChooser chooser) { choose_save_ = std::move(chooser); }

  // Fills lst1 with the log's lines and DBGridList with its table; the print reads the log
  // file.
  void ShowLog(const RecordFailLog& log);
  const std::filesystem::path& DataFile() const { return data_file_; }

  QListWidget* LogLineList() const { return lst1_; }  // lst1
  QTableView* DBGridList() const { return grid_; }

  // The buttons.
  void PrintClick();
  void ExportTextClick();
  void ExportExcelClick();
  void CloseClick();

 protected:
  void reject() override;  // no system buttons: only "关闭" closes

 private:
  Prompts& prompts_;
  DiagnosticLog& diagnostics_;
  std::vector<std::string> lines_;
  SaveChooser choose_save_;
  std::filesystem::path data_file_;
  QListWidget* lst1_;
  QTableView* grid_;
  QStandardItemModel* grid_model_;
};

}  // namespace lumora::server::ui
