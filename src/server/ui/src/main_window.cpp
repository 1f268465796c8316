/*
 * Shows the candidates of a sitting to the proctor and turns clicks into calls on the core, the
 * sitting controller or the handlers in `hooks_`. One model feeds both a table and an icon view,
 * while a timer refreshes the model and the status panels. Buttons and menu entries are registered
 * by name in `actions_`, and MirrorToolbar sets their enabled state from the sitting's toolbar
 * state, the handlers present and `control_busy_`. Closing may take two rounds: the first starts
 * the shut-down, and its end closes the window for good.
 */
#include "lumora/server/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "lumora/server/core/client_reset.h"
#include "lumora/server/core/column_scale.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/runtime/server_runtime.h"  // kStatusPollInterval
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/load_dialog.h"
#include "lumora/server/ui/settings_dialog.h"
#include "progress_window.h"
#include "qt_text.h"
#include "state_icons.h"

namespace lumora::server::ui {
namespace {

// Columns 12 to 14 (计算列, 标记列, 本场考生) are working columns, never shown.
constexpr std::array<int, 3> kHiddenColumns = {12, 13, 14};
constexpr int kAnswerColumn = 15;  // 考生答案: width 0 until the proctor widens it
// One cell of the icon view, in pixels: the large icon and its text have to fit inside it.
constexpr QSize kIconGrid(120, 64);

// The command of a button that belongs to another tool: offered only when that tool is wired in.
std::optional<WindowCommand> ForeignCommand(ToolbarButton button) {
  // There is no default case, so a compiler that checks switches can point out a button added to
  // the enumeration but not sorted here.
  switch (button) {
    case ToolbarButton::kExport:
      return WindowCommand::kExportAnswers;
    case ToolbarButton::kDeal:
      return WindowCommand::kDealWithIncidents;
    case ToolbarButton::kCollection:
      return WindowCommand::kCollectAnswers;
    case ToolbarButton::kShut:
      return WindowCommand::kClearHistory;
    case ToolbarButton::kLoadTests:
    case ToolbarButton::kImportRoster:
    case ToolbarButton::kLogin:
    case ToolbarButton::kStart:
    case ToolbarButton::kOver:
    case ToolbarButton::kNext:
    case ToolbarButton::kSetting:
    case ToolbarButton::kRosterPad:
    case ToolbarButton::kExit:
      return std::nullopt;
  }
  // Reached only by a value that matches none of the cases, such as a number cast to the
  // enumeration.
  return std::nullopt;
}

// Resets nobody: used when no network service is wired in, so every reset counts as failed.
class NoResetter : public ClientResetter {
 public:
  bool ResetClient(const std::string&, const std::string&) override { return false; }
};

}  // namespace

// The order of the Build calls matters: MirrorToolbar finds its actions by name, so the toolbar
// and the menus have to exist before it first runs. The subscription comes after that, so no
// notification meets a half-built window.
TfrmMain::TfrmMain(ProctorParts core, SittingController& sitting, Prompts& prompts,
                   MainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      core_(core),
      sitting_(sitting),
      prompts_(prompts),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Qs(core_.settings.Get()->caption));
  BuildList();
  BuildToolbar();
  BuildMenus();
  BuildStatusBar();
  MirrorToolbar();
  toolbar_subscription_ = sitting_.Toolbar().Subscribe([this] {
    // A change may be announced from another thread, but widgets may be touched only on the
    // window's own. There the update runs at once; from elsewhere it is queued to the window's
    // event loop.
    if (QThread::currentThread() == thread()) {
      MirrorToolbar();
    } else {
      QMetaObject::invokeMethod(this, &TfrmMain::MirrorToolbar, Qt::QueuedConnection);
    }
  });
  poll_timer_ = new QTimer(this);
  poll_timer_->setObjectName(QStringLiteral("QueryTimer"));
  poll_timer_->setInterval(kStatusPollInterval);
  connect(poll_timer_, &QTimer::timeout, this, &TfrmMain::QueryTimerTimer);
  poll_timer_->start();
}

