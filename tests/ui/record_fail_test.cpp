// TfrmRecordFail: the list and grid of a record-fail log, the text and sheet exports (the sheet
// read back by Python's zipfile and xml.etree), the close question, and the incident form.
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include "lumora/common/text_codec.h"
#include "lumora/server/sitting/record_fail_log.h"
#include "lumora/server/ui/incident_form.h"
#include "lumora/server/ui/record_fail_form.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

// Two records separated by a semicolon, each with six fields separated by commas: candidate
// number, name, address, recordings, decision and time. The fourth field can hold several names
// separated by spaces.
constexpr std::string_view kText =
    "01010001,张伟,127.0.0.11,1.wav 3.wav,申请重考,2011.03.02.08.01;"
    "01010002,王芳,127.0.0.12,2.wav,放弃重考,2011.03.02.08.03";

// The text of a PDF as poppler's pdftotext reads it.
QString PdfText(const std::filesystem::path& pdf) {
  QProcess peer;
  peer.start(QStringLiteral("pdftotext"),
             {QString::fromStdString(pdf.string()), QStringLiteral("-")});
  if (!peer.waitForFinished(30000) || peer.exitCode() != 0) return {};
  return QString::fromUtf8(peer.readAllStandardOutput());
}

class RecordFailTest : public QObject {
  Q_OBJECT

 private:
  // Needs a sitting that is already open, because the paths come from its core. The log it returns
  // also names a file, which the incident form test reads back.
  RecordFailLog MakeLog(UiSitting& s) {
    return LoadRecordFailText(kText, s.core->Paths().record_fail_xml, s.core->Paths().speech_check,
                              "KS0101", "2011.03.02.08.05");
  }

 private slots:
  void showsListAndGrid() {
    UiSitting s;
    s.Open("", 1);
    ui::TfrmRecordFail form(s.prompts, s.core->Diagnostics());
    form.ShowLog(MakeLog(s));
    QCOMPARE(form.windowTitle(), QStringLiteral("提示"));
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(form.LogLineList()->count(), 2);
    QCOMPARE(form.LogLineList()->item(0)->text(),
             QStringLiteral("1,01010001,张伟,127.0.0.11,1.wav 3.wav,申请重考,2011.03.02.08.01"));
    const QStringList titles = {"序号",         "考生号",       "姓名",        "IP地址",
                                "问题语音列表", "考生确认结果", "考生确认时间"};
    const std::vector<int> widths = {50, 100, 64, 100, 150, 150, 150};
    QTableView* grid = form.DBGridList();
    for (int c = 0; c < titles.size(); ++c) {
      QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
      QCOMPARE(grid->columnWidth(c), widths[static_cast<std::size_t>(c)]);
    }
    QCOMPARE(grid->model()->index(1, 5).data().toString(), QStringLiteral("放弃重考"));
  }

