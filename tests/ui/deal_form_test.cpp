// The exception console's window: captions, the query with its count label and ticks, the
// duplicate rows drawn maroon, the export of ticked rows, the printed list's HTML, the
// combine page and the incident page's grid; and its place on the main window's toolbar.
#include "lumora/server/ui/deal_form.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "lumora/common/diagnostic_log.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;

// Drives the 异常处理 window through its own widgets and handlers, against roster and incident files
// written into a temporary server home. Each test builds a Room, adds the files it needs and only
// then opens the form, because opening already merges the rosters and lists the incident logs.
// Results are read back from the form's lists, from the scripted prompts, from the exported file
// and from the diagnostic log. The last test reaches the form through the main window's toolbar
// command instead.
class DealFormTest : public QObject {
  Q_OBJECT

  struct Room {
    // Declared first on purpose: members are initialised in this order, and the paths, the log and
    // the export target below are all built from this home.
    ServerHome home;
    ServerPaths paths = MakeServerPaths(home.Home());
    ScriptedPrompts prompts;
    DiagnosticLog diagnostics{home.path() / "diagnostics.log"};
    // Nothing exists here until an export succeeds, so a test can prove a refused export by the
    // file's absence.
    fs::path exported = home.path() / "exported.xml";
    // The file name the form last suggested to the save chooser; it stays empty while no export
    // has got that far.
    std::string proposed;

    Room() {
      // Each row is exam number, name, sitting and status. The two rosters give four candidates
      // with four different statuses, one of them empty, and the counts in the tests below depend
      // on exactly this mix.
      WriteFile(paths.roster_copies / "a.xml", RosterXml({{"0101", "甲", "01", "考试完毕"},
                                                          {"0102", "乙", "01", "正在考试"},
                                                          {"0103", "丙", "01", ""}}));
      WriteFile(paths.roster_copies / "b.xml", RosterXml({{"0201", "丁", "02", "上传答案"}}));
    }
    // Replaces the two things a test cannot control, the save dialog and the clock. The chooser
    // captures this Room, so the Room has to outlive the form; the tests declare it first for that
    // reason.
    std::unique_ptr<ui::TfrmDeal> Open() {
      auto form = std::make_unique<ui::TfrmDeal>(paths, prompts, diagnostics);
      form->SetSaveChooser([this](const std::string& name) {
        proposed = name;
        // The suggestion is recorded but not followed: every export lands in the same file,
        // whatever name was proposed.
        return std::optional<fs::path>(exported);
      });
      // A fixed time makes the print heading and the time part of the combined roster's name
      // predictable.
      form->SetNowText([] { return std::string("2026-12-14 09:30:00"); });
      return form;
    }
  };

 private slots:
  void captionsAndPages() {
    Room room;
    auto form = room.Open();
    QCOMPARE(form->windowTitle(), QStringLiteral("异常处理"));
    QCOMPARE(form->Pages()->count(), 3);
    QCOMPARE(form->Pages()->tabText(0), QStringLiteral("查询"));
    QCOMPARE(form->Pages()->tabText(1), QStringLiteral("组合"));
    QCOMPARE(form->Pages()->tabText(2), QStringLiteral("每场异常情况"));
    const std::map<QString, QString> buttons = {{"BitBtn1", "选中所有行"},
                                                {"BitBtn4", "取消所有行"},
                                                {"BitBtn2", "选中指定行"},
                                                {"BitBtn3", "取消选中行"},
                                                {"Button1", "在当前列表中查找某考生"},
                                                {"btnSave", "导出选中行为考生信息表"},
                                                {"Button2", "打印"},
                                                {"Button3", "退出"},
                                                {"btnAppend", "添加"},
                                                {"btnClear", "清除所有行"},
                                                {"Button4", "导出为考生信息表"},
                                                {"SpeedButton3", "全选"},
                                                {"SpeedButton4", "导出Excel"},
                                                {"SpeedButton2", "打印"}};
    // Widgets are found by object name, so renaming one breaks this test even when its caption
    // stays the same.
    for (const auto& [name, caption] : buttons) {
      QCOMPARE(form->findChild<QPushButton*>(name)->text(), caption);
    }
    // This default matters to printing: until the other choice is made, the list's HTML holds the
    // ticked rows only.
    QVERIFY(form->findChild<QRadioButton*>("rbPrintTicked")->isChecked());
    QCOMPARE(form->cbbCheckMode()->toolTip(), QStringLiteral("输入要处理的场次;空白表示所有场次"));
    // Created: the merged roster is there before any query.
    QVERIFY(fs::exists(room.paths.roster_copies / "all.xml"));
  }