// The subscribed function holds `this`, so it has to be gone before the window is.
TfrmMain::~TfrmMain() { sitting_.Toolbar().Unsubscribe(toolbar_subscription_); }

// Creates an action owned by the window and registers it for Action(). A null `menu` registers it
// without placing it, which the toolbar uses. Names must be unique: a second action of the same
// name would take the first one's place in the map.
QAction* TfrmMain::AddAction(QMenu* menu, const QString& name, const QString& caption) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (menu) menu->addAction(action);
  actions_[Us(name)] = action;
  return action;
}

// Gives null for an unknown name, so callers test the result before using it.
QAction* TfrmMain::Action(std::string_view name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void TfrmMain::BuildToolbar() {
  auto* bar = addToolBar(QStringLiteral("ToolBar1"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QFont font = bar->font();
  font.setPointSizeF(font.pointSizeF() * 1.15);
  bar->setFont(font);
  for (std::size_t i = 0; i < kToolbarButtonCount; ++i) {
    const ToolbarButtonInfo& info = kToolbarButtons[i];
    // The table's index is taken as the button's value, so `kToolbarButtons` must stay in the
    // order of the enumeration. MirrorToolbar relies on the same match.
    const auto button = static_cast<ToolbarButton>(i);
    QAction* action = AddAction(nullptr, Qs(info.name), Qs(info.caption));
    // The hint is a tool tip only: as a status tip it would hide the bar's counters while the
    // mouse rests on a button.
    if (!info.hint.empty()) action->setToolTip(Qs(info.hint));
    connect(action, &QAction::triggered, this, [this, button] { OnToolbarButton(button); });
    bar->addAction(action);
    // The separators follow these three buttons by name, dividing the bar into groups.
    if (info.name == "tbtnOver" || info.name == "ToolButton1" || info.name == "tbtnShut") {
      bar->addSeparator();
    }
  }
}

QAction* TfrmMain::AddCommandAction(QMenu* menu, WindowCommand command, const QString& caption) {
  // The action carries the command's own component name, by which MirrorToolbar finds it again
  // later.
  QAction* action = AddAction(menu, Qs(ComponentName(command)), caption);
  // Commands that MirrorToolbar does not visit keep this state for the life of the window, so the
  // handlers have to be in `hooks_` before construction.
  action->setEnabled(hooks_.commands.contains(command));
  connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  return action;
}

void TfrmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  file->setObjectName(QStringLiteral("mnuFile"));
  AddCommandAction(file, WindowCommand::kCleanClientFolders,
                   QStringLiteral("清除客户端工作目录工具"));
  // Leaving goes through close(), so closeEvent still asks, saves the widths and starts the
  // shut-down.
  connect(AddAction(file, QStringLiteral("mnuExit"), QStringLiteral("退出")), &QAction::triggered,
          this, [this] { close(); });
  AddCommandAction(file, WindowCommand::kCollectAndPack, QStringLiteral("收集打包答案"));
  AddCommandAction(file, WindowCommand::kCheckAnswerPackages, QStringLiteral("答案包检测(*.zip)"));
  AddCommandAction(file, WindowCommand::kDecryptAnswerPackages, QStringLiteral("答案包解密"));
  // The authority's key tool has no command of its own in the proctor's toolbar; it lives
  // in a menu of its own, so that nobody opens it by mistake during a sitting.
  QMenu* tools = menuBar()->addMenu(QStringLiteral("工具"));
  tools->setObjectName(QStringLiteral("mnuTools"));
  QAction* key_tool =
      AddAction(tools, QStringLiteral("mnuEncSign"), QStringLiteral("文件加密签名(试题制作)..."));
  key_tool->setEnabled(static_cast<bool>(hooks_.show_key_tool));
  connect(key_tool, &QAction::triggered, this, [this] {
    if (hooks_.show_key_tool) hooks_.show_key_tool();
  });

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QMenu* views = popup_->addMenu(QStringLiteral("列表方式"));
  connect(AddAction(views, QStringLiteral("mnuReport"), QStringLiteral("详细信息")),
          &QAction::triggered, this, &TfrmMain::ListAsReport);
  connect(AddAction(views, QStringLiteral("mnuIcon"), QStringLiteral("大图标")),
          &QAction::triggered, this, &TfrmMain::ListAsIcon);
  QMenu* init = popup_->addMenu(QStringLiteral("初始化"));
  // These entries are not tied to a handler: InitSelectRows, InitAllRows and ContinueElsewhere do
  // the work through `core_.list` when none is wired in. MirrorToolbar looks them up by their
  // command's component name, so the names given here have to agree with it.
  connect(AddAction(init, QStringLiteral("mnuInitSelected"), QStringLiteral("当前考生")),
          &QAction::triggered, this, &TfrmMain::InitSelectRows);
  connect(AddAction(init, QStringLiteral("mnuInitAll"), QStringLiteral("全部考生")),
          &QAction::triggered, this, &TfrmMain::InitAllRows);
  connect(AddAction(popup_, QStringLiteral("mnuContinueElsewhere"), QStringLiteral("换机续考")),
          &QAction::triggered, this, &TfrmMain::ContinueElsewhere);
  connect(AddAction(popup_, QStringLiteral("mnuSearch"), QStringLiteral("查找考号、或状态")),
          &QAction::triggered, this, &TfrmMain::SearchClick);
  popup_->addSeparator();
  QMenu* control = popup_->addMenu(QStringLiteral("客户端控制（退出系统）"));
  AddCommandAction(control, WindowCommand::kExitSelected, QStringLiteral("当前考生"));
  AddCommandAction(control, WindowCommand::kExitAll, QStringLiteral("全部考生"));
  // Only the first caption; MirrorToolbar replaces it with the one from the sitting's state.
  AddCommandAction(popup_, WindowCommand::kPauseOrContinue, Qs(kPauseCaption));
}

// Builds both views on one model. The widths are set in layers, each overriding the one before:
// the built-in widths, then the adjustable columns, then the closed answer column, and last the
// hidden ones.
void TfrmMain::BuildList() {
  model_ = new CandidateModel(core_.candidates, this);
  views_ = new QStackedWidget(this);
  QPalette palette = views_->palette();
  palette.setColor(QPalette::Base, kListBackground);
  palette.setColor(QPalette::Text, kListFont);

  report_ = new QTableView(views_);
  report_->setObjectName(QStringLiteral("lvInspect"));
  report_->setModel(model_);
  report_->setPalette(palette);
  report_->setShowGrid(false);
  report_->setWordWrap(false);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
  report_->verticalHeader()->hide();
  report_->verticalHeader()->setDefaultSectionSize(kSmallIconSize + 4);
  // With the style's own minimum a column could not be drawn all the way closed, and the answer
  // column starts at width 0.
  report_->horizontalHeader()->setMinimumSectionSize(0);
  report_->horizontalHeader()->setSectionsClickable(false);
  report_->horizontalHeader()->setHighlightSections(false);
  report_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The widths were sized for a smaller font than today's desktops use: shown scaled by how
  // much wider the list's font sets the texts they were sized to hold.
  const QFontMetrics metrics(report_->font());
  // The ratio of two measured texts depends on the font actually in use, so the columns follow the
  // desktop's font instead of a fixed factor.
  const double font_scale = server::ColumnScale(metrics.horizontalAdvance(Qs(kHalfWidthSample)),
                                                metrics.horizontalAdvance(Qs(kFullWidthSample)));
  ColumnWidths built_in{};
  // Only the first `kWidthColumns` columns are adjustable and saved; their built-in widths go in
  // next to the saved setting.
  std::copy_n(kColumnWidths.begin(), kWidthColumns, built_in.begin());
  const ColumnWidths widths = SetColumnWidth(core_.settings.Get()->column_width, built_in);
  // The window fills the screen: on a narrow one the widths shrink towards their reference
  // size so that 行为 and 备注 stay in view.
  int available = 0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The room left for columns is the screen without both frame edges and the vertical scroll
    // bar. On a screen 1920 wide with a frame of 1 and a bar of 15, that is 1920 - 2 - 15 = 1903.
    // Without a screen it stays 0.
    available = screen->availableGeometry().width() - 2 * report_->frameWidth() -
                report_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  // Kept in a member because CurrentColumnWidths needs the same scale to turn shown widths back
  // into reference widths.
  column_scale_ = FittedColumnScale(font_scale, widths, available);
  for (int column = 0; column < kColumnCount; ++column) {
    const int width = kColumnWidths[static_cast<std::size_t>(column)];
    // A negative entry means no built-in width; such a column keeps the header's default.
    if (width >= 0) report_->setColumnWidth(column, ShownColumnWidth(width, column_scale_));
  }
  for (int column = 0; column < kWidthColumns; ++column) {
    report_->setColumnWidth(
        column, ShownColumnWidth(widths[static_cast<std::size_t>(column)], column_scale_));
  }
  // Comes after both loops, which could otherwise open the column again.
  report_->setColumnWidth(kAnswerColumn, 0);
  HideFixedColumns();

  icons_ = new QListView(views_);
  icons_->setObjectName(QStringLiteral("lvInspectIcons"));
  icons_->setModel(model_);
  // Sharing one selection model keeps the selection when the proctor switches views. It has to
  // follow setModel, which installs a fresh selection model of its own.
  icons_->setSelectionModel(report_->selectionModel());
  icons_->setPalette(palette);
  icons_->setViewMode(QListView::IconMode);
  icons_->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
  icons_->setGridSize(kIconGrid);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setMovement(QListView::Static);
  icons_->setWrapping(true);
  icons_->setUniformItemSizes(true);
  icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid starts at the viewport's edge; a margin keeps the first row of icons whole.
  icons_->setStyleSheet(QStringLiteral("QListView { padding: 6px; background-color: %1; }")
                            .arg(kListBackground.name()));

  views_->addWidget(report_);
  views_->addWidget(icons_);
  // The casts give the list one element type; the two view classes differ.
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { popup_->popup(view->viewport()->mapToGlobal(at)); });
  }
  setCentralWidget(views_);
}