  void exportsSheetThatAPeerReads() {
    UiSitting s;
    s.Open("", 1);
    ui::TfrmRecordFail form(s.prompts, s.core->Diagnostics());
    form.ShowLog(MakeLog(s));
    // Chosen without an extension and with Chinese characters. The form has to add .xlsx itself,
    // as the expected name below shows.
    const std::filesystem::path chosen = s.home.path() / "失败记录";
    form.SetSaveChooser([&](const QString&) { return chosen; });
    form.ExportExcelClick();
    QCOMPARE(s.prompts.Messages().back(), std::string("提示信息: 输出 Excel 文件已完成..."));
    const std::filesystem::path written = chosen.string() + ".xlsx";
    QVERIFY(std::filesystem::exists(written));

    QProcess peer;
    // An independent reader checks the sheet, so an error shared by writing and reading code would
    // not go unnoticed. The test needs python3 and the script path in LUMORA_UI_PEER.
    peer.start(QStringLiteral("python3"),
               {qEnvironmentVariable("LUMORA_UI_PEER"), QString::fromStdString(written.string())});
    QVERIFY(peer.waitForFinished(30000));
    QCOMPARE(peer.exitCode(), 0);
    // The reader's rows are keyed by sheet row number as text, and a cell is a pair of reference
    // and value. So rows["2"][0] starts with "A2" and rows["2"][4] ends with the fifth title.
    const QJsonObject sheet = QJsonDocument::fromJson(peer.readAllStandardOutput()).object();
    const QJsonObject rows = sheet["rows"].toObject();
    QVERIFY(!rows.contains("1"));  // row 1 stays empty
    const QJsonArray titles = rows["2"].toArray();
    QCOMPARE(titles.size(), 7);
    QCOMPARE(titles[0].toArray()[0].toString(), QStringLiteral("A2"));
    QCOMPARE(titles[4].toArray()[1].toString(), QStringLiteral("问题语音列表"));
    // The title row alone is expected in red.
    QCOMPARE(sheet["red_rows"].toArray(), QJsonArray{"2"});
    // Data begins below the titles: sheet row 3 is the first candidate and row 4 the second. Index
    // 1 is the candidate number, index 2 the name.
    const QJsonArray first = rows["3"].toArray();
    QCOMPARE(first[1].toArray()[1].toString(), QStringLiteral("01010001"));
    QCOMPARE(rows["4"].toArray()[2].toArray()[1].toString(), QStringLiteral("王芳"));

    // A file that cannot be written is reported and leaves nothing behind.
    form.SetSaveChooser([&](const QString&) { return s.home.path() / "no-such-dir" / "x.xlsx"; });
    form.ExportExcelClick();
    QCOMPARE(s.prompts.Messages().back(), std::string("错误信息: Excel系统出错！！！"));
    // The missing folder must not be created as a side effect of the failed export.
    QVERIFY(!std::filesystem::exists(s.home.path() / "no-such-dir"));
  }

  void exportsTextInTheLocalCodePage() {
    UiSitting s;
    s.Open("", 1);
    ui::TfrmRecordFail form(s.prompts, s.core->Diagnostics());
    form.ShowLog(MakeLog(s));
    // The upper-case ending does not count as .txt, so the form appends its own and the file read
    // below is a.TXT.txt.
    form.SetSaveChooser([&](const QString&) { return s.home.path() / "a.TXT"; });
    form.ExportTextClick();
    QCOMPARE(s.prompts.Messages().back(), std::string("提示信息: 导出完毕!"));
    const std::string bytes = ReadFile(s.home.path() / "a.TXT.txt");
    // Decoding from GBK must give the list lines back unchanged. Each record ends with \r\n, the
    // last one too.
    QCOMPARE(GbkToUtf8(bytes),
             std::string("1,01010001,张伟,127.0.0.11,1.wav 3.wav,申请重考,2011.03.02.08.01\r\n"
                         "2,01010002,王芳,127.0.0.12,2.wav,放弃重考,2011.03.02.08.03\r\n"));

    // A file that cannot be written (a file where its folder should be): the box says so in
    // Chinese, without the path or the system's words; those are in the diagnostic log.
    WriteFile(s.home.path() / "blocked", "not a folder");
    const std::filesystem::path blocked = s.home.path() / "blocked" / "a.txt";
    form.SetSaveChooser([&](const QString&) { return blocked; });
    form.ExportTextClick();
    QCOMPARE(s.prompts.Messages().back(), std::string("错误信息: 导出文件不能保存！"));
    const std::string log = ReadFile(s.core->Paths().diagnostic_log);
    // The system's reason follows the colon and differs between platforms, so the search stops
    // just before it. The log is attached to the failure message.
    QVERIFY2(log.find("[post-exam] cannot export the record-fail list to " + blocked.string() +
                      ": ") != std::string::npos,
             log.c_str());
  }

