#include "lumora/server/ui/post_exam_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <optional>
#include <system_error>

#include "folder_chooser.h"
#include "lumora/server/core/prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

namespace fs = std::filesystem;

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

// The row colour of a stage mark: 1 maroon, 2 green, 3 the highlight colour, 4 black.
QColor StageColour(const std::string& mark, const QPalette& palette) {
  // The mark is compared as text, so an empty or unknown mark falls through to black just as 4
  // does.
  if (mark == "1") return QColor(128, 0, 0);
  if (mark == "2") return QColor(0, 128, 0);
  if (mark == "3") return palette.color(QPalette::Highlight);
  return Qt::black;
}

}  // namespace

// ---- 答案包解密 ---------------------------------------------------------------------------

TfrmExportfromPkg::TfrmExportfromPkg(fs::path answer_summary, fs::path work_folder,
                                     Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      answer_summary_(std::move(answer_summary)),
      work_folder_(std::move(work_folder)),
      prompts_(prompts) {
  setObjectName(QStringLiteral("frmExportfromPkg"));
  setWindowTitle(QStringLiteral("答案包解密"));
  auto* layout = new QGridLayout(this);
  file_edit_ = new QLineEdit(this);
  file_edit_->setObjectName(QStringLiteral("Edit1"));
  folder_edit_ = new QLineEdit(this);
  folder_edit_->setObjectName(QStringLiteral("Edit2"));
  auto* pick_file = Button(this, "Button1", "...");
  auto* pick_folder = Button(this, "Button2", "...");
  layout->addWidget(new QLabel(QStringLiteral("选择加密文件："), this), 0, 0);
  layout->addWidget(file_edit_, 0, 1);
  layout->addWidget(pick_file, 0, 2);
  layout->addWidget(new QLabel(QStringLiteral("指定导出目录："), this), 1, 0);
  layout->addWidget(folder_edit_, 1, 1);
  layout->addWidget(pick_folder, 1, 2);
  entries_ = new QListWidget(this);
  entries_->setObjectName(QStringLiteral("CheckListBox1"));
  layout->addWidget(entries_, 2, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  read_ = Button(this, "Button4", "读取↑");
  extract_ = Button(this, "Button3", "导出");
  extract_->setEnabled(false);
  auto* close_button = Button(this, "Button5", "关闭");
  buttons->addStretch();
  buttons->addWidget(read_);
  buttons->addWidget(extract_);
  buttons->addWidget(close_button);
  layout->addLayout(buttons, 3, 0, 1, 3);
  connect(pick_file, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QString(), PathText(answer_summary_),
                                                      QStringLiteral("答案包 (*.zip)"));
    if (!file.isEmpty()) file_edit_->setText(file);
  });
  connect(pick_folder, &QPushButton::clicked, this, [this] {
    const fs::path start = work_folder_ / "答案包解密";
    std::error_code ec;
    // Only where the dialog starts: without it the dialog opens elsewhere.
    fs::create_directories(start, ec);
    const auto folder =
        ChooseFolder(this, PathText(start), {QStringLiteral("*.zip")},
                     [this](std::string_view text) { prompts_.Message(kCaptionInfo, text); });
    if (folder && !folder->empty()) folder_edit_->setText(Qs(*folder));
  });
  connect(read_, &QPushButton::clicked, this, &TfrmExportfromPkg::ReadPackageClick);
  connect(extract_, &QPushButton::clicked, this, &TfrmExportfromPkg::ExtractClick);
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  resize(620, 420);
}

