#pragma once
// The smaller post-exam windows over the core's tools: "答案包解密" (TfrmExportfromPkg),
// "清除客户端工作目录工具" (TfrmClearClient), "收集打包" (TfrmCollectAndPkg) and "答案收集"
// (TfrmCollection, the ticking of the candidates to collect).

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumora/server/core/answer_collection.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/package_decrypt.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

// How a tool window hands its network part to another thread: runs `job` there and returns at
// once; false (after telling the proctor) when it cannot be taken now.
using JobHandover = std::function<bool(std::function<void()> job)>;

class TfrmExportfromPkg : public QDialog {
  Q_OBJECT

 public:
  // `answer_summary` is where the file dialog starts; `work_folder` holds "答案包解密".
  TfrmExportfromPkg(std::filesystem::path answer_summary, std::filesystem::path work_folder,
                    Prompts& prompts, QWidget* parent = nullptr);

  // The buttons and widgets, each with its object name on the form.
  void ReadPackageClick();  // Button4 "读取↑"
  void ExtractClick();      // Button3 "导出"

  QLineEdit* PackageFileEdit() const { return file_edit_; }     // Edit1
  QLineEdit* TargetFolderEdit() const { return folder_edit_; }  // Edit2
  QListWidget* EntryList() const { return entries_; }           // CheckListBox1

 private:
  std::filesystem::path answer_summary_;
  std::filesystem::path work_folder_;
  Prompts& prompts_;
  PackageDecryptor decryptor_;
  QLineEdit* file_edit_ = nullptr;
  QLineEdit* folder_edit_ = nullptr;
  QListWidget* entries_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* extract_ = nullptr;
};

class TfrmClearClient : public QDialog {
  Q_OBJECT

 public:
  TfrmClearClient(std::vector<std::string> addresses, AnswerCollector& collector, Prompts& prompts,
                  QWidget* parent = nullptr);
  // The clients are told on the thread `handover` runs jobs on, after the question: the dialog
  // keeps drawing and each row shows "已处理" as it is handled. Without one, the cleaning runs
  // in the handler and the dialog waits for it.
  void SetHandover(JobHandover handover) { handover_ = std::move(handover); }
  void ClearClick();  // 清除
  QTreeWidget* lvIpList() const { return list_; }
  // Whether a cleaning handed over has not ended yet.
  bool Running() const { return running_; }

 protected:
  void reject() override;  // not while the cleaning runs: it uses the dialog's collector

 private:
  void ShowHandled(const std::vector<std::string>& handled);
  void Finish(const std::vector<std::string>& handled);

  std::vector<std::string> addresses_;
  AnswerCollector& collector_;
  Prompts& prompts_;
  JobHandover handover_;
  bool running_ = false;
  QTreeWidget* list_ = nullptr;
  QPushButton* clear_ = nullptr;
};

class TfrmCollectAndPkg : public QDialog {
  Q_OBJECT

 public:
  using Handover = JobHandover;

  TfrmCollectAndPkg(AnswerCollector& collector, Prompts& prompts, QWidget* parent = nullptr);
  // The clients are asked on the thread `handover` runs jobs on: the dialog keeps drawing and
  // the status lines come in as they are made. Without one, the collection runs in the
  // handler and the dialog waits for it.
  void SetHandover(Handover handover) { handover_ = std::move(handover); }
  void btnStartClick();
  QListWidget* lbStatus() const { return status_; }
  // Whether a collection handed over has not ended yet.
  bool Running() const { return running_; }

 protected:
  void reject() override;  // not while the collection runs: it uses the dialog's collector

 private:
  void AddStatus(std::string_view line);
  void Finish(const PackagedRoster& roster);

  AnswerCollector& collector_;
  Prompts& prompts_;
  Handover handover_;
  bool running_ = false;
  QListWidget* status_ = nullptr;
  QPushButton* start_ = nullptr;
};

class TfrmCollection : public QDialog {
  Q_OBJECT

 public:
  // A copy of the main list's rows, every one ticked.
  TfrmCollection(const std::vector<CandidateRow>& rows, Prompts& prompts,
                 QWidget* parent = nullptr);
  // Asks the start question: Yes closes the dialog with OK, No leaves it open.
  void btnCollectClick();
  // The exam numbers of the ticked rows, in list order.
  std::vector<std::string> Ticked() const;
  QTreeWidget* chooseListView() const { return list_; }
  QCheckBox* chball() const { return all_; }

 private:
  Prompts& prompts_;
  QTreeWidget* list_ = nullptr;
  QCheckBox* all_ = nullptr;
};

}  // namespace lumora::server::ui
