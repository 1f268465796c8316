// The record-fail window on a real display, for the window-manager test (record_fail_wm_e2e.py):
// the always-on-top window as the end of a sitting shows it, over the main window, with the
// boxes of its buttons and a file dialog of Qt's own, one after the other. Each waits for the
// person (or the test's xdotool) to answer. Usage: ui_record_fail_boxes (with DISPLAY set).
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "lumora/server/sitting/record_fail_log.h"
#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_translations.h"
#include "lumora/server/ui/record_fail_form.h"
#include "ui_fixture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool translated = !lumora::server::ui::InstallQtChineseTranslations(app).empty();

  lumora::server::testing::UiSitting s;
  s.Open("", 4);
  auto window = s.MakeWindow();
  window->resize(900, 600);
  window->show();

  lumora::server::ui::QtPrompts prompts(window.get());
  // As the program makes it: without a parent, then handed to the main window.
  auto* record_fail = new lumora::server::ui::TfrmRecordFail(prompts, s.core->Diagnostics());
  record_fail->setParent(window.get(), record_fail->windowFlags());
  const auto log = lumora::server::LoadRecordFailText(
      "01010003,李娜,192.168.1.103,|[第1大题第2小题],录音异常，申请重考,2011.03.02.08.21",
      s.core->Paths().record_fail_xml, s.core->Paths().speech_check, "KS0101", "2011.03.02.08.30");
  record_fail->ShowLog(log);
  const std::filesystem::path out = s.core->Paths().program_folder;
  record_fail->SetSaveChooser([&out](const QString& filter) {
    return out / (filter.contains(QStringLiteral("xlsx")) ? "fail.xlsx" : "fail.txt");
  });

  auto step = [](const char* name) { std::cout << "step " << name << std::endl; };
  QTimer::singleShot(300, record_fail, [&] {
    step("text");
    record_fail->ExportTextClick();
    step("excel");
    record_fail->ExportExcelClick();
    step("close");
    record_fail->CloseClick();
    step("file-dialog");
    QFileDialog::getSaveFileName(record_fail, QString(), QString(), QStringLiteral("*.txt"),
                                 nullptr, QFileDialog::DontUseNativeDialog);
    step("done");
    QApplication::exit(translated ? 0 : 3);
  });
  record_fail->open();
  return QApplication::exec();
}
