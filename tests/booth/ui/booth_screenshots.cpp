// Makes the booth's screenshots for a person to look at: the confirmation window, the status
// window while the test downloads and during the start countdown, the equipment check, the
// no-sound hint and the end window (without and with its hint), each as the whole display
// shows it. The login window and
// the exam display come from the window e2e (SHOTS=DIR, see the README).
// Usage: lumora-booth-screenshots OUTPUT_DIR (under xvfb-run with a 1024x768 screen).
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include <memory>

#include "booth_fakes.h"
#include "lumora/booth/booth_core.h"
#include "lumora/booth/ui/frm_check.h"
#include "lumora/booth/ui/frm_nosound_hint.h"
#include "lumora/booth/ui/frm_small.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora::booth;

void Settle(int ms = 400) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool SaveScreen(const QString& file) {
  const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(file);
  std::cout << (ok ? "wrote " : "could not write ") << file.toStdString() << '\n';
  return ok;
}

bool Shoot(QWidget& window, const QString& file) {
  window.show();
  Settle();
  const bool ok = SaveScreen(file);
  window.hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: lumora-booth-screenshots OUTPUT_DIR\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  bool ok = true;

  ui::TfrmConfirm confirm("0001", "考生0001", {}, [](const std::string&) {});
  ok = Shoot(confirm, out + "confirm.png") && ok;

  ui::TfrmStatus status;
  status.SetCandidate("0001", "考生0001", {});
  status.SetMessage("正在下载试题......");
  ok = Shoot(status, out + "status.png") && ok;
  // A download under way, as the transfer thread reports it.
  status.SetProgress(1536 * 1024, 4096 * 1024);
  ok = Shoot(status, out + "status-progress.png") && ok;
  status.SetCandidate("0001", "考生0001", {});
  // The countdown is modal; the picture is taken while it runs.
  QTimer::singleShot(2500, [&] {
    ok = SaveScreen(out + "countdown.png") && ok;
    status.CancelFromOutside();
  });
  status.RunCountdown(10);

  // The end window as packing shows it, then with the hint of the upload stagger.
  ui::TfrmEnd end([] {});
  ok = Shoot(end, out + "end.png") && ok;
  end.Hint()->setText(QString::fromUtf8(kLeaveHint.data(), static_cast<int>(kLeaveHint.size())));
  end.Hint()->setVisible(true);
  ok = Shoot(end, out + "end-hint.png") && ok;

  ui::TfrmNosoundHint hint(
      {"1.wav[第2大题第1小题](点击试听)", "2.wav[第2大题第2小题](点击试听)",
       "3.wav[第3大题第1小题](点击试听)"},
      {[](const std::string& path) { return QString::fromStdString(path); },
       [](const std::string&, const std::string&) {}, [](const QString&) { return false; },
       {}});
  ok = Shoot(hint, out + "nosound-hint.png") && ok;

  // The equipment check on a booth core with scripted services and a drive of its own; in
  // the "GaoKao" mode the microphone slider shows when a mixer answers.
  const fs::path root = fs::temp_directory_path() / ("booth-shots-" + std::to_string(getpid()));
  fs::create_directories(root / "c" / "ZUKTemp");
  {
    BoothOptions options;
    options.drives.Map("c:", root / "c");
    testing::ScriptedWindows windows;
    testing::ScriptedPlatform platform;
    testing::ScriptedExam exam;
    testing::ScriptedAudio audio;
    SystemClock clock;
    BoothCore core(options,
                   BoothServices{windows, platform, exam, audio, clock,
                                 [](const CurlTransferConfig&) -> std::unique_ptr<Transfer> {
                                   return nullptr;
                                 }},
                   "127.0.0.1", "0.1");
    core.Session().settings.check_mode = "GaoKao";
    core.Session().settings.mic_position = 60;
    ui::TfrmCheck check(core.Session(), "c:\\ZUKTemp\\");
    check.show();
    Settle(1500);
    ok = SaveScreen(out + "check.png") && ok;
    check.CancelFromOutside();
  }
  fs::remove_all(root);
  return ok ? 0 : 1;
}
