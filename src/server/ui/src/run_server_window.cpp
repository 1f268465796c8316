#include "lumora/server/ui/run_server_window.h"

#include <QApplication>
#include <QTimer>
#include <iostream>

#include "lumora/common/file_version.h"
#include "lumora/server/client_reset.h"
#include "lumora/server/server_core.h"
#include "lumora/server/server_paths.h"
#include "lumora/server/sitting_controller.h"
#include "lumora/server/sitting_services.h"
#include "lumora/server/ui/enc_sign_form.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/record_fail_form.h"
#include "lumora/server/ui/single_instance.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

// The services when the program was built without a network layer: nothing can be bound, so
// allowing login ends with the binding message and the sitting stays where it was.
class OfflineNetwork : public WindowNetwork, SittingServices, ClientResetter {
 public:
  SittingServices& Services() override { return *this; }
  ClientResetter& Resetter() override { return *this; }
  void StatusPoll() override {}
  void SwitchUdp(bool) override {}
  void ShutDown() override {}
  std::function<void(const std::vector<std::string>&)> Command(const std::string&) override {
    return {};
  }

  bool BindHttp(std::uint16_t) override { return false; }
  bool BindFtp(std::uint16_t) override { return false; }
  bool HttpRunning() const override { return false; }
  bool FtpRunning() const override { return false; }
  ToggleOutcome ToggleHttp() override { return {}; }
  ToggleOutcome ToggleFtp() override { return {}; }
  void SendCommand(std::string_view) override {}
  void StartBroadcastTimer(std::chrono::seconds) override {}
  void StopBroadcastTimer() override {}
  void ResetFirstLogin() override {}
  void ResetUdp() override {}

  bool ResetClient(const std::string&, const std::string&) override { return false; }
};

constexpr std::string_view kCommandNames[] = {"btnExport",       "tbtnDeal",     "tbtnCollection",
                                              "tbtnShut",        "mnuCleanTool", "mnuCollectPack",
                                              "mnuExitSelected", "mnuExitAll",   "mnuPause"};

}  // namespace

int RunServerWindow(int argc, char** argv, ServerWindowOptions options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumora"));
  QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));

  SingleInstance instance(options.instance_name.empty() ? SingleInstanceName()
                                                        : Qs(options.instance_name));
  if (instance.HandOver()) return 0;
  if (!instance.Listen()) {
    std::cerr << "lumora-server: cannot claim the single-instance socket\n";
  }

  ServerCoreOptions core_options;
  core_options.program_folder = ProgramFolder(options.home, ProgramFilePath().parent_path());
  core_options.own_version = FileVersionFull(ProgramFilePath());
  ServerCore core(std::move(core_options));

  std::unique_ptr<WindowNetwork> network =
      options.network ? options.network(core) : std::make_unique<OfflineNetwork>();

  QtPrompts prompts;
  // The hidden windows of start-up; the record-fail window is shown by the end of a sitting.
  auto record_fail = std::make_unique<TfrmRecordFail>(prompts);
  QtSittingView view(nullptr, record_fail.get());
  SittingController sitting(core, network->Services(), prompts, view);

  MainWindowHooks hooks;
  hooks.resetter = &network->Resetter();
  hooks.status_poll = [&network] { network->StatusPoll(); };
  hooks.switch_udp = [&network](bool active) { network->SwitchUdp(active); };
  hooks.shut_down = [&network] { network->ShutDown(); };
  for (std::string_view name : kCommandNames) {
    if (auto command = network->Command(std::string(name))) {
      hooks.commands.emplace(std::string(name), std::move(command));
    }
  }
  std::unique_ptr<TEncSIgnForm> key_tool;
  hooks.show_key_tool = [&key_tool] {
    key_tool->show();
    key_tool->raise();
    key_tool->activateWindow();
  };

  TfrmMain window(core, sitting, prompts, std::move(hooks));
  prompts.SetParent(&window);
  view.SetParent(&window);
  record_fail->setParent(&window, record_fail->windowFlags());
  key_tool = std::make_unique<TEncSIgnForm>(prompts, &window);
  QObject::connect(&instance, &SingleInstance::Activated, &window,
                   [&window] { ShowAlreadyRunning(&window); });
  window.showMaximized();
  const int code = QApplication::exec();
  key_tool.reset();
  record_fail.release();  // owned by the window from here on
  return code;
}

}  // namespace lumora::server::ui
