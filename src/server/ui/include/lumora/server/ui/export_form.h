#pragma once
// "导出答案": the dialog TExportForm (packages, drive, sets and checks), the export's progress
// window with its log, and the check results window Tfrmchecklog.

#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "lumora/server/core/answer_export.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTreeWidget;

namespace lumora::server {
struct ServerPaths;
}

namespace lumora::server::ui {

class TExportForm : public QDialog {
  Q_OBJECT

 public:
  // `drives` stand for the drive list (the removable drives, or folders named by the proctor).
  TExportForm(const ServerPaths& paths, std::filesystem::path answer_summary,
              std::vector<std::filesystem::path> drives, QWidget* parent = nullptr);

  // A folder that stands for a drive, added to the list and chosen.
  void AddDrive(const std::filesystem::path& folder);
  // "确定": saves the choices, creates the drive's check record, closes with OK.
  void OkClick();
  // The export the dialog describes: the chosen drive, the ticked packages, sets and checks.
  ExportRequest Request() const;

  QTreeWidget* lvexportlist() const { return list_; }
  // The widgets, each with its object name on the form.
  QComboBox* DriveBox() const { return drive_box_; }      // DriveComboBox1
  QCheckBox* MasterSetBox() const { return copy1_; }      // CheckBox1 "导出正本"
  QCheckBox* CopySetBox() const { return copy2_; }        // CheckBox2 "导出副本"
  QLineEdit* MasterFolderEdit() const { return edit1_; }  // Edit1, the "\Test\" folder
  QLineEdit* CopyFolderEdit() const { return edit2_; }    // Edit2, the "\Back\" folder

 private:
  void RefreshEdits();
  std::filesystem::path Drive() const;

  const ServerPaths& paths_;
  std::vector<std::filesystem::path> drives_;
  QTreeWidget* list_ = nullptr;
  QCheckBox* all_ = nullptr;
  QComboBox* drive_box_ = nullptr;
  QCheckBox* copy1_ = nullptr;
  QCheckBox* copy2_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QLineEdit* edit2_ = nullptr;
  QCheckBox* check_packages_ = nullptr;
  QCheckBox* check_files_ = nullptr;
};

// The progress window of the export: a bar and the log lines.
class ExportProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ExportProgressWindow(QWidget* parent = nullptr);
  ExportProgress Callbacks();
  QPlainTextEdit* Log() const { return log_; }

 private:
  QProgressBar* bar_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

// "检查结果": the lines of the failed checks; "关闭" hides it.
class Tfrmchecklog : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrmchecklog(QWidget* parent = nullptr);
  void SetLines(const std::vector<std::string>& lines);
  QPlainTextEdit* list() const { return list_; }

 private:
  QPlainTextEdit* list_ = nullptr;
};

}  // namespace lumora::server::ui