  void closesOnlyAfterConfirming() {
    UiSitting s;
    s.Open("", 1);
    ui::TfrmRecordFail form(s.prompts, s.core->Diagnostics());
    form.ShowLog(MakeLog(s));
    // Shown first, because the test tells by visibility whether the form closed.
    form.show();
    s.prompts.QueueAnswer(false);
    form.CloseClick();
    QVERIFY(form.isVisible());
    QCOMPARE(s.prompts.History().back().caption, std::string("警告信息"));
    QCOMPARE(s.prompts.History().back().text, std::string("异常考生已导出完毕？确认要关闭吗？"));
    QTest::keyClick(&form, Qt::Key_Escape);  // no system buttons: Esc does not close either
    QVERIFY(form.isVisible());
    // A fresh Yes is queued for the second click, since the earlier No was used up by the first.
    s.prompts.QueueAnswer(true);
    form.CloseClick();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  void incidentFormPrintsToPdf() {
    UiSitting s;
    s.Open("", 1);
    const RecordFailLog log = MakeLog(s);
    // The rows come from the log's file and not from the object in memory, so this also covers
    // what was stored there.
    const auto rows = IncidentFormRowsFromFile(log.file);
    const QString html = ui::IncidentFormHtml(rows);
    // The underscores are blanks that stay in the printed form. A candidate who asked for a retake
    // gets the long sentence with blanks for the new date and time, while the one who declined
    // gets the plain decision.
    for (const char* part :
         {"偶发事件登记表", "____年________市________________考试",
          "________区________________考点", "毕业学校", "异常情况描述", "处理意见", "考生签名",
          "录音异常，申请重考。____月____日____午____段____批重考,____时____分备考", "放弃重考"}) {
      // Passing the part as the message names the missing text when a check in this loop fails.
      QVERIFY2(html.contains(QString::fromUtf8(part)), part);
    }
    QPrinter printer(QPrinter::HighResolution);
    // Page layout is set here, before the output is sent to a file, and is verified on the printer
    // itself: landscape A4.
    ui::SetUpIncidentPrinter(printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
    const std::filesystem::path pdf = s.home.path() / "form.pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ui::PrintIncidentForm(printer, rows);
    // Checks the PDF signature at the start of the file. It shows that printing produced a
    // document, not how the pages look.
    QVERIFY(ReadFile(pdf).starts_with("%PDF-"));
  }

  // poppler gives back the printed text: the characters that share a glyph with a Kangxi
  // radical in many CJK fonts (一 力 生 见 页 人 日 月 音) and the digits of file names.
  void incidentFormPdfGivesBackItsText() {
    UiSitting s;
    const std::vector<IncidentFormRow> rows = {
        {1, "01010003", "李一生", "", "3.wav 13.wav", "申请重考", ""},
        {2, "01010004", "王力见", "", "第一页.wav", "放弃重考", ""},
        {3, "01010005", "人日月音", "", "2.wav", "考生未到", ""},
    };
    QPrinter printer(QPrinter::HighResolution);
    ui::SetUpIncidentPrinter(printer);
    const std::filesystem::path pdf = s.home.path() / "form.pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ui::PrintIncidentForm(printer, rows);
    const QString text = PdfText(pdf);
    for (const IncidentFormRow& row : rows) {
      for (const std::string& printed : {row.exam_number, row.name}) {
        QVERIFY2(text.contains(QString::fromStdString(printed)), printed.c_str());
      }
      for (const QString& file : QString::fromStdString(row.description).split(' ')) {
        QVERIFY2(text.contains(file), qPrintable(file));
      }
    }
    QVERIFY(text.contains(QStringLiteral("偶发事件登记表")));
    // The footer's blanks come back as layout, not as characters.
    QVERIFY2(QString(text)
                 .remove(QRegularExpression(QStringLiteral("\\s")))
                 .contains(QStringLiteral("第1页")),
             qPrintable(text));
  }
};

// Initialising this constant registers the class. Its value is not read in this file.
const bool registered = RegisterUiTest<RecordFailTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "record_fail_test.moc"
