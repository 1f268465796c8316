#pragma once
// TfrmMain: the proctor's main window. Toolbar, menus, the candidate list lvInspect in report
// and large-icon views, the status bar, and the commands that call the server core and the
// sitting controller.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/sitting/toolbar_state.h"
#include "lumora/server/ui/window_command.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QTableView;
class QTimer;

namespace lumora::server {
class ClientResetter;
class Prompts;
class SittingController;
}  // namespace lumora::server

namespace lumora::server::ui {

class CandidateModel;
class SettingsDialog;

// What the window needs besides the core and the sitting controller. Every function may be
// left empty; the window then uses its own dialog (or, for the commands of other tools,
// leaves their button disabled).
struct MainWindowHooks {
  // "导入考生": the roster file; an empty path is Cancel.
  std::function<std::filesystem::path()> choose_roster;
  // "装入试题": the load dialog.
  TestLoader::LoadDialog choose_tests;
  // "系统设置": runs the dialog, true for OK.
  std::function<bool(SettingsDialog&)> run_settings;
  // The TCP reset of the initialise commands.
  ClientResetter* resetter = nullptr;
  // After the settings dialog's OK: the UDP listener and sender follow UDPActive.
  std::function<void(bool udp_active)> switch_udp;
  // The status poll's network part (icon aging, "Query"), run every kStatusPollInterval before the
  // status bar recount.
  std::function<void()> status_poll;
  // Window close: the exit of all clients and the services' stop. It returns at once and calls
  // `done` on the window's thread at the end; the window closes then.
  std::function<void(std::function<void()> done)> shut_down;
  // Commands of other tools and of the client control; the selection is passed along. A
  // command without a handler has its button or menu entry disabled. kInitSelected and
  // kInitAll, when given, replace the window's own initialisation of the selected or of all rows.
  WindowCommandHandlers commands;
  // Opens the file encryption tool (the hidden FileEncryptSignWindow, the form's TEncSIgnForm).
  std::function<void()> show_key_tool;
};

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  TfrmMain(ProctorParts core, SittingController& sitting, Prompts& prompts,
           MainWindowHooks hooks = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Toolbar and menu commands (the form's button names in the comments).
  void LoadTestsClick();     // tbtnLoad1 装入试题
  void ImportRosterClick();  // tbtnLoad2 导入考生
  void tbtnLoginClick();
  void tbtnStartClick();
  void tbtnOverClick();
  void NextSittingClick();  // ToolButton1 继续下场
  void RosterPadClick();    // ToolButton3 RosterPad
  void tbtnSettingClick();
  void ListAsReport();
  void ListAsIcon();
  void InitSelectRows();
  void InitAllRows();
  // "换机续考" for the selected candidates.
  void ContinueElsewhere();
  void SearchClick();
  // Double-click on the status bar at x.
  void StatusBarDblClick(int x);
  // The status poll (QueryTimerTimer).
  void QueryTimerTimer();
  // Scrolls the list to the candidate's row (the first login of a sitting); nothing for an
  // exam number the list does not hold.
  void ScrollToCandidate(const std::string& exam_number);
  // While a command to the clients runs on the client control's worker, the entries that
  // would start another one (exit, pause or continue, initialise, collect) are disabled,
  // rather than queueing behind it; at its end the list and the status bar show what it did.
  void SetControlBusy(bool busy);

  // Views and parts, for tests and screenshots.
  QAction* Action(std::string_view name) const;
  QTableView* lvInspect() const { return report_; }
  QListView* IconView() const { return icons_; }
  CandidateModel* Model() const { return model_; }
  QString PanelText(int panel) const;
  bool IconViewShown() const;
  std::vector<std::string> SelectedExamNumbers() const;
  // The eleven widths of columns 0 to 10 in the unit [ColumnWidth] stores (the reference
  // font's pixels, see column_scale.h).
  ColumnWidths CurrentColumnWidths() const;
  // The factor from those widths to the list's pixels, measured on the list's font.
  double ColumnScale() const { return column_scale_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildToolbar();
  void BuildMenus();
  void BuildList();
  void BuildStatusBar();
  void MirrorToolbar();
  void ShowStatusPanels();
  void SelectRow(std::size_t row);
  void HideFixedColumns();
  void OnToolbarButton(ToolbarButton button);
  void Run(WindowCommand command);
  QAction* AddAction(QMenu* menu, const QString& name, const QString& caption);
  // An entry that runs `command`, enabled when a handler is wired in for it.
  QAction* AddCommandAction(QMenu* menu, WindowCommand command, const QString& caption);

  ProctorParts core_;
  SittingController& sitting_;
  Prompts& prompts_;
  MainWindowHooks hooks_;

  std::map<std::string, QAction*, std::less<>> actions_;
  CandidateModel* model_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QTableView* report_ = nullptr;
  QListView* icons_ = nullptr;
  QMenu* popup_ = nullptr;
  std::array<QLabel*, kStatusPanels> panels_{};
  QTimer* poll_timer_ = nullptr;
  bool polling_ = false;
  // The close: the shut-down runs (the window stays until it ends), then has ended.
  bool shutting_down_ = false;
  bool shut_down_ = false;
  bool control_busy_ = false;
  int status_press_x_ = -1;
  int toolbar_subscription_ = 0;
  double column_scale_ = 1.0;
};

}  // namespace lumora::server::ui
