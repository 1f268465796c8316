#include "lumora/server/ui/run_server_window.h"

#include <QApplication>
#include <QScreen>
#include <iostream>
#include <memory>

#include "lumora/common/file_version.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/ui/enc_sign_form.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/record_fail_form.h"
#include "lumora/server/ui/single_instance.h"
#include "progress_window.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

// The client-control commands' progress window.
class ControlProgressWindow {
 public:
  explicit ControlProgressWindow(QWidget* parent) : parent_(parent) {}
  ControlProgress Callbacks() {
    return {[this](std::string_view line, std::size_t total) {
              window_ =
                  std::make_unique<ProgressWindow>(Qs(line), static_cast<int>(total), parent_);
            },
            [this](std::size_t done) {
              if (window_) window_->SetValue(static_cast<int>(done));
            },
            [this] { window_.reset(); }};
  }

 private:
  QWidget* parent_;
  std::unique_ptr<ProgressWindow> window_;
};

}  // namespace

int RunServerWindow(int argc, char** argv, const ServerWindowOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumora"));

  SingleInstance instance(options.instance_name.empty() ? SingleInstanceName()
                                                        : Qs(options.instance_name));
  if (instance.HandOver()) return 0;
  if (!instance.Listen()) std::cerr << "lumora-server: cannot claim the single-instance socket\n";

  ServerCoreOptions core_options;
  core_options.program_folder = ProgramFolder(options.home, ProgramFilePath().parent_path());
  core_options.own_version = FileVersionFull(ProgramFilePath());
  ServerCore core(std::move(core_options));

  NetworkServices network(core, options.network);
  NetSittingServices services(network);
  // The UDP sender and listener are opened at start-up whatever [Server] UDPActive says.
  if (const std::string error = network.Udp().Open(); !error.empty()) {
    std::cerr << "lumora-server: UDP: " << error << '\n';
  }

  QtPrompts prompts;
  // Created hidden at start-up, shown by the end of a sitting; owned by the main window below.
  auto* record_fail = new TfrmRecordFail(prompts);
  QtSittingView view(nullptr, record_fail);
  SittingController sitting(core, services, prompts, view);

  ControlProgressWindow control_progress(nullptr);
  std::unique_ptr<TEncSIgnForm> key_tool;
  MainWindowHooks hooks;
  hooks.resetter = &network.Resetter();
  hooks.switch_udp = [&network](bool active) {
    if (active && !network.Udp().IsOpen()) {
      network.Udp().Open();
    } else if (!active) {
      network.Udp().Close();
    }
  };
  hooks.shut_down = [&network] {
    network.Control().ExitAll();
    network.Udp().SendCommand("Exit*");
    network.Udp().Close();
    if (network.Http().Running()) network.Http().Toggle();
    if (network.Ftp().Running()) network.Ftp().Toggle();
  };
  hooks.commands["mnuExitSelected"] = [&network, &prompts](const std::vector<std::string>& rows) {
    network.Control().ExitSelected(rows, prompts);
  };
  hooks.commands["mnuExitAll"] = [&](const std::vector<std::string>&) {
    network.Control().ExitAllAsked(prompts, control_progress.Callbacks());
  };
  hooks.commands["mnuPause"] = [&](const std::vector<std::string>&) {
    network.Control().PauseOrContinue(control_progress.Callbacks());
    sitting.Toolbar().SetPausing(network.Control().PauseCaption() == kCaptionContinue);
  };
  hooks.show_key_tool = [&key_tool] {
    key_tool->show();
    key_tool->raise();
    key_tool->activateWindow();
  };

  TfrmMain window(core, sitting, prompts, std::move(hooks));
  prompts.SetParent(&window);
  view.SetParent(&window);
  control_progress = ControlProgressWindow(&window);
  record_fail->setParent(&window, record_fail->windowFlags());
  key_tool = std::make_unique<TEncSIgnForm>(prompts, &window);
  QObject::connect(&instance, &SingleInstance::Activated, &window,
                   [&window] { ShowAlreadyRunning(&window); });
  // The UDP test broadcast reports its progress on the services' thread; the window shows it.
  std::unique_ptr<ProgressWindow> broadcast_window;
  network.Udp().SetBroadcastListener([&window, &broadcast_window](const BroadcastAction& action) {
    const BroadcastAction::Kind kind = action.kind;
    const int value = static_cast<int>(action.value);
    QMetaObject::invokeMethod(
        &window,
        [&window, &broadcast_window, kind, value] {
          switch (kind) {
            case BroadcastAction::Kind::kOpenProgress:
              broadcast_window =
                  std::make_unique<ProgressWindow>(Qs(kBroadcastProgressLine), 1, &window);
              break;
            case BroadcastAction::Kind::kProgressRange:
              if (broadcast_window) broadcast_window->SetRange(value);
              break;
            case BroadcastAction::Kind::kProgressStep:
              if (broadcast_window) broadcast_window->SetValue(value);
              break;
            case BroadcastAction::Kind::kCloseProgress:
            case BroadcastAction::Kind::kFinished:
              broadcast_window.reset();
              break;
            default:
              break;
          }
        },
        Qt::QueuedConnection);
  });

  // Without a window manager (a bare X server) maximising does nothing; the geometry of the
  // screen's free area gives the same result there.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window.setGeometry(screen->availableGeometry());
  }
  window.showMaximized();
  const int code = QApplication::exec();
  network.Udp().SetBroadcastListener({});
  broadcast_window.reset();
  key_tool.reset();
  return code;
}

}  // namespace lumora::server::ui
