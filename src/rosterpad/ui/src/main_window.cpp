#include "lumora/rosterpad/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "lumora/rosterpad/ui/roster_model.h"
#include "qt_text.h"

namespace lumora {
namespace {

constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 560;
constexpr std::string_view kDeleteQuestion = "删除当前记录？";
constexpr std::string_view kDiscardQuestion = "考生信息表不能写回文件，是否放弃修改并退出？";

struct NavAction {
  const char* text;
  const char* hint;
};
constexpr NavAction kNavActions[kNavButtonCount] = {
    {"|◀", "第一行"}, {"◀", "上一行"}, {"▶", "下一行"}, {"▶|", "最后一行"}, {"+", "插入"},
    {"−", "删除"},    {"✎", "编辑"},   {"✔", "提交"},   {"✘", "取消"},
};

}  // namespace

void RosterGrid::CommitOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void RosterGrid::DropOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

TfrmMain::TfrmMain(RosterEditor& editor, RosterPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), editor_(editor), prompts_(prompts) {
  setObjectName("frmMain");
  setWindowTitle(QStringLiteral("  编辑考生信息表"));

  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  const struct {
    const char* text;
    QKeySequence shortcut;
    void (TfrmMain::*handler)();
  } kMenu[] = {
      {"新建", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmMain::NewClick},
      {"打开", {}, &TfrmMain::OpenClick},
      {"保存", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::SaveClick},
      {"另存为", {}, &TfrmMain::SaveAsClick},
      {"关闭", {}, &TfrmMain::CloseClick},
      {"退出", {}, &TfrmMain::ExitClick},
  };
  for (int i = 0; i < 6; ++i) {
    QAction* action = file->addAction(QString::fromUtf8(kMenu[i].text));
    action->setShortcut(kMenu[i].shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, kMenu[i].handler);
    menu_actions_[i] = action;
  }

  auto* central = new QWidget(this);
  // The navigator: one button per action, never folded away when the bar is narrow.
  auto* navigator = new QWidget(central);
  navigator->setObjectName("DBNavigator");
  auto* nav_layout = new QHBoxLayout(navigator);
  nav_layout->setContentsMargins(0, 0, 0, 0);
  nav_layout->setSpacing(1);
  for (int i = 0; i < kNavButtonCount; ++i) {
    auto* action = new QAction(QString::fromUtf8(kNavActions[i].text), this);
    action->setToolTip(QString::fromUtf8(kNavActions[i].hint));
    auto* button = new QToolButton(navigator);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    nav_layout->addWidget(button);
    connect(action, &QAction::triggered, this,
            [this, i] { NavigatorClick(static_cast<NavButton>(i)); });
    nav_actions_[i] = action;
  }

  const char* kButtons[] = {"导入", "导出", "过滤"};
  for (int i = 0; i < 3; ++i)
    buttons_[i] = new QPushButton(QString::fromUtf8(kButtons[i]), central);
  connect(buttons_[0], &QPushButton::clicked, this, &TfrmMain::btnImportClick);
  connect(buttons_[1], &QPushButton::clicked, this, &TfrmMain::SaveAsClick);
  connect(buttons_[2], &QPushButton::clicked, this, &TfrmMain::btnFilterClick);

  sample_edit_ = new QLineEdit(central);
  sample_edit_->setObjectName("RzButtonEdit1");
  sample_edit_->setMaximumWidth(110);
  QAction* fill = sample_edit_->addAction(style()->standardIcon(QStyle::SP_ArrowRight),
                                          QLineEdit::TrailingPosition);
  connect(fill, &QAction::triggered, this, &TfrmMain::FillSampleClick);

  lab_count_ = new QLabel(central);
  lab_count_->setObjectName("labCount");
  lab_count_->setMinimumWidth(120);

  model_ = new RosterTableModel(editor_, this);
  grid_ = new RosterGrid(central);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  connect(model_, &RosterTableModel::CountChanged, this, &TfrmMain::RefreshCount);

  auto* bar = new QHBoxLayout;
  bar->addWidget(navigator);
  for (QPushButton* b : buttons_) bar->addWidget(b);
  bar->addStretch();
  bar->addWidget(sample_edit_);
  bar->addWidget(lab_count_);
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(bar);
  layout->addWidget(grid_);
  setCentralWidget(central);

  setFixedSize(kWindowWidth, kWindowHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  RefreshCount();
  UpdateActions();
}

template <typename Operation>
void TfrmMain::Run(Operation operation, bool wait_cursor) {
  grid_->CommitOpenEditor();
  if (wait_cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  model_->BeginChange();
  operation();
  model_->EndChange();
  if (wait_cursor) QApplication::restoreOverrideCursor();
  UpdateActions();
}

void TfrmMain::RefreshCount() { lab_count_->setText(ToQ(editor_.CountText())); }

void TfrmMain::UpdateActions() {
  const bool open = editor_.IsOpen();
  for (QAction* action : nav_actions_) action->setEnabled(open);
  for (int i : {2, 3, 4}) menu_actions_[i]->setEnabled(open);
  buttons_[1]->setEnabled(open);
  buttons_[2]->setEnabled(open);
}

void TfrmMain::NewClick() {
  Run([this] { editor_.New(); });
}
void TfrmMain::OpenClick() {
  Run([this] { editor_.Open(); });
}
void TfrmMain::SaveClick() {
  Run([this] { editor_.Save(); });
}
void TfrmMain::SaveAsClick() {
  Run([this] { editor_.SaveAs(); }, true);
}
void TfrmMain::CloseClick() {
  Run([this] { editor_.Close(); });
}
void TfrmMain::ExitClick() { close(); }
void TfrmMain::btnFilterClick() {
  Run([this] { editor_.Filter(); });
}
void TfrmMain::btnImportClick() {
  Run([this] { editor_.Import(); }, true);
}

void TfrmMain::FillSampleClick() {
  Run([this] { editor_.FillSample(FromQ(sample_edit_->text())); }, true);
}

void TfrmMain::MoveTo(int row) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  row = std::clamp(row, 0, rows - 1);
  grid_->CommitOpenEditor();
  const int column = std::max(grid_->currentIndex().column(), 0);
  grid_->setCurrentIndex(model_->index(row, column));
}

void TfrmMain::NavigatorClick(NavButton button) {
  const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
  switch (button) {
    case NavButton::kFirst:
      MoveTo(0);
      break;
    case NavButton::kPrior:
      MoveTo(current - 1);
      break;
    case NavButton::kNext:
      MoveTo(current + 1);
      break;
    case NavButton::kLast:
      MoveTo(model_->rowCount() - 1);
      break;
    case NavButton::kInsert: {
      grid_->CommitOpenEditor();
      const int row = model_->InsertRecord();
      if (row >= 0) MoveTo(row);
      break;
    }
    case NavButton::kDelete:
      if (!grid_->currentIndex().isValid()) break;
      grid_->CommitOpenEditor();
      if (prompts_.Confirm("警告信息", kDeleteQuestion)) model_->DeleteRecord(current);
      break;
    case NavButton::kEdit:
      if (grid_->currentIndex().isValid()) grid_->edit(grid_->currentIndex());
      break;
    case NavButton::kPost:
      grid_->CommitOpenEditor();
      model_->Post();
      break;
    case NavButton::kCancel:
      grid_->DropOpenEditor();
      model_->Cancel();
      break;
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  grid_->CommitOpenEditor();
  model_->BeginChange();
  bool closed = !editor_.IsOpen() || editor_.Close();
  if (!closed && prompts_.Confirm("警告信息", kDiscardQuestion)) {
    editor_.Discard();
    closed = true;
  }
  model_->EndChange();
  if (closed) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace lumora
