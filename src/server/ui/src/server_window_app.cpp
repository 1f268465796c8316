#include "lumora/server/ui/server_window_app.h"

#include <QApplication>
#include <iostream>
#include <memory>
#include <string>

#include "lumora/common/file_version.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/ui/enc_sign_form.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/record_fail_form.h"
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

// Everything the program runs on, in the order of creation (destroyed in reverse).
struct ServerWindowApp::Parts {
  explicit Parts(const ServerWindowOptions& options)
      : core(CoreOptions(options)),
        journal(core.Paths().sitting_journal, core.Candidates(), core.State(), core.Diagnostics(),
                [this](std::string_view kind) { return core.TimeText(kind); }),
        network(core, options.network, NetworkHooks{[this](const std::string& exam_number) {
                  // The HTTP service's thread: the window scrolls on its own thread.
                  QMetaObject::invokeMethod(
                      &relay,
                      [this, exam_number] {
                        if (window) window->ScrollToCandidate(exam_number);
                      },
                      Qt::QueuedConnection);
                }}),
        services(network),
        // Created hidden, shown by the end of a sitting; owned by the main window below.
        record_fail(new TfrmRecordFail(prompts)),
        view(nullptr, record_fail),
        sitting(core, services, prompts, view, SittingOptions(journal)),
        control_progress(nullptr) {
    // The UDP sender and listener are opened at start-up whatever [Server] UDPActive says.
    if (const std::string error = network.Udp().Open(); !error.empty()) {
      core.Diagnostics().Write(kDiagnosticUdp, error);
      std::cerr << "lumora-server: UDP: " << error << '\n';
    }
    window = std::make_unique<TfrmMain>(core, sitting, prompts, MakeHooks());
    prompts.SetParent(window.get());
    view.SetParent(window.get());
    control_progress = ControlProgressWindow(window.get());
    record_fail->setParent(window.get(), record_fail->windowFlags());
    key_tool = std::make_unique<TEncSIgnForm>(prompts, window.get());
    network.Udp().SetBroadcastListener(
        [this](const BroadcastAction& action) { ShowBroadcast(action); });
  }

  ~Parts() {
    network.Udp().SetBroadcastListener({});
    broadcast_window.reset();
    key_tool.reset();
    window.reset();
  }

  static SittingControllerOptions SittingOptions(SittingJournal& journal) {
    SittingControllerOptions options;
    options.journal = &journal;
    return options;
  }

  static ServerCoreOptions CoreOptions(const ServerWindowOptions& options) {
    ServerCoreOptions core_options;
    core_options.program_folder = ProgramFolder(options.home, ProgramFilePath().parent_path());
    core_options.own_version = FileVersionFull(ProgramFilePath());
    return core_options;
  }

  MainWindowHooks MakeHooks() {
    MainWindowHooks hooks;
    hooks.resetter = &network.Resetter();
    hooks.switch_udp = [this](bool active) {
      if (active && !network.Udp().IsOpen()) {
        if (const std::string error = network.Udp().Open(); !error.empty()) {
          core.Diagnostics().Write(kDiagnosticUdp, error);
        }
      } else if (!active) {
        network.Udp().Close();
      }
    };
    hooks.shut_down = [this] { network.ShutDown(); };
    hooks.commands["mnuExitSelected"] = [this](const std::vector<std::string>& rows) {
      network.Control().ExitSelected(rows, prompts);
    };
    hooks.commands["mnuExitAll"] = [this](const std::vector<std::string>&) {
      network.Control().ExitAllAsked(prompts, control_progress.Callbacks());
    };
    hooks.commands["mnuPause"] = [this](const std::vector<std::string>&) {
      network.Control().PauseOrContinue(control_progress.Callbacks());
      sitting.Toolbar().SetPausing(network.Control().PauseCaption() == kCaptionContinue);
    };
    hooks.show_key_tool = [this] {
      key_tool->show();
      key_tool->raise();
      key_tool->activateWindow();
    };
    return hooks;
  }

  // The UDP test broadcast reports its progress on the services' thread; the window shows it.
  void ShowBroadcast(const BroadcastAction& action) {
    const BroadcastAction::Kind kind = action.kind;
    const int value = static_cast<int>(action.value);
    QMetaObject::invokeMethod(
        &relay,
        [this, kind, value] {
          switch (kind) {
            case BroadcastAction::Kind::kOpenProgress:
              broadcast_window =
                  std::make_unique<ProgressWindow>(Qs(kBroadcastProgressLine), 1, window.get());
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
  }

  // Receives what the services' threads post to the window's thread; declared first so that
  // it outlives every part that posts to it.
  QObject relay;
  ServerCore core;
  // Before the services: they change rows until they are destroyed.
  SittingJournal journal;
  NetworkServices network;
  NetSittingServices services;
  QtPrompts prompts;
  TfrmRecordFail* record_fail;
  QtSittingView view;
  SittingController sitting;
  ControlProgressWindow control_progress;
  std::unique_ptr<TfrmMain> window;
  std::unique_ptr<TEncSIgnForm> key_tool;
  std::unique_ptr<ProgressWindow> broadcast_window;
};

ServerWindowApp::ServerWindowApp(const ServerWindowOptions& options)
    : parts_(std::make_unique<Parts>(options)) {}

ServerWindowApp::~ServerWindowApp() = default;

ServerCore& ServerWindowApp::Core() { return parts_->core; }
NetworkServices& ServerWindowApp::Network() { return parts_->network; }
SittingController& ServerWindowApp::Sitting() { return parts_->sitting; }
TfrmMain& ServerWindowApp::Window() { return *parts_->window; }

void ServerWindowApp::ResumeAtStart(bool resume) {
  Parts& p = *parts_;
  const JournalReadOutcome read = ReadSittingJournal(p.journal.File());
  const bool resumable = read.error == JournalError::kNone && !read.sitting.closed;
  if (!resumable) {
    if (resume) p.prompts.Message(kCaptionError, "没有可以恢复的考试：" + read.message);
    return;
  }
  if (!resume && !p.prompts.Ask(kCaptionWarning, "上次考试没有正常结束，是否恢复该场考试?", true)) {
    const std::filesystem::path aside = p.journal.KeepAside();
    if (!aside.empty()) {
      p.core.Diagnostics().Write(
          kDiagnosticSitting, "resuming was declined; the journal was kept as " + aside.string());
    }
    return;
  }
  const auto keys = p.core.DefaultKeyStore();
  const ResumeOutcome outcome = p.sitting.Resume(read.sitting, *keys);
  if (!outcome.resumed) {
    p.prompts.Message(kCaptionError, "不能恢复考试：" + outcome.error);
    return;
  }
  p.prompts.Message(kCaptionInfo, "考试已恢复：" + std::to_string(outcome.rows_restored) +
                                      " 名考生的状态已经恢复。");
}

}  // namespace lumora::server::ui
