// Makes the console's screenshots for a person to look at: the main window with a 40-row
// sitting in progress in both views, the settings dialog, the record-fail window and the
// incident form's print preview, the exception console and its printed query list. Usage:
// lumora-ui-screenshots OUTPUT_DIR (run under xvfb-run); lumora-ui-screenshots --grab-screen FILE
// saves the whole display instead.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "folder_chooser.h"
#include "lumora/server/sitting/record_fail_log.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/deal_form.h"
#include "lumora/server/ui/export_form.h"
#include "lumora/server/ui/incident_form.h"
#include "lumora/server/ui/load_dialog.h"
#include "lumora/server/ui/post_exam_forms.h"
#include "lumora/server/ui/record_fail_form.h"
#include "lumora/server/ui/settings_dialog.h"
#include "ui_fixture.h"

namespace {

using lumora::server::testing::UiSitting;

void Settle() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// No client answers: the tools' windows are only shown here.
class SilentRoom : public lumora::server::ClientConnector {
 public:
  std::unique_ptr<lumora::server::ClientLink> Connect(const std::string&) override {
    return nullptr;
  }
};

bool Save(QWidget& widget, const QString& file) {
  Settle();
  const bool ok = widget.grab().save(file);
  std::cout << (ok ? "wrote " : "could not write ") << file.toStdString() << '\n';
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: lumora-ui-screenshots OUTPUT_DIR | --grab-screen FILE\n";
    return 2;
  }
  // The whole display as it is now, to look at the running program.
  if (QString::fromLocal8Bit(argv[1]) == QStringLiteral("--grab-screen") && argc > 2) {
    const bool saved =
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2]));
    return saved ? 0 : 1;
  }
  const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  bool ok = true;

  UiSitting s;
  s.Open("[Kelvale]\r\nNext=1\r\n", 40);
  auto window = s.MakeWindow();
  window->Action("tbtnLoad2")->trigger();
  s.core->State().SetTestsLoaded(true);
  s.sitting->SyncReady();
  s.prompts.SetDefaultAnswer(true);
  window->Action("tbtnLogin")->trigger();
  // A sitting in progress: most candidates answering, some waiting, a few finished, a few
  // not logged in at all.
  static const char* const kStatus[] = {"正在考试", "正在考试", "等待开始", "上传答案",
                                        "考试完毕", "正在考试", "已经登陆", "下载试题"};
  static const char* const kMark[] = {"3", "3", "2", "3", "4", "3", "1", "1"};
  static const int kState[] = {4, 4, 3, 5, 6, 4, 1, 2};
  for (int i = 1; i <= 36; ++i) {
    char number[16], address[32];
    std::snprintf(number, sizeof number, "0101%04d", i);
    std::snprintf(address, sizeof address, "192.168.1.%d", 100 + i);
    const int k = i % 8;
    s.Reach(number, kStatus[k], kMark[k], address, kState[k]);
    // Rosters of mock exams name candidates by number: the name column's widest texts.
    if (i % 3 == 0) {
      s.core->Candidates().UpdateCandidateRow(
          -1, number, {{lumora::server::kSubName, "考生" + std::string(number).substr(4)}});
    }
  }
  // Answers saved as they were made: a few rows with some, one candidate continued on a spare
  // station after its own failed.
  s.core->Candidates().SetExpectedAnswers(5);
  for (int i = 1; i <= 12; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "0101%04d", i);
    for (int a = 1; a <= i % 6; ++a) {
      s.core->Candidates().AddSavedAnswer(
          number, {"a" + std::to_string(a) + ".wov", std::string(32, '0'), "1", "1", 1000});
    }
  }
  s.core->Candidates().ContinueOnAnotherStation("01010001");
  s.Reach("01010001", "正在考试", "3", "192.168.1.200", 4);
  window->resize(1280, 760);
  window->show();
  window->QueryTimerTimer();
  window->Model()->Refresh();
  ok &= Save(*window, out + "main-report.png");
  if (auto* popup = window->findChild<QMenu*>(QStringLiteral("PopupMenu1"))) {
    popup->popup(window->mapToGlobal(QPoint(300, 200)));
    QTest::qWait(300);
    ok &= QGuiApplication::primaryScreen()->grabWindow(0).save(out + "row-menu.png");
    popup->close();
  }
  window->ListAsIcon();
  ok &= Save(*window, out + "main-icons.png");
  window->ListAsReport();

  lumora::server::ui::SettingsDialog settings(
      lumora::server::SettingsDialogFieldsFrom(*s.core->Settings()),
      QString::fromStdString(s.core->Paths().abnormal.string() + "/"), s.prompts);
  settings.show();
  ok &= Save(settings, out + "settings.png");

  const auto log = lumora::server::LoadRecordFailText(
      "01010003,李娜,192.168.1.103,|[第1大题第2小题]|[第3大题第1小题],录音异常，申请重考,2011.03."
      "02.08.21;"
      "01010012,王芳,192.168.1.112,|[第2大题第1小题],录音正常，不重考,2011.03.02.08.24",
      s.core->Paths().record_fail_xml, s.core->Paths().speech_check, "KS0101", "2011.03.02.08.30");
  lumora::server::ui::TfrmRecordFail record_fail(s.prompts, s.core->Diagnostics());
  record_fail.ShowLog(log);
  record_fail.show();
  ok &= Save(record_fail, out + "record-fail.png");

  QPrinter printer(QPrinter::HighResolution);
  lumora::server::ui::SetUpIncidentPrinter(printer);
  QPrintPreviewDialog preview(&printer);
  const auto rows = lumora::server::IncidentFormRowsFromFile(log.file);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [&rows](QPrinter* target) {
    lumora::server::ui::PrintIncidentForm(*target, rows);
  });
  preview.resize(1200, 860);
  preview.show();
  ok &= Save(preview, out + "incident-preview.png");

  // Two sittings' rosters as the exception console finds them after the exams.
  using lumora::server::testing::RosterXml;
  using lumora::server::testing::WriteFile;
  const auto& paths = s.core->Paths();
  WriteFile(paths.roster_copies / "KS0101_1.xml",
            RosterXml({{"01010001", "李娜", "1", "考试完毕"},
                       {"01010002", "王芳", "1", "正在考试"},
                       {"01010003", "张伟", "1", ""},
                       {"01010004", "刘洋", "1", "上传答案"}}));
  WriteFile(paths.roster_copies / "KS0101_2.xml",
            RosterXml({{"01010005", "陈静", "2", "等待开始"},
                       {"01010006", "杨磊", "2", "考试完毕"},
                       {"01010002", "王芳", "2", "下载试题"}}));
  lumora::server::ui::TfrmDeal deal(paths, s.prompts, s.core->Diagnostics());
  deal.QueryClick(lumora::server::DealCategory::kAbnormal);
  deal.show();
  ok &= Save(deal, out + "deal-query.png");
  QPrinter list_printer(QPrinter::HighResolution);
  list_printer.setPageSize(QPageSize(QPageSize::A4));
  QPrintPreviewDialog list_preview(&list_printer);
  QTextDocument list;
  list.setHtml(deal.QueryListHtml());
  QObject::connect(&list_preview, &QPrintPreviewDialog::paintRequested,
                   [&list](QPrinter* target) { list.print(target); });
  list_preview.resize(900, 860);
  list_preview.show();
  ok &= Save(list_preview, out + "deal-print-preview.png");

  lumora::server::ui::TfrmCollection collection(s.core->Candidates().Snapshot(), s.prompts);
  collection.resize(1100, 600);
  collection.show();
  ok &= Save(collection, out + "collection.png");
  SilentRoom room;
  lumora::server::AnswerCollector collector(CoreAnswerCollectionParts(*s.core), room);
  lumora::server::ui::TfrmClearClient clean({"192.168.1.101", "192.168.1.102"}, collector,
                                            s.prompts);
  clean.show();
  ok &= Save(clean, out + "clear-client.png");
  lumora::server::ui::TfrmExportfromPkg decrypt(paths.answer_summary, paths.program_folder,
                                                s.prompts);
  decrypt.show();
  ok &= Save(decrypt, out + "decrypt-package.png");
  WriteFile(paths.answer_summary / "2026-12-14" / "KS0101_1.zip", "zip");
  WriteFile(paths.answer_summary / "2026-12-14" / "KS0101_2.zip", "zip");
  lumora::server::ui::TExportForm export_form(paths, paths.answer_summary,
                                              {paths.program_folder / "usb"});
  export_form.DriveBox()->setCurrentIndex(0);
  export_form.show();
  ok &= Save(export_form, out + "export.png");

  // The two folder trees at a folder deep below many neighbours, once their models have read
  // the folders in the background.
  for (int i = 0; i < 60; ++i) {
    std::filesystem::create_directories(paths.program_folder / "tests" /
                                        ("d" + std::to_string(100 + i)));
  }
  const QString deep = QString::fromStdString((paths.program_folder / "tests" / "d150").string());
  lumora::server::ui::LoadDialog load(deep);
  load.show();
  QTest::qWait(1500);
  ok &= Save(load, out + "load-dialog.png");
  lumora::server::ui::FolderChooser chooser(deep, {QStringLiteral("*.zip")});
  chooser.show();
  QTest::qWait(1500);
  ok &= Save(chooser, out + "folder-chooser.png");
  return ok ? 0 : 1;
}