  void queryTicksCountsAndExports() {
    Room room;
    auto form = room.Open();
    // Choosing a category runs the query at once. Of the four candidates 0102 (正在考试) and 0201
    // (上传答案) match; the finished one and the one with an empty status do not, hence 2.
    form->findChild<QRadioButton*>("rbCategory0")->click();  // 异常考生
    QCOMPARE(form->CountLabel()->text(), QStringLiteral("符合条件的人数: 2"));
    QTreeWidget* list = form->SearchListView();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(7), QStringLiteral("正在考试"));  // status descending
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);

    // Typing a sitting does not go through a category button, so the query is started by hand.
    // Sitting 01 leaves only 0102 of the two matches.
    form->cbbCheckMode()->setEditText(QStringLiteral("01"));
    form->findChild<QPushButton*>("SpeedButton1")->click();
    QCOMPARE(form->CountLabel()->text(), QStringLiteral("符合条件的人数: 1"));

    // The sitting filter outlives a change of category; without emptying it the next query would
    // miss 0201 and count 3 instead of 4.
    form->cbbCheckMode()->setEditText(QString());
    form->findChild<QRadioButton*>("rbCategory4")->click();  // 全部考生
    QCOMPARE(list->topLevelItemCount(), 4);
    form->findChild<QPushButton*>("BitBtn4")->click();  // untick all
    // Highlighting and ticking are separate states: a row selected here is exported only after
    // BitBtn2 turns the highlight into a tick.
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    form->findChild<QPushButton*>("BitBtn2")->click();  // tick the highlighted
    form->findChild<QPushButton*>("btnSave")->click();
    QCOMPARE(room.proposed, std::string("01_第02试室_全部考生.xml"));
    const DataPacket roster = DataPacket::LoadFromFile(room.exported);
    QCOMPARE(roster.RowCount(), std::size_t{2});
    // The query page's export writes 999 as the sitting, although the source rosters hold 01 and
    // 02.
    QCOMPARE(roster.GetString(0, "Cc_h"), std::string("999"));
    QCOMPARE(room.prompts.Messages().back(),
             "提示信息: 信息表 " + room.exported.string() + " 导出成功!        ");

    const QString html = form->QueryListHtml();
    QVERIFY(html.contains(QStringLiteral("全部考生         打印时间：2026-12-14 09:30:00")));
    // All four candidates share this pair of cells, so counting the pair counts printed rows: 2
    // while only ticked rows print, 4 once all do.
    QCOMPARE(html.count(QStringLiteral("<td>01</td><td>02</td>")), 2);  // the two ticked rows
    form->findChild<QRadioButton*>("rbPrintAll")->setChecked(true);
    QCOMPARE(form->QueryListHtml().count(QStringLiteral("<td>01</td><td>02</td>")), 4);
  }

  // The printed list as a PDF that poppler reads back: names with the characters that share a
  // glyph with a Kangxi radical in many CJK fonts, exam numbers with every digit.
  void queryListPdfGivesBackItsText() {
    Room room;
    // Written before the form opens, because the query reads the roster merged at opening. The
    // five rows here and the Room's four make the 9 checked below.
    WriteFile(room.paths.roster_copies / "c.xml",
              RosterXml({{"0301", "李一生", "03", "正在考试"},
                         {"0302", "王力见", "03", ""},
                         {"0303", "人日月音", "03", "上传答案"},
                         {"0456", "页考生", "03", "考试完毕"},
                         {"0789", "第一中学", "03", "考试完毕"}}));
    auto form = room.Open();
    form->findChild<QRadioButton*>("rbCategory4")->click();  // 全部考生
    form->findChild<QRadioButton*>("rbPrintAll")->setChecked(true);
    QPrinter printer(QPrinter::HighResolution);
    const fs::path pdf = room.home.path() / "list.pdf";
    // PDF output goes to a file, so the test needs no real printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    form->PrintQueryList(printer);
    QProcess peer;
    peer.start(QStringLiteral("pdftotext"), {QString::fromStdString(pdf.string()), "-"});
    // The wait also fails when pdftotext cannot be started, so the test needs that program
    // installed.
    QVERIFY(peer.waitForFinished(30000) && peer.exitCode() == 0);
    const QString text = QString::fromUtf8(peer.readAllStandardOutput());
    QTreeWidget* list = form->SearchListView();
    QCOMPARE(list->topLevelItemCount(), 9);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      for (int column : {0, 1}) {
        const QString printed = list->topLevelItem(i)->text(column);
        // The comparison is by code point: a name that came back with a look-alike radical in
        // place of the ordinary character would not be found.
        QVERIFY2(text.contains(printed), qPrintable(printed));
      }
    }
    QVERIFY(text.contains(QStringLiteral("全部考生")));
  }

  void duplicatesTurnMaroonAndFindHighlights() {
    Room room;
    // Merged first, the roster is copied whole, its repeated row included.
    WriteFile(room.paths.roster_copies / "0.xml",
              RosterXml({{"0301", "戊", "03", "正在考试"}, {"0301", "戊", "03", "正在考试"}}));
    auto form = room.Open();
    form->findChild<QRadioButton*>("rbCategory0")->click();
    QTreeWidget* list = form->SearchListView();
    // The repeated 0301 counts twice, beside 0102 and 0201: the merged roster and the query both
    // keep duplicates.
    QCOMPARE(list->topLevelItemCount(), 4);
    form->btnSaveClick();
    QCOMPARE(room.prompts.Messages().back(),
             std::string("错误信息: 导出信息中考号重复! 已标记为红色, 请处理...      "));
    QVERIFY(!fs::exists(room.exported));
    int maroon = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (list->topLevelItem(i)->foreground(1).color() == QColor(128, 0, 0)) ++maroon;
    }
    // Both copies of 0301 are marked, not just the second, and the two other rows keep their
    // colour.
    QCOMPARE(maroon, 2);

    // Queued ahead of the call, since the search asks for the exam number through the prompts and
    // takes this as the answer.
    room.prompts.QueueText(std::string("0201"));
    form->FindCandidateClick();
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().front()->text(0), QStringLiteral("0201"));
  }

  void combineAndIncidentPages() {
    Room room;
    auto form = room.Open();
    // Rows keep the order of the files: a.xml fills 0 to 2 and b.xml gives row 3, whose column 5
    // names its source.
    form->AddRosterFiles({room.paths.roster_copies / "a.xml", room.paths.roster_copies / "b.xml"});
    QTreeWidget* append = form->AppendListView();
    QCOMPARE(append->topLevelItemCount(), 4);
    QCOMPARE(append->topLevelItem(3)->text(5), QStringLiteral("b.xml"));
    form->findChild<QPushButton*>("Button4")->click();
    // The time part comes from the fixed clock with the space dropped and each colon turned into
    // an underscore.
    QCOMPARE(room.proposed, std::string("01_2026-12-1409_30_00.xml"));
    // Unlike the query page's export, combining keeps every candidate's own sitting.
    QCOMPARE(DataPacket::LoadFromFile(room.exported).GetString(3, "Cc_h"), std::string("02"));
    form->findChild<QPushButton*>("btnClear")->click();
    QCOMPARE(append->topLevelItemCount(), 0);

    EmptyRecordFailTable().SaveToFile(room.paths.record_fail_xml, PacketEncoding::kUtf8);
    DataPacket log = EmptyRecordFailTable();
    log.AppendRow({{"ID", "1"}, {"Ks_h", "0102"}, {"checkstr", "2-1"}});
    fs::create_directories(room.paths.speech_check / "d1");
    // One log lies in a subfolder and the other directly in the folder; the count of 2 below shows
    // that both levels are searched.
    log.SaveToFile(room.paths.speech_check / "d1" / "x_RecordFailLog.xml", PacketEncoding::kUtf8);
    log.SaveToFile(room.paths.speech_check / "y_RecordFailLog.xml", PacketEncoding::kUtf8);
    WriteFile(room.paths.program_folder / "recordfailall.xml", "stale");
    auto shown = room.Open();  // lists the logs, drops the old merge
    QCOMPARE(shown->lstrecord()->count(), 2);
    QVERIFY(!fs::exists(room.paths.program_folder / "recordfailall.xml"));
    shown->findChild<QPushButton*>("SpeedButton3")->click();
    QCOMPARE(shown->DBGridList()->model()->rowCount(), 2);
    // Both logs carry a row with ID 1, yet the second merged row shows 2: the first column is a
    // running number, not the logged ID.
    QCOMPARE(shown->DBGridList()->model()->index(1, 0).data().toString(), QStringLiteral("2"));
  }

  // Files that do not load or cannot be written: each box names what failed in Chinese (no
  // folders, no system words), and the diagnostic log has the file and the cause.
  void failedFilesAreToldInChineseAndLogged() {
    Room room;
    EmptyRecordFailTable().SaveToFile(room.paths.record_fail_xml, PacketEncoding::kUtf8);
    // This broken roster stays for all the cases, so every opening reports it first; a case with a
    // later failure is judged by the last message.
    WriteFile(room.paths.roster_copies / "c.xml", "<DATAPACKET><METADATA>");
    WriteFile(room.paths.speech_check / "z_RecordFailLog.xml", "<broken");
    const fs::path home = room.home.path();
    const fs::path merged = room.paths.program_folder / "recordfailall.xml";
    // The first function prepares files before the form is opened, the second acts on the open
    // form; the message and file are what the box and the log must then show.
    struct Case {
      const char* name;
      std::function<void()> before_opening;
      std::function<void(ui::TfrmDeal&)> run;
      std::string message;
      fs::path file;
    };
    const Case cases[] = {
        {"merge at opening", [] {}, [](ui::TfrmDeal&) {}, "考生信息表 c.xml 不能读取！",
         room.paths.roster_copies / "c.xml"},
        {"combine", [] {},
         [&](ui::TfrmDeal& form) { form.AddRosterFiles({room.paths.roster_copies / "c.xml"}); },
         "考生信息表 c.xml 不能读取！", room.paths.roster_copies / "c.xml"},
        {"incident log", [] {},
         [&](ui::TfrmDeal& form) {
           // Selecting from code is not a click, so the handler that loads the selected logs is
           // called directly.
           form.lstrecord()->selectAll();
           form.lstrecordClick();
         },
         "录音失败记录不能读取！", room.paths.speech_check / "z_RecordFailLog.xml"},
        {"merged incidents",
         [&] {
           // The unreadable log would fail before anything is saved, so a valid one takes its
           // place. The case above needs the broken log, which is why this case comes last.
           fs::remove(room.paths.speech_check / "z_RecordFailLog.xml");
           EmptyRecordFailTable().SaveToFile(room.paths.speech_check / "y_RecordFailLog.xml",
                                             PacketEncoding::kUtf8);
           // Makes the merged file's path a folder with something in it, so the merged table
           // cannot be saved there.
           WriteFile(merged / "in-the-way", "x");
         },
         [&](ui::TfrmDeal& form) {
           form.lstrecord()->selectAll();
           form.lstrecordClick();
         },
         "录音失败记录汇总表不能保存！", merged},
    };
    for (const Case& c : cases) {
      // Starts each case with an empty log, so an entry from an earlier case cannot satisfy the
      // checks.
      fs::remove(room.diagnostics.File());
      c.before_opening();
      auto form = room.Open();
      c.run(*form);
      const std::string shown = room.prompts.Messages().back();
      QVERIFY2(shown == "错误信息: " + c.message, c.name);
      QVERIFY2(shown.find(home.string()) == std::string::npos, c.name);
      const std::string log = ReadFile(room.diagnostics.File());
      // "[post-exam] exception handling: <the code's text>: <file>: <the system's cause>"
      const std::size_t line = log.find("[post-exam] exception handling: ");
      QVERIFY2(line != std::string::npos, log.c_str());
      // Searches from the first entry onward, not in that entry alone, because the failed merge at
      // opening may be logged ahead of the case's own failure.
      QVERIFY2(log.find(": " + c.file.string() + ": ", line) != std::string::npos, log.c_str());
    }
  }

  void mainWindowOpensItFromTheToolbar() {
    UiSitting s;
    s.Open("", 3);
    WriteFile(s.core->Paths().roster_copies / "a.xml", RosterXml({{"0101", "甲", "01", ""}}));
    ui::MainWindowHooks hooks;
    bool opened = false;
    // Builds the form from the sitting's own paths, prompts and log, but does not show it, so the
    // test never waits for a person.
    hooks.commands[ui::WindowCommand::kDealWithIncidents] = [&](const std::vector<std::string>&) {
      ui::TfrmDeal deal(s.core->Paths(), s.prompts, s.core->Diagnostics());
      opened = deal.windowTitle() == QStringLiteral("异常处理");
    };
    // The hooks are moved into the window, so the command has to be set before this.
    auto window = s.MakeWindow(std::move(hooks));
    QAction* deal = window->Action("tbtnDeal");
    QCOMPARE(deal->text(), QStringLiteral("异常处理"));
    QVERIFY(deal->isEnabled());
    deal->trigger();
    QVERIFY(opened);
  }
};

// Registers the class during static initialisation; the variable exists only to make that call
// happen.
const bool registered = RegisterUiTest<DealFormTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "deal_form_test.moc"