void TfrmExportfromPkg::ReadPackageClick() {
  read_->setEnabled(false);
  // A second package replaces the list; the ticks of the first are lost.
  entries_->clear();
  const bool read =
      decryptor_.Read(TextPath(file_edit_->text()), TextPath(folder_edit_->text()), prompts_);
  if (read) {
    for (const std::string& entry : decryptor_.Entries()) {
      auto* item = new QListWidgetItem(Qs(entry), entries_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
  }
  extract_->setEnabled(true);
  read_->setEnabled(true);
}

void TfrmExportfromPkg::ExtractClick() {
  if (entries_->count() == 0) return;
  extract_->setEnabled(false);
  std::vector<std::size_t> ticked;
  for (int i = 0; i < entries_->count(); ++i) {
    if (entries_->item(i)->checkState() == Qt::Checked)
      ticked.push_back(static_cast<std::size_t>(i));
  }
  decryptor_.Extract(ticked, prompts_);
  extract_->setEnabled(true);
}

// ---- 清除客户端工作目录工具 -----------------------------------------------------------------

TfrmClearClient::TfrmClearClient(std::vector<std::string> addresses, AnswerCollector& collector,
                                 Prompts& prompts, QWidget* parent)
    : QDialog(parent), addresses_(std::move(addresses)), collector_(collector), prompts_(prompts) {
  setObjectName(QStringLiteral("frmClearClient"));
  setWindowTitle(QStringLiteral("清除客户端工作目录工具"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvIpList"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("已发送")});
  // Row i shows addresses_[i]; the worker's progress reports and ShowHandled address rows by that
  // index. Each item is owned by the tree it is constructed with.
  for (const std::string& address : addresses_) {
    new QTreeWidgetItem(list_, {Qs(address), Qs(kCleanNotHandled)});
  }
  layout->addWidget(list_);
  clear_ = Button(this, "btnClear", "清除");
  connect(clear_, &QPushButton::clicked, this, &TfrmClearClient::ClearClick);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(clear_);
  layout->addLayout(buttons);
  resize(360, 420);
}

void TfrmClearClient::ClearClick() {
  if (running_) return;
  if (!handover_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<std::string> handled = collector_.CleanClients(addresses_, prompts_);
    QApplication::restoreOverrideCursor();
    ShowHandled(handled);
    return;
  }
  const std::optional<std::string> root = collector_.AskClean(addresses_, prompts_);
  if (!root) {
    ShowHandled(std::vector<std::string>(addresses_.size(), std::string(kCleanNotHandled)));
    return;
  }
  clear_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // What the worker reports is posted to this dialog, which stays until the job has ended
  // (reject() waits for it).
  const auto post = [this](std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  };
  running_ = handover_([this, post, root = *root] {
    const std::vector<std::string> handled =
        collector_.SendCleaning(addresses_, root, [this, post](std::size_t row) {
          post([this, row] {
            list_->topLevelItem(static_cast<int>(row))->setText(1, Qs(kCleanHandled));
          });
        });
    post([this, handled] { Finish(handled); });
  });
  if (!running_) {
    QApplication::restoreOverrideCursor();
    clear_->setEnabled(true);
  }
}

void TfrmClearClient::ShowHandled(const std::vector<std::string>& handled) {
  // Stops at the shorter of the two lists, so a result with fewer entries than addresses leaves
  // the remaining rows unchanged.
  for (std::size_t i = 0; i < handled.size() && i < addresses_.size(); ++i) {
    list_->topLevelItem(static_cast<int>(i))->setText(1, Qs(handled[i]));
  }
}

void TfrmClearClient::Finish(const std::vector<std::string>& handled) {
  running_ = false;
  QApplication::restoreOverrideCursor();
  ShowHandled(handled);
  clear_->setEnabled(true);
  ReportCleaning(handled, prompts_);
}

void TfrmClearClient::reject() {
  // Qt routes the Escape key and the window's close button through reject, so this one test covers
  // both.
  if (!running_) QDialog::reject();
}

// ---- 收集打包 -----------------------------------------------------------------------------

TfrmCollectAndPkg::TfrmCollectAndPkg(AnswerCollector& collector, Prompts& prompts, QWidget* parent)
    : QDialog(parent), collector_(collector), prompts_(prompts) {
  setObjectName(QStringLiteral("frmCollectAndPkg"));
  setWindowTitle(QStringLiteral("收集打包"));
  auto* layout = new QVBoxLayout(this);
  status_ = new QListWidget(this);
  status_->setObjectName(QStringLiteral("lbStatus"));
  layout->addWidget(status_);
  start_ = Button(this, "btnStart", "开始收集");
  connect(start_, &QPushButton::clicked, this, &TfrmCollectAndPkg::btnStartClick);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(start_);
  layout->addLayout(buttons);
  resize(420, 460);
}

void TfrmCollectAndPkg::btnStartClick() {
  // MayPackage can prompt, so it is asked on this thread before any work starts, and not at all
  // while a job is running.
  if (running_ || !collector_.MayPackage(prompts_)) return;
  start_->setEnabled(false);
  if (!handover_) {
    Finish(collector_.PackageFromClients([this](std::string_view line) { AddStatus(line); }));
    return;
  }
  // What the worker reports is posted to this dialog, which stays until the job has ended
  // (reject() waits for it).
  const auto post = [this](std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  };
  running_ = handover_([this, post] {
    const PackagedRoster roster =
        collector_.PackageFromClients([post, this](std::string_view line) {
          // The view is valid only during the callback, while the posted call runs later; the text
          // is therefore copied into a string.
          post([this, text = std::string(line)] { AddStatus(text); });
        });
    // Posted to the same dialog after all the status lines. Qt delivers these in order, so Finish
    // sees the list complete.
    post([this, roster] { Finish(roster); });
  });
  // A job that was refused never posts Finish, so the button is released here.
  if (!running_) start_->setEnabled(true);
}

void TfrmCollectAndPkg::AddStatus(std::string_view line) {
  status_->addItem(Qs(line));
  status_->scrollToBottom();
}

void TfrmCollectAndPkg::Finish(const PackagedRoster& roster) {
  running_ = false;
  // Reporting may open a box while running_ is already false. The start button, still disabled
  // until the line below, is what prevents a second run in the meantime.
  ReportPackaged(roster, prompts_, [this](std::string_view line) { AddStatus(line); });
  start_->setEnabled(true);
}

void TfrmCollectAndPkg::reject() {
  if (!running_) QDialog::reject();
}

// ---- 答案收集 -----------------------------------------------------------------------------

TfrmCollection::TfrmCollection(const std::vector<CandidateRow>& rows, Prompts& prompts,
                               QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName(QStringLiteral("frmCollection"));
  setWindowTitle(QStringLiteral("答案收集"));
  setWindowState(windowState() | Qt::WindowMaximized);
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("chooseListView"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("考号"), QStringLiteral("姓名"), QStringLiteral("考点"),
                          QStringLiteral("考场"), QStringLiteral("场次"),
                          QStringLiteral("考题名称"), QStringLiteral("IP地址"),
                          QStringLiteral("状态")});
  for (const CandidateRow& row : rows) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, Qs(row.caption));
    // The caption takes column 0, so sub-items are shifted by one: sub-item 0 lands in column 1.
    // The headings above must keep the order of the sub-items up to kSubStatus.
    for (int c = 0; c <= kSubStatus; ++c) {
      item->setText(c + 1, Qs(row.sub_items[static_cast<std::size_t>(c)]));
    }
    item->setCheckState(0, Qt::Checked);
    const QColor colour = StageColour(row.StageMark(), palette());
    for (int c = 0; c < list_->columnCount(); ++c) item->setForeground(c, colour);
  }
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  all_ = new QCheckBox(QStringLiteral("全部选中"), this);
  all_->setObjectName(QStringLiteral("chball"));
  // Matches the rows, which all start ticked, and is set before the connection so that the handler
  // does not run for it.
  all_->setChecked(true);
  // Works in one direction only: unticking a single row leaves this box as it is.
  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      list_->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  });
  auto* collect = Button(this, "btnCollect", "开始收集");
  auto* close_button = Button(this, "btnclose", "关闭");
  connect(collect, &QPushButton::clicked, this, &TfrmCollection::btnCollectClick);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(all_);
  buttons->addStretch();
  buttons->addWidget(collect);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
}

void TfrmCollection::btnCollectClick() {
  // Disabled while the question is open, so that the button cannot be pressed again and the ticks
  // cannot change under it. It is enabled again whatever the answer, and a refusal leaves the
  // dialog open with its ticks.
  setEnabled(false);
  const bool start = prompts_.Ask(kCaptionInfo, kAskCollectStart, false);
  setEnabled(true);
  if (start) accept();
}

// Returns the exam numbers from column 0 in list order. The caller reads them while the dialog
// object still exists, as the ticks live only in its tree.
std::vector<std::string> TfrmCollection::Ticked() const {
  std::vector<std::string> ticked;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) ticked.push_back(Us(item->text(0)));
  }
  return ticked;
}

}  // namespace lumora::server::ui
