// lumora-booth: the candidate station. Explicit wiring: the X11 lock-down, the exam display,
// the login window (which shows every other window), the audio library's tools, the booth
// core and its UDP/TCP listeners.
//
// Usage: lumora-booth ServerIP=HOST[:PORT] [--drive c:=DIR]... [--bind ADDRESS]
//        [--udp-port N] [--tcp-port N] [--server-udp-port N] [--keep-clock] | --help | --version
// --keep-clock leaves the local clock alone (it is otherwise set to the server's time at
// login, when the program may do so).

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "lumora/booth/audio_library_tools.h"
#include "lumora/booth/booth_core.h"
#include "lumora/booth/listener_service.h"
#include "lumora/booth/ui/frm_display.h"
#include "lumora/booth/ui/frm_login.h"
#include "lumora/booth/ui/window_transfer.h"
#include "lumora/booth/x11/x11_platform.h"
#include "lumora/common/early_options.h"
#include "lumora/common/net_address.h"

using namespace lumora::booth;

namespace {

constexpr std::string_view kUsage =
    "Usage: lumora-booth ServerIP=HOST[:PORT] [OPTION]...\n"
    "The candidate station: login, headset and microphone check, test download, lock-down,\n"
    "the items, the recorded answers and their upload. Needs an X11 desktop.\n"
    "  ServerIP=HOST[:PORT]     the server and its HTTP port (127.0.0.1, 80)\n"
    "  --drive c:=DIR           the folder that stands for a drive; repeatable (c: defaults\n"
    "                           to $XDG_DATA_HOME/lumora/booth/c)\n"
    "  --bind ADDRESS           the station's own address (default: the local address)\n"
    "  --udp-port N             the station's UDP port (3333)\n"
    "  --tcp-port N             the station's TCP control port (9000)\n"
    "  --server-udp-port N      the server's UDP port (2222)\n"
    "  --keep-clock             leave the local clock alone (else set to the server's time)\n"
    "  --help, -h               show this text and exit\n"
    "  --version                show the version and exit\n"
    "Qt's own options (-platform, -display) are accepted too.\n";

}  // namespace

int main(int argc, char** argv) {
  if (lumora::AnswerHelpOrVersion(argc, argv, "lumora-booth", kUsage)) return 0;
  // Sounds and videos play through Qt Multimedia's FFmpeg backend: with the GStreamer one the
  // exam's video rows stalled on a loaded machine (no frame drawn, the position stuck, no end
  // ever reported). QT_MEDIA_BACKEND set by the user still chooses.
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto keep = std::find(args.begin(), args.end(), "--keep-clock");
  const bool keep_clock = keep != args.end();
  if (keep_clock) args.erase(keep);
  BoothOptions options;
  try {
    options = ParseBoothCommandLine(args);
  } catch (const std::exception& error) {
    std::cerr << "lumora-booth: " << error.what() << "\n";
    return 2;
  }
  // The system drive's default folder belongs to the station: made here, so that a station
  // started from an empty home has its drive (a folder given with --drive is the user's).
  if (const auto root = options.drives.Root("c:");
      root && *root == lumora::DriveMap::DefaultSystemDriveRoot()) {
    std::error_code error;
    std::filesystem::create_directories(*root, error);
    if (error) {
      std::cerr << "lumora-booth: cannot create " << root->string() << ": " << error.message()
                << "\n";
      QMessageBox::critical(nullptr, "错误信息",
                            QString("不能建立考试机的系统盘目录 %1 : %2")
                                .arg(QString::fromStdString(root->string()),
                                     QString::fromStdString(error.message())));
      return 1;
    }
  }
  // Qt's own dialogs in Chinese.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&qt_texts);
  }
  InitCurl();

  ui::X11Platform platform(!keep_clock);
  ui::QtExamRunner exam;
  ui::TfrmLogin login(platform, exam);
  AudioLibraryTools audio;
  SystemClock clock;
  BoothServices services{login,
                         platform,
                         exam,
                         audio,
                         clock,
                         [](const CurlTransferConfig& config) -> std::unique_ptr<Transfer> {
                           return std::make_unique<ui::WindowTransfer>(
                               std::make_unique<CurlTransfer>(config));
                         },
                         WorkThreads::kBackground};
  std::string local_address = options.bind;
  if (local_address.empty()) {
    try {
      local_address = lumora::LocalIP();
    } catch (const std::exception&) {
      // A failed lookup leaves the address empty.
    }
  }
  BoothCore core(options, services, local_address, LUMORA_BOOTH_VERSION);
  exam.Attach(core.Session(), [&core](const FlowEvent& report) { core.Answers().On(report); });
  login.Attach(core);

  ListenerService listener(core.Handler(),
                           {options.bind, options.ports.udp_listen, options.ports.tcp_listen,
                            options.ports.server_udp, core.StatusDelay()});
  try {
    listener.Start();
  } catch (const std::exception& error) {
    std::cerr << "lumora-booth: " << error.what() << "\n";
    QMessageBox::critical(nullptr, "错误信息", QString::fromStdString(error.what()));
    return 1;
  }

  platform.SwitchTo800x600();
  login.showMaximized();
  const int result = app.exec();
  exam.CloseRunning();
  core.Close();
  listener.Stop();
  platform.ReleaseInputLock();
  platform.RestoreScreenMode();
  return result;
}
