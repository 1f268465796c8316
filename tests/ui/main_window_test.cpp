// The main window through a whole sitting: toolbar captions, hints and enabled states from
// idle to closed, the list's colours, icons and hidden columns, the status bar, search and
// the close question.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <set>
#include <thread>

#include "lumora/server/core/column_scale.h"
#include "lumora/server/ui/candidate_model.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

using Names = std::set<std::string>;

// Enabled together only while no sitting is open: once login is allowed, ToolButton3 is the only
// one of these left, next to the button for the next step. The four tools also need a command from
// ToolHooks, or they stay disabled.
const Names kAlways = {"btnExport", "tbtnDeal",    "tbtnCollection", "tbtnSetting",
                       "tbtnShut",  "ToolButton3", "tbtnExit"};

Names Union(Names a, const Names& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// A button counts only if it is visible as well, so one that is enabled but hidden does not turn
// up in the expected sets.
Names EnabledButtons(const ui::TfrmMain& window) {
  Names names;
  for (const ToolbarButtonInfo& info : kToolbarButtons) {
    const QAction* action = window.Action(info.name);
    if (action->isEnabled() && action->isVisible()) names.insert(std::string(info.name));
  }
  return names;
}

// The set is sorted, so equal sets give equal text, and a failed QCOMPARE prints both lists by
// name.
std::string Joined(const Names& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

bool HasMessage(const ScriptedPrompts& prompts, std::string_view part) {
  for (const std::string& message : prompts.Messages()) {
    if (message.find(part) != std::string::npos) return true;
  }
  return false;
}

ui::MainWindowHooks ToolHooks(std::vector<std::string>* ran) {
  ui::MainWindowHooks hooks;
  for (const ui::WindowCommand command :
       {ui::WindowCommand::kExportAnswers, ui::WindowCommand::kDealWithIncidents,
        ui::WindowCommand::kCollectAnswers, ui::WindowCommand::kClearHistory}) {
    hooks.commands[command] = [ran, command](const std::vector<std::string>&) {
      ran->emplace_back(ui::ComponentName(command));
    };
  }
  return hooks;
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void toolbarShowsCaptionsAndHints() {
    UiSitting s;
    s.Open("", 3);
    auto window = s.MakeWindow();
    for (const ToolbarButtonInfo& info : kToolbarButtons) {
      const QAction* action = window->Action(info.name);
      // Checked first, so that a missing button is reported by name instead of being dereferenced
      // on the next line.
      QVERIFY2(action, info.name.data());
      QCOMPARE(action->text(),
               QString::fromUtf8(info.caption.data(), static_cast<qsizetype>(info.caption.size())));
      // Without a hint of its own a button's tip is its caption.
      const std::string_view tip = info.hint.empty() ? info.caption : info.hint;
      QCOMPARE(action->toolTip(),
               QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())));
    }
    // Hovering a button shows its status text; the eight counters must stay in view.
    QStatusBar* bar = window->statusBar();
    for (const ToolbarButtonInfo& info : kToolbarButtons) {
      window->Action(info.name)->showStatusText(bar);
      // A temporary message hides the ordinary widgets of a QStatusBar, so the counters must not
      // be added as such. The test asks isHidden because the window is never shown here and
      // isVisible would be false anyway.
      for (QLabel* panel : bar->findChildren<QLabel*>(QRegularExpression("^Panel\\d$"))) {
        QVERIFY2(!panel->isHidden(), info.name.data());
      }
    }
    // Guards the loop above, which would pass without checking anything if no panel matched the
    // pattern.
    QCOMPARE(bar->findChildren<QLabel*>(QRegularExpression("^Panel\\d$")).size(), 8);
    QCOMPARE(window->windowTitle(), QStringLiteral("Lumora  V8.34.0.0"));
    // "继续下场" is shown only with [Kelvale] Next.
    QVERIFY(!window->Action("ToolButton1")->isVisible());
    // Tools that are not wired in stay disabled rather than doing nothing.
    QVERIFY(!window->Action("btnExport")->isEnabled());
  }

  void toolbarFollowsTheSitting() {
    UiSitting s;
    s.Open("[Server]\r\nHttpPort=8080\r\nFtpPort=2121\r\n", 3);
    if (!s.MakeTests(2)) QSKIP("no demo authority in this build");
    std::vector<std::string> ran;
    auto window = s.MakeWindow(ToolHooks(&ran));
    // Questions without a queued answer get a yes, so the sitting moves on; the one refusal
    // further down is queued for its own question.
    s.prompts.SetDefaultAnswer(true);

    const Names idle = Union({"tbtnLoad1", "tbtnLoad2"}, kAlways);
    QCOMPARE(Joined(EnabledButtons(*window)), Joined(idle));

    window->Action("tbtnLoad1")->trigger();
    QVERIFY(HasMessage(s.prompts, "试题装入成功，已装入试题列表如下："));
    // Loading the papers alone changes no button. Login opens only when the roster is there too,
    // as the step after this shows.
    QCOMPARE(Joined(EnabledButtons(*window)), Joined(idle));

    window->Action("tbtnLoad2")->trigger();
    QCOMPARE(window->PanelText(0), QStringLiteral("导入考生   3 人"));
    QCOMPARE(window->Model()->rowCount(), 3);
    QCOMPARE(Joined(EnabledButtons(*window)), Joined(Union(idle, {"tbtnLogin"})));

    window->Action("tbtnLogin")->trigger();
    QVERIFY(HasMessage(s.prompts, "服务启动成功！"));
    QCOMPARE(Joined(EnabledButtons(*window)), Joined({"tbtnStart", "ToolButton3"}));

    for (const char* number : {"01010001", "01010002", "01010003"}) {
      s.Reach(number, "等待开始", "2", "127.0.0.9", 3);
    }
    // Calls the timer's handler directly, so the panel is up to date without waiting for an
    // interval to pass.
    window->QueryTimerTimer();
    QCOMPARE(window->PanelText(3), QStringLiteral("等待开始 3 人"));

    window->Action("tbtnStart")->trigger();
    QVERIFY(s.core->State().ExamStarted());
    QCOMPARE(Joined(EnabledButtons(*window)), Joined({"tbtnOver", "ToolButton3"}));

    // Closing while the exam runs asks first; No keeps the window.
    s.prompts.QueueAnswer(false);
    // The window has to be on screen first, or the visibility check after the refused close would
    // prove nothing.
    window->show();
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(s.prompts.History().back().text, std::string("考试已经开始！确认关闭服务器？"));

    for (const char* number : {"01010001", "01010002", "01010003"}) {
      s.Reach(number, "考试完毕", "4", "127.0.0.9", 6);
      WriteFile(s.core->Paths().upload_dir / (std::string(number) + ".zip"),
                "PK\x05\x06" + std::string(18, '\0'));
    }
    window->Action("tbtnOver")->trigger();
    QVERIFY(HasMessage(s.prompts, "答案打包到："));
    QVERIFY(!s.sitting->LastZip().empty());
    QVERIFY(std::filesystem::exists(s.sitting->LastZip()));
    // Ending the sitting brings back exactly the idle set, so login stays closed until papers and
    // roster are loaded again.
    QCOMPARE(Joined(EnabledButtons(*window)), Joined(idle));

    window->Action("tbtnDeal")->trigger();
    QCOMPARE(ran, std::vector<std::string>{"tbtnDeal"});
  }

  void listShowsColoursIconsAndHiddenColumns() {
    UiSitting s;
    s.Open("[ColumnWidth]\r\nValue=120,61,\r\n", 4);
    auto window = s.MakeWindow();
    window->Action("tbtnLoad2")->trigger();
    s.Reach("01010001", "已经登陆", "1", "127.0.0.11", 1);
    s.Reach("01010002", "等待开始", "2", "127.0.0.12", 3);
    s.Reach("01010003", "考试完毕", "4", "127.0.0.13", 6);
    window->Model()->Refresh();
    const ui::CandidateModel& model = *window->Model();
    struct Row {
      int row;
      QColor colour;
    };
    for (const Row& row : {Row{0, ui::kStage1Font}, Row{1, ui::kStage2Font},
                           Row{2, ui::kStage4Font}, Row{3, ui::kListFont}}) {
      QCOMPARE(model.index(row.row, 5).data(Qt::ForegroundRole).value<QColor>(), row.colour);
    }
    // The rows of candidates not in this sitting read on the list's green: a contrast of at
    // least 4.5 : 1, as for any body text.
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double contrast =
        (luminance(ui::kListBackground) + 0.05) / (luminance(ui::kListFont) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    QCOMPARE(model.index(1, 7).data().toString(), QStringLiteral("等待开始"));
    QVERIFY(!model.index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("IP地址"));

    QTableView* list = window->lvInspect();
    QCOMPARE(list->palette().color(QPalette::Base), ui::kListBackground);
    for (int column : {12, 13, 14}) QVERIFY(list->isColumnHidden(column));
    // The widths are shown scaled to the list's font and kept in the file's unit.
    const double scale = window->ColumnScale();
    QVERIFY(scale >= 1.0);
    QCOMPARE(list->columnWidth(0), ShownColumnWidth(120, scale));
    QCOMPARE(list->columnWidth(1), ShownColumnWidth(61, scale));
    // The rest keep their built-in widths.
    QCOMPARE(list->columnWidth(6), ShownColumnWidth(150, scale));
    QCOMPARE(window->CurrentColumnWidths()[6], 150);

    window->ListAsIcon();
    QVERIFY(window->IconViewShown());
    QCOMPARE(window->IconView()->iconSize(), QSize(30, 30));
    window->ListAsReport();
    QVERIFY(!window->IconViewShown());

    // Closing outside a sitting asks nothing and keeps the widths for the next start.
    list->setColumnWidth(2, ShownColumnWidth(44, scale));
    window->show();
    QVERIFY(window->close());
    QVERIFY(ReadFile(s.core->Paths().parameters_ini).find("120,61,44,") != std::string::npos);
  }

  void searchSelectsTheHit() {
    UiSitting s;
    s.Open("", 5);
    auto window = s.MakeWindow();
    window->Action("tbtnLoad2")->trigger();
    // Two rows share this status with an untouched one between them, so the search below has to
    // skip 01010003.
    s.Reach("01010002", "下载试题", "1", "127.0.0.2");
    s.Reach("01010004", "下载试题", "1", "127.0.0.4");
    window->QueryTimerTimer();
    QCOMPARE(window->PanelText(2), QStringLiteral("下载试题 2 人"));

    s.prompts.QueueText("01010003");
    window->Action("mnuSearch")->trigger();
    QCOMPARE(window->SelectedExamNumbers(), std::vector<std::string>{"01010003"});

    // A double-click on panel 2 of the status bar finds the rows of that panel in turn.
    window->StatusBarDblClick(250);
    // The selection was on 01010003, yet the first hit is 01010002 above it: a new search starts
    // from the top and not from the selected row.
    QCOMPARE(window->SelectedExamNumbers(), std::vector<std::string>{"01010002"});
    window->StatusBarDblClick(250);
    QCOMPARE(window->SelectedExamNumbers(), std::vector<std::string>{"01010004"});
    window->StatusBarDblClick(250);
    // Running out of hits after some were found says the search is finished; a text that matches
    // no row gets the other message, checked below.
    QCOMPARE(s.prompts.Messages().back(), std::string("提示信息: 搜索完毕"));

    s.prompts.QueueText("上传");
    window->Action("mnuSearch")->trigger();
    QCOMPARE(s.prompts.Messages().back(), std::string("提示信息: 未找到"));
  }

  void initialiseSelectedEmptiesTheRow() {
    UiSitting s;
    s.Open("", 2);
    RecordingResetter resetter;
    // This address refuses the reset, so the test takes the failing path while the operator's yes
    // is already queued.
    resetter.unreachable = {"127.0.0.7"};
    ui::MainWindowHooks hooks;
    hooks.resetter = &resetter;
    auto window = s.MakeWindow(std::move(hooks));
    window->Action("tbtnLoad2")->trigger();
    s.Reach("01010001", "正在考试", "3", "127.0.0.7");
    window->Model()->Refresh();
    window->lvInspect()->selectRow(0);
    s.prompts.QueueAnswer(true);
    window->Action("mnuInitSelected")->trigger();
    QCOMPARE(s.prompts.History().front().caption, std::string("警告信息"));
    QCOMPARE(s.prompts.Messages().back(),
             std::string("提示信息: IP为 '127.0.0.7'  ,考号为 '01010001'  的客户机初始化失败\r\n"));
    // The row is emptied even though the client could not be reached, and the selection is dropped
    // with it.
    QCOMPARE(window->Model()->index(0, 7).data().toString(), QString());
    QVERIFY(window->SelectedExamNumbers().empty());
  }

  // "换机续考": the row is emptied for a login elsewhere, the saved answers stay and show in
  // 进度, and 状态 says "续考" once the candidate logged in at the spare station.
  void continueElsewhereKeepsTheSavedAnswers() {
    UiSitting s;
    s.Open("", 2);
    RecordingResetter resetter;
    ui::MainWindowHooks hooks;
    hooks.resetter = &resetter;
    auto window = s.MakeWindow(std::move(hooks));
    window->Action("tbtnLoad2")->trigger();
    s.Reach("01010001", "正在考试", "3", "127.0.0.7");
    s.core->Candidates().AddSavedAnswer("01010001", {"a1.wov", std::string(32, '0'), "1", "1", 10});
    s.core->Candidates().SetExpectedAnswers(4);
    window->Model()->Refresh();
    const int status = 1 + kSubStatus;
    const int progress = 1 + kSubProgress;
    QCOMPARE(window->Model()->index(0, progress).data().toString(),
             QStringLiteral("第3题 已存 1/4"));
    window->lvInspect()->selectRow(0);
    s.prompts.QueueAnswer(true);
    window->Action("mnuContinueElsewhere")->trigger();
    QCOMPARE(s.prompts.History().front().text, std::string(kAskContinueElsewhere));
    window->Model()->Refresh();
    QCOMPARE(window->Model()->index(0, status).data().toString(), QString());
    QCOMPARE(window->Model()->index(0, progress).data().toString(), QStringLiteral("已存 1/4"));
    s.Reach("01010001", "已经登陆", "1", "127.0.0.9");
    window->Model()->Refresh();
    QCOMPARE(window->Model()->index(0, status).data().toString(), QStringLiteral("已经登陆 续考"));
    QVERIFY(s.core->Candidates().Row("01010001")->continued);
  }

  // Network threads change 250 rows every poll; the window keeps up through the queued
  // notifications alone and stays responsive.
  void updatesFromOtherThreadsReachTheView() {
    UiSitting s;
    s.Open("", 250);
    auto window = s.MakeWindow();
    window->Action("tbtnLoad2")->trigger();
    // Counts the model's change signals, to compare them with the number of updates made by the
    // thread.
    QSignalSpy changed(window->Model(), &QAbstractItemModel::dataChanged);
    std::thread network([&s] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 250; ++i) {
          char number[16];
          std::snprintf(number, sizeof number, "0101%04d", i);
          s.core->Candidates().UpdateCandidateRow(
              4, number, {{kSubProgress, "第" + std::to_string(round + 1) + "题"}});
        }
      }
    });
    // All 750 updates are made before the event loop runs again. QTRY_COMPARE then processes
    // events, which delivers the queued notifications; no Refresh or timer call helps.
    network.join();
    // Row 249 is candidate 01010250, the last one written in each round, so seeing the text of
    // round 3 there means the final update has arrived.
    QTRY_COMPARE(window->Model()->index(249, 9).data().toString(), QStringLiteral("第3题"));
    QVERIFY(changed.count() >= 1);
    // Three rounds of 250 rows make 750 updates, so one signal for each would reach this bound.
    QVERIFY(changed.count() < 750);  // batched, not one repaint per update
  }
};

// Adds the class to the UI test run during static initialisation.
const bool registered = RegisterUiTest<MainWindowTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "main_window_test.moc"