// Called again on each resize, so the working columns stay hidden whatever has happened to the
// header in between.
void TfrmMain::HideFixedColumns() {
  for (int column : kHiddenColumns) report_->setColumnHidden(column, true);
}

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < kStatusPanels; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    panel->setFixedWidth(kStatusPanelWidth);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A click on a label reaches the label first, so each panel needs the filter as well as the
    // bar itself, which covers the space beside the panels.
    panel->installEventFilter(this);
    bar->addWidget(panel);
    panels_[static_cast<std::size_t>(i)] = panel;
  }
  bar->installEventFilter(this);
  // The counters are cleared before they are first shown, so a new window starts without old
  // figures.
  core_.status.ClearAll();
  ShowStatusPanels();
}

// Turns double clicks on the status bar into searches. Clicks on a panel and on the bar are
// brought to the same coordinates, so StatusBarDblClick needs only an x.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  const bool on_bar =
      watched == statusBar() || std::find(panels_.begin(), panels_.end(), watched) != panels_.end();
  if (on_bar &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The position is relative to the widget that was hit, so it is mapped to the bar before
    // panels are told apart.
    const QPoint at =
        static_cast<QWidget*>(watched)->mapTo(statusBar(), mouse->position().toPoint());
    // The panels are 100 pixels apiece from the bar's left edge; x counts from there.
    const int x = at.x() - (panels_[0] ? panels_[0]->x() : 0);
    if (event->type() == QEvent::MouseButtonPress) {
      // Qt sends the second press of a double click as MouseButtonDblClick, so this holds the
      // place of the first press.
      status_press_x_ = x;
    } else {
      // The first press decides, even if the mouse slipped before the second. Pressed at 295 and
      // double-clicked at 302, the search uses 295, which is still the third panel.
      StatusBarDblClick(status_press_x_ >= 0 ? status_press_x_ : x);
      // Consuming the event keeps a double click on a panel from travelling on to the bar and
      // starting the search twice.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  HideFixedColumns();
}

// Works out each action's state afresh from the toolbar state, the handlers and `control_busy_`,
// so it may be called at any time and as often as needed. Later steps override earlier ones, so
// their order counts.
void TfrmMain::MirrorToolbar() {
  const ToolbarState& state = sitting_.Toolbar();
  for (std::size_t i = 0; i < kToolbarButtonCount; ++i) {
    const ToolbarButtonInfo& info = kToolbarButtons[i];
    QAction* action = Action(info.name);
    if (!action) continue;
    const auto foreign = ForeignCommand(static_cast<ToolbarButton>(i));
    // Being allowed by the sitting is not enough for a button of another tool: its handler must be
    // present too.
    const bool available = !foreign || hooks_.commands.contains(*foreign);
    action->setEnabled(available && state.Enabled(static_cast<ToolbarButton>(i)));
  }
  if (QAction* next = Action("ToolButton1")) next->setVisible(state.NextVisible());
  if (QAction* pause = Action("mnuPause")) {
    pause->setText(Qs(state.PauseCaption()));
    pause->setEnabled(state.PauseEnabled() &&
                      hooks_.commands.contains(WindowCommand::kPauseOrContinue));
  }
  // The client commands wait for the one under way rather than queue behind it.
  for (const WindowCommand command :
       {WindowCommand::kExitSelected, WindowCommand::kExitAll, WindowCommand::kCollectAndPack}) {
    if (QAction* action = Action(ComponentName(command))) {
      action->setEnabled(!control_busy_ && hooks_.commands.contains(command));
    }
  }
  for (const WindowCommand command :
       {WindowCommand::kInitSelected, WindowCommand::kInitAll, WindowCommand::kContinueElsewhere}) {
    // No handler is asked for here, since these commands have a way of working without one.
    if (QAction* action = Action(ComponentName(command))) action->setEnabled(!control_busy_);
  }
  // This step only disables, and runs last because the steps above may just have enabled these
  // two. When nothing is under way, the state they set stands.
  if (control_busy_) {
    for (const WindowCommand command :
         {WindowCommand::kPauseOrContinue, WindowCommand::kCollectAnswers}) {
      if (QAction* action = Action(ComponentName(command))) action->setEnabled(false);
    }
  }
}

void TfrmMain::SetControlBusy(bool busy) {
  control_busy_ = busy;
  MirrorToolbar();
  // While work is under way only the buttons change. At its end the list and the counters are read
  // again, as the command may have altered them.
  if (busy) return;
  model_->Refresh();
  ShowStatusPanels();
}

void TfrmMain::ShowStatusPanels() {
  const auto texts = core_.status.Texts();
  // Relies on the core giving no more texts than there are panels.
  for (std::size_t i = 0; i < texts.size(); ++i) panels_[i]->setText(Qs(texts[i]));
}

QString TfrmMain::PanelText(int panel) const {
  // A panel number out of range gives an empty text rather than an access outside the array.
  if (panel < 0 || panel >= kStatusPanels) return {};
  return panels_[static_cast<std::size_t>(panel)]->text();
}

bool TfrmMain::IconViewShown() const { return views_->currentWidget() == icons_; }

std::vector<std::string> TfrmMain::SelectedExamNumbers() const {
  std::vector<std::string> numbers;
  QModelIndexList rows = report_->selectionModel()->selectedRows(0);
  // The selection model promises no order, so the rows are sorted to match the screen: rows picked
  // as 7, 2, 5 are passed on as 2, 5, 7.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows) numbers.push_back(model_->ExamNumberAt(index.row()));
  return numbers;
}

// Reads the widths as the proctor left them and converts them with the scale BuildList applied.
// Saving the shown widths instead would scale them once more at the next start.
ColumnWidths TfrmMain::CurrentColumnWidths() const {
  ColumnWidths widths{};
  for (int column = 0; column < kWidthColumns; ++column) {
    widths[static_cast<std::size_t>(column)] = report_->columnWidth(column);
  }
  return ReferenceColumnWidths(widths, column_scale_);
}

// Takes a row of the model, so callers refresh the model before they search; a row found in newer
// data could otherwise miss its candidate.
void TfrmMain::SelectRow(std::size_t row) {
  report_->clearSelection();
  const QModelIndex index = model_->index(static_cast<int>(row), 0);
  QAbstractItemView* view = IconViewShown() ? static_cast<QAbstractItemView*>(icons_)
                                            : static_cast<QAbstractItemView*>(report_);
  view->scrollTo(index);
  view->setFocus();
  // Sets the current row along with the selection, so the arrow keys go on from the row that was
  // found.
  report_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Brings a candidate into view in whichever view is shown and leaves the selection alone. An exam
// number not in the list does nothing.
void TfrmMain::ScrollToCandidate(const std::string& exam_number) {
  const auto row = core_.candidates.FindRow(exam_number);
  if (!row) return;
  QAbstractItemView* view = IconViewShown() ? static_cast<QAbstractItemView*>(icons_)
                                            : static_cast<QAbstractItemView*>(report_);
  view->scrollTo(model_->index(static_cast<int>(*row), 0));
}

void TfrmMain::OnToolbarButton(ToolbarButton button) {
  switch (button) {
    case ToolbarButton::kLoadTests:
      return LoadTestsClick();
    case ToolbarButton::kImportRoster:
      return ImportRosterClick();
    case ToolbarButton::kLogin:
      return tbtnLoginClick();
    case ToolbarButton::kStart:
      return tbtnStartClick();
    case ToolbarButton::kOver:
      return tbtnOverClick();
    case ToolbarButton::kNext:
      return NextSittingClick();
    case ToolbarButton::kSetting:
      return tbtnSettingClick();
    case ToolbarButton::kRosterPad:
      return RosterPadClick();
    case ToolbarButton::kExit:
      close();
      return;
    case ToolbarButton::kExport:
    case ToolbarButton::kDeal:
    case ToolbarButton::kCollection:
    case ToolbarButton::kShut:
      // The dereference holds only because ForeignCommand has a command for each of these four
      // buttons; a button moved into this group needs one there too.
      return Run(*ForeignCommand(button));
  }
}

// Passes the selected exam numbers to whichever handler is called, so one that works on the whole
// list has to ignore them. The buttons are mirrored afterwards because the command may have
// changed what is allowed.
void TfrmMain::Run(WindowCommand command) {
  // A command without a handler has its entry disabled; a queued click may still arrive.
  if (const auto* handler = hooks_.commands.Find(command)) (*handler)(SelectedExamNumbers());
  MirrorToolbar();
}

// ---- Commands ---------------------------------------------------------------------------

void TfrmMain::LoadTestsClick() {
  // A `choose_tests` hook takes the place of the dialog, and the rest of the loading is the same
  // for both.
  TestLoader::LoadDialog dialog = hooks_.choose_tests;
  if (!dialog) {
    dialog = [this]() -> std::optional<std::vector<std::filesystem::path>> {
      LoadDialog load(PathText(core_.paths.program_folder), this);
      if (load.exec() != QDialog::Accepted) return std::nullopt;
      return load.Selected();
    };
  }
  auto keys = core_.test_loader.DefaultKeyStore();
  // The wait cursor covers the verification and the copies, not the dialog itself.
  bool cursor = false;
  // Wraps the choice so that the cursor changes between the dialog closing and the loader going
  // on, a moment that lies inside Load. A cancelled choice leaves the cursor as it was.
  auto with_cursor = [&]() -> std::optional<std::vector<std::filesystem::path>> {
    auto chosen = dialog();
    if (chosen) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      cursor = true;
    }
    return chosen;
  };
  core_.test_loader.Load(with_cursor, *keys, prompts_);
  // Override cursors form a stack, so one is taken off only if one was put on.
  if (cursor) QApplication::restoreOverrideCursor();
  // Loaded tests can change whether the sitting is ready, so the controller is asked to check
  // again; ImportRosterClick ends the same way.
  sitting_.SyncReady();
}

void TfrmMain::ImportRosterClick() {
  std::filesystem::path chosen;
  if (hooks_.choose_roster) {
    chosen = hooks_.choose_roster();
  } else {
    chosen = TextPath(QFileDialog::getOpenFileName(
        this, QString(), PathText(core_.paths.program_folder),
        QStringLiteral("考生信息表文件 (*.xml);;文本文件 (*.txt);;所有文件 (*)")));
  }
  // An empty path means the proctor cancelled, so the present roster stays.
  if (chosen.empty()) return;
  core_.roster.Import(chosen, prompts_);
  model_->Refresh();
  ShowStatusPanels();
  sitting_.SyncReady();
}

void TfrmMain::tbtnLoginClick() {
  sitting_.AllowLogin();
  ShowStatusPanels();
}

void TfrmMain::tbtnStartClick() { sitting_.Start(); }

void TfrmMain::tbtnOverClick() {
  // A failed packing has been shown to the proctor, and its cause logged, by the end itself.
  static_cast<void>(sitting_.End());
  model_->Refresh();
  ShowStatusPanels();
}

void TfrmMain::NextSittingClick() {
  sitting_.NextSitting();
  model_->Refresh();
  ShowStatusPanels();
}

void TfrmMain::RosterPadClick() {
  // A program that cannot be started has been named in an error box by the launcher.
  static_cast<void>(sitting_.LaunchRosterPad());
}

void TfrmMain::tbtnSettingClick() {
  const auto settings = core_.settings.Get();
  SettingsDialog dialog(SettingsDialogFieldsFrom(*settings), PathText(core_.paths.abnormal),
                        prompts_, this);
  const bool ok =
      hooks_.run_settings ? hooks_.run_settings(dialog) : dialog.exec() == QDialog::Accepted;
  // Cancel ends here, before anything is saved or the UDP service is touched.
  if (!ok) return;
  const SettingsDialogFields fields = dialog.Fields();
  try {
    ApplySettingsDialog(fields, core_.settings, core_.paths);
  } catch (const std::exception& error) {
    // The cause goes to the diagnostic log, while the proctor sees only a general message.
    core_.diagnostics.Write(kDiagnosticCore, error.what());
    prompts_.Message(kCaptionError, kSettingsNotSaved);
  }
  // Stands outside the try block, so the service follows the choice in the dialog even when saving
  // it failed.
  if (hooks_.switch_udp) hooks_.switch_udp(fields.udp_active);
}

void TfrmMain::ListAsReport() { views_->setCurrentWidget(report_); }

void TfrmMain::ListAsIcon() { views_->setCurrentWidget(icons_); }

void TfrmMain::InitSelectRows() {
  // A wired-in handler takes over entirely. Otherwise the list does the work here, and the model
  // is refreshed at once because the call has finished when it returns.
  if (hooks_.commands.contains(WindowCommand::kInitSelected)) {
    Run(WindowCommand::kInitSelected);
    report_->clearSelection();
    return;
  }
  // Must outlive the call below, which may be given a reference to it.
  NoResetter none;
  core_.list.InitSelectRows(SelectedExamNumbers(), hooks_.resetter ? *hooks_.resetter : none,
                            prompts_);
  report_->clearSelection();
  model_->Refresh();
}

void TfrmMain::ContinueElsewhere() {
  if (hooks_.commands.contains(WindowCommand::kContinueElsewhere)) {
    Run(WindowCommand::kContinueElsewhere);
    // Run has already collected the exam numbers, so clearing now does not affect the command.
    report_->clearSelection();
    return;
  }
  NoResetter none;
  core_.list.ContinueOnAnotherStation(SelectedExamNumbers(),
                                      hooks_.resetter ? *hooks_.resetter : none, prompts_);
  report_->clearSelection();
  model_->Refresh();
}

void TfrmMain::InitAllRows() {
  if (hooks_.commands.contains(WindowCommand::kInitAll)) {
    Run(WindowCommand::kInitAll);
    return;
  }
  NoResetter none;
  // Made on the first progress report, when the total is known. If no report comes, no window
  // appears.
  std::unique_ptr<ProgressWindow> progress;
  core_.list.InitAllRows(hooks_.resetter ? *hooks_.resetter : none, prompts_,
                         [this, &progress](std::size_t done, std::size_t total) {
                           if (!progress) {
                             progress = std::make_unique<ProgressWindow>(
                                 Qs(kProgressInit), static_cast<int>(total), this);
                           }
                           progress->SetValue(static_cast<int>(done));
                         });
  // Closes the progress window before the list behind it is drawn again.
  progress.reset();
  model_->Refresh();
  ShowStatusPanels();
}

void TfrmMain::SearchClick() {
  // Brings the model up to the core's data first, so that the row number found there means the
  // same row on screen.
  model_->Refresh();
  const auto outcome = core_.list.SearchCommand(prompts_);
  // Without an outcome or a hit, the selection stays where it was.
  if (outcome && outcome->hit) SelectRow(*outcome->hit);
}

void TfrmMain::StatusBarDblClick(int x) {
  model_->Refresh();
  const auto outcome = core_.list.StatusBarSearch(x, prompts_);
  if (outcome && outcome->hit) SelectRow(*outcome->hit);
}

void TfrmMain::QueryTimerTimer() {
  // Held off while one poll runs: a modal box inside it must not start a second.
  if (polling_) return;
  polling_ = true;
  if (hooks_.status_poll) hooks_.status_poll();
  // The UDP service may have recounted on its own thread already; the panels show whatever
  // the core holds now.
  core_.list.RecountStatusBar();
  model_->Refresh();
  ShowStatusPanels();
  polling_ = false;
}

// May run several times for one exit. The first pass asks, saves the widths and starts the
// shut-down while refusing the event; passes during the shut-down are refused as well; the pass
// made when it has ended is accepted.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (shut_down_) {
    event->accept();
    return;
  }
  // A second close while the clients are being told to leave waits for the first.
  if (shutting_down_) {
    event->ignore();
    return;
  }
  if (core_.state.ExamStarted()) {
    if (!prompts_.Ask(kCaptionWarning, kAskCloseWhileExamRuns, true)) {
      event->ignore();
      return;
    }
    // Polling stops only after the proctor has agreed, as a refused close has to leave the running
    // exam watched.
    poll_timer_->stop();
  }
  try {
    SaveColumnWidths(CurrentColumnWidths(), core_.settings, core_.paths);
  } catch (const std::exception& error) {
    // Shut-down goes on whatever fails.
    core_.diagnostics.Write(kDiagnosticCore,
                            std::string("cannot save the column widths: ") + error.what());
  }
  // With no shut-down to wait for, the window can close in this first pass.
  if (!hooks_.shut_down) {
    event->accept();
    return;
  }
  // The clients are told on the control's thread; the window keeps drawing meanwhile and
  // closes when the shut-down has ended.
  shutting_down_ = true;
  event->ignore();
  // The function handed over closes a widget, so the hook has to call it on the window's thread.
  // The flag is set before close(), or the new closeEvent would be refused as a second close.
  hooks_.shut_down([this] {
    shut_down_ = true;
    close();
  });
}

}  // namespace lumora::server::ui
