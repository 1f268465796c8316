// A whole sitting through the main window as a proctor runs it, against the real network
// services and a room of booths played by lumora-sim: load the tests, import the roster, allow
// login, watch the rows move, start, end, and find the packed zip.
// Usage: ui_window_sitting_e2e LUMORA_SIM (offscreen platform).
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <iostream>

#include "../server/package_maker.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/record_fail_form.h"
#include "ui_fixture.h"

namespace {

using namespace lumora::server;
using namespace lumora::server::testing;

constexpr int kBooths = 6;
constexpr int kWaitMs = 60000;

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
  if (!ok) ++failures;
}

// Lets the window run until `done` holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

int RowsWithStatus(ui::TfrmMain& window, const QString& status) {
  int count = 0;
  for (int row = 0; row < window.Model()->rowCount(); ++row) {
    if (window.Model()->index(row, 7).data().toString() == status) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: ui_window_sitting_e2e LUMORA_SIM\n";
    return 2;
  }
  UiSitting s;
  s.Open("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n[Upload]\r\nMode=10\r\nInterval=0\r\n", kBooths);
  if (!s.MakeTests(2)) {
    std::cout << "skipped: no demo authority in this build\n";
    return 0;
  }
  std::filesystem::create_directories(s.core->Paths().web);
  WriteFile(s.core->Paths().web / "index.html", "<html></html>\n");

  NetworkOptions options;
  options.bind_address = "127.0.0.1";
  options.broadcast_address = "127.255.255.255";
  options.server_udp_port = 0;
  NetworkServices network(CoreNetworkParts(*s.core), options);
  NetSittingServices services(network);
  ui::TfrmRecordFail record_fail(s.prompts, s.core->Diagnostics());
  ui::QtSittingView view(nullptr, &record_fail);
  SittingControllerOptions controller_options;
  controller_options.wait = [](std::chrono::milliseconds) {};
  SittingController sitting(CoreSittingParts(*s.core), services, s.prompts, view,
                            controller_options);
  s.prompts.SetDefaultAnswer(true);

  ui::MainWindowHooks hooks;
  hooks.resetter = &network.Resetter();
  hooks.choose_roster = [&s] { return s.roster_file; };
  hooks.choose_tests = [&s] {
    return std::optional<std::vector<std::filesystem::path>>(s.packages);
  };
  ui::TfrmMain window(s.core->ForProctor(), sitting, s.prompts, std::move(hooks));
  window.show();

  window.LoadTestsClick();
  window.ImportRosterClick();
  Check(window.Action("tbtnLogin")->isEnabled(), "允许登录 enabled after load and import");
  window.tbtnLoginClick();
  Check(network.Http().Running() && network.Ftp().Running(), "HTTP and FTP run");
  Check(window.Action("tbtnStart")->isEnabled(), "开始考试 enabled");

  QProcess room;
  room.setProcessChannelMode(QProcess::MergedChannels);
  room.start(QString::fromLocal8Bit(argv[1]),
             {"--http-port", QString::number(network.Http().Port()), "--booths",
              QString::number(kBooths), "--roster", QString::fromStdString(s.roster_file.string()),
              "--first-address", "127.0.0.10", "--start-poll-ms", "300", "--no-udp", "--no-tcp",
              "--download", "http", "--upload", "http", "--record-fail", "1"});
  Check(room.waitForStarted(10000), "lumora-sim started");
  // A poll recounts the panels before it refreshes the rows, so a booth that reaches the state
  // between the two shows in the rows at once and in the panel at the next poll.
  const QString all_waiting = QStringLiteral("等待开始 %1 人").arg(kBooths);
  const bool waiting = RunUntil([&] {
    window.QueryTimerTimer();
    return RowsWithStatus(window, QStringLiteral("等待开始")) == kBooths &&
           window.PanelText(3) == all_waiting;
  });
  Check(waiting, "every row reached 等待开始 in the window and status panel 3 counts them");
  if (!waiting) {
    room.kill();
    room.waitForFinished();
    std::cout << room.readAll().toStdString();
    for (const std::string& message : s.prompts.Messages()) std::cout << message << '\n';
    return 1;
  }

  window.tbtnStartClick();
  Check(s.core->State().ExamStarted(), "exam started");
  const bool uploaded = RunUntil([&] {
    window.QueryTimerTimer();
    return room.state() == QProcess::NotRunning &&
           RowsWithStatus(window, QStringLiteral("考试完毕")) +
                   RowsWithStatus(window, QStringLiteral("上传完毕")) ==
               kBooths;
  });
  Check(uploaded, "every booth finished and uploaded");
  std::cout << room.readAll().toStdString();

  // The record-fail window opens modally at the end; the proctor closes it with OK.
  QTimer closer;
  closer.setInterval(50);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!record_fail.isVisible()) return;
    closer.stop();
    record_fail.CloseClick();
  });
  closer.start();
  window.tbtnOverClick();
  Check(!sitting.LastZip().empty() && std::filesystem::exists(sitting.LastZip()),
        "packed zip " + sitting.LastZip().string());
  Check(record_fail.LogLineList()->count() == 1, "record-fail window listed the failed recording");
  Check(window.Action("tbtnLoad1")->isEnabled(), "装入试题 enabled again");
  Check(!network.Http().Running(), "HTTP stopped");
  return failures == 0 ? 0 : 1;
}
