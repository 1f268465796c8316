#include "lumora/server/ui/server_window_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <iostream>
#include <memory>
#include <string>

#include "lumora/common/file_version.h"
#include "lumora/server/core/answer_collection.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/ui/deal_form.h"
#include "lumora/server/ui/file_encrypt_sign_window.h"
#include "lumora/server/ui/export_form.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/post_exam_forms.h"
#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/record_fail_form.h"
#include "progress_window.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

// The pause after the HTTP service was started for a post-exam tool.
constexpr int kToolHttpSettle = 1000;  // ms

// A command to the clients asked for while another one still runs (its entries are disabled
// then, so this is only for the ways around them).
constexpr std::string_view kControlBusy = "正在向考试客户端发送命令，请等该命令完成后再试！";

// The client-control commands' progress window, on the window's thread.
class ControlProgressWindow {
 public:
  explicit ControlProgressWindow(QWidget* parent) : parent_(parent) {}
  ControlProgress Callbacks() {
    return {[this](std::string_view line, std::size_t total) {
              // A new window draws itself at once, running the events queued meanwhile: the
              // close of a quick command may come before the window is kept here.
              const int closes_before = closes_;
              auto window =
                  std::make_unique<ProgressWindow>(Qs(line), static_cast<int>(total), parent_);
              if (closes_ == closes_before) window_ = std::move(window);
            },
            [this](std::size_t done) {
              if (window_) window_->SetValue(static_cast<int>(done));
            },
            [this] {
              ++closes_;
              window_.reset();
            }};
  }

 private:
  QWidget* parent_;
  std::unique_ptr<ProgressWindow> window_;
  int closes_ = 0;
};

}  // namespace

// Everything the program runs on, in the order of creation (destroyed in reverse).
struct ServerWindowApp::Parts {
  explicit Parts(const ServerWindowOptions& options)
      : core(CoreOptions(options)),
        // Created hidden, shown by the end of a sitting; owned by the main window below.
        record_fail(new TfrmRecordFail(prompts, core.Diagnostics())),
        view(nullptr, record_fail),
        runtime(core, prompts, view, RuntimeOptions(options)),
        control_progress(nullptr) {
    // The UDP sender and listener open at start-up whatever [Server] UDPActive says; a
    // failure is in the diagnostic log as well.
    runtime.OpenUdpInBackground([](const auto& opened) {
      if (!opened) std::cerr << "lumora-server: UDP: " + opened.Describe() + "\n";
    });
    window = std::make_unique<TfrmMain>(core.ForProctor(), runtime.Sitting(), prompts, MakeHooks());
    prompts.SetParent(window.get());
    view.SetParent(window.get());
    control_progress = ControlProgressWindow(window.get());
    record_fail->setParent(window.get(), record_fail->windowFlags());
    key_tool = std::make_unique<FileEncryptSignWindow>(prompts, window.get());
    runtime.SetBroadcastListener([this](const BroadcastAction& action) { ShowBroadcast(action); });
  }

  ~Parts() {
    runtime.SetBroadcastListener({});
    broadcast_window.reset();
    key_tool.reset();
    window.reset();
  }

  ServerRuntimeOptions RuntimeOptions(const ServerWindowOptions& options) {
    // The HTTP service's thread: the window scrolls on its own thread.
    return {options.network, [this](const std::string& exam_number) {
              QMetaObject::invokeMethod(
                  &relay,
                  [this, exam_number] {
                    if (window) window->ScrollToCandidate(exam_number);
                  },
                  Qt::QueuedConnection);
            }};
  }

  static ServerCoreOptions CoreOptions(const ServerWindowOptions& options) {
    ServerCoreOptions core_options;
    core_options.program_folder = ProgramFolder(options.home, ProgramFilePath().parent_path());
    core_options.own_version = FileVersionFull(ProgramFilePath());
    return core_options;
  }

  MainWindowHooks MakeHooks() {
    MainWindowHooks hooks;
    hooks.resetter = &runtime.Resetter();
    hooks.switch_udp = [this](bool active) { runtime.SwitchUdp(active); };
    // The commands to many clients run on the client control's thread; what they report
    // comes back to this thread, so the window goes on drawing while clients are slow.
    hooks.shut_down = [this](std::function<void()> done) {
      runtime.ShutDownAsync(OnWindowThread(control_progress.Callbacks()),
                            OnWindowThread(std::move(done)));
    };
    hooks.commands[WindowCommand::kExitSelected] = [this](const std::vector<std::string>& rows) {
      if (!prompts.Ask(kCaptionWarning, kAskExitSelected, true) || !BeginControl()) return;
      runtime.ExitSelectedAsync(rows, ControlEnded());
    };
    hooks.commands[WindowCommand::kExitAll] = [this](const std::vector<std::string>&) {
      if (!prompts.Ask(kCaptionWarning, kAskExitAll, true) || !BeginControl()) return;
      runtime.ExitAllAsync(OnWindowThread(control_progress.Callbacks()), ControlEnded());
    };
    hooks.commands[WindowCommand::kPauseOrContinue] = [this](const std::vector<std::string>&) {
      if (!BeginControl()) return;
      runtime.PauseOrContinueAsync(
          OnWindowThread(control_progress.Callbacks()), [this](bool pausing) {
            ControlEnded([this, pausing] { runtime.Sitting().Toolbar().SetPausing(pausing); })();
          });
    };
    // "当前考生" under "初始化": the question here, the resets on the worker, and the clients
    // that could not be reset told at the end.
    hooks.commands[WindowCommand::kInitSelected] = [this](const std::vector<std::string>& rows) {
      if (!prompts.Ask(kCaptionWarning, kAskInitSelected, true) || !BeginControl()) return;
      const auto failures = std::make_shared<std::string>();
      RunControlJob([this, rows, failures] { *failures = runtime.ResetSelectedRows(rows); },
                    [this, failures] {
                      if (!failures->empty()) prompts.Message(kCaptionInfo, *failures);
                    });
    };
    // "换机续考": as "当前考生", the saved answers kept and the rows marked continued.
    hooks.commands[WindowCommand::kContinueElsewhere] =
        [this](const std::vector<std::string>& rows) {
          if (rows.empty()) return;
          if (!prompts.Ask(kCaptionWarning, kAskContinueElsewhere, true) || !BeginControl()) {
            return;
          }
          const auto failures = std::make_shared<std::string>();
          RunControlJob([this, rows, failures] { *failures = runtime.ContinueRowsElsewhere(rows); },
                        [this, failures] {
                          if (!failures->empty()) prompts.Message(kCaptionInfo, *failures);
                        });
        };
    hooks.commands[WindowCommand::kInitAll] = [this](const std::vector<std::string>&) {
      if (core.Candidates().Size() == 0) return;
      if (!prompts.Ask(kCaptionWarning, kAskInitAll, true) || !BeginControl()) return;
      const ControlProgress progress = OnWindowThread(control_progress.Callbacks());
      RunControlJob([this, progress] { runtime.ResetAllRows(progress); });
    };
    AddPostExamCommands(hooks);
    hooks.show_key_tool = [this] {
      key_tool->show();
      key_tool->raise();
      key_tool->activateWindow();
    };
    return hooks;
  }

  // One command to the clients at a time: false (after telling the proctor) while one runs.
  bool BeginControl() {
    if (control_busy) {
      prompts.Message(kCaptionInfo, kControlBusy);
      return false;
    }
    control_busy = true;
    window->SetControlBusy(true);
    return true;
  }
  // Called on the worker at the end of a command: `then` and the end of the command run on
  // the window's thread.
  std::function<void()> ControlEnded(std::function<void()> then = {}) {
    return OnWindowThread(std::function<void()>([this, then = std::move(then)] {
      if (then) then();
      control_busy = false;
      window->SetControlBusy(false);
    }));
  }
  // Runs `job` on the client control's worker, after the commands queued before it.
  void RunControlJob(std::function<void()> job, std::function<void()> then = {}) {
    runtime.RunOnControlWorker([job = std::move(job), ended = ControlEnded(std::move(then))] {
      job();
      ended();
    });
  }
  // A tool window's network part on the client control's worker (JobHandover).
  bool HandOverToControl(std::function<void()> job) {
    if (!BeginControl()) return false;
    RunControlJob(std::move(job));
    return true;
  }

  // `fn` called from another thread runs on the window's thread, after what was posted before.
  // The arguments are copied (the progress lines are constants).
  template <typename... Args>
  std::function<void(Args...)> OnWindowThread(std::function<void(Args...)> fn) {
    if (!fn) return {};
    return [this, fn = std::move(fn)](Args... args) {
      QMetaObject::invokeMethod(
          &relay, [fn, args...] { fn(args...); }, Qt::QueuedConnection);
    };
  }
  std::function<void()> OnWindowThread(std::function<void()> fn) {
    return OnWindowThread<>(std::move(fn));
  }
  ControlProgress OnWindowThread(ControlProgress progress) {
    return {OnWindowThread(std::move(progress.open)), OnWindowThread(std::move(progress.step)),
            OnWindowThread(std::move(progress.close))};
  }

  // Before the collection or the cleaning tool runs: a service started for it gives the
  // clients a moment to find it again.
  ToolHttp BeginToolHttp() {
    const ToolHttp began = runtime.BeginToolHttp();
    if (began == ToolHttp::kStarted) {
      QEventLoop settle;
      QTimer::singleShot(kToolHttpSettle, &settle, &QEventLoop::quit);
      settle.exec();
    }
    return began;
  }

  // The post-exam tools: each window over its core tool, one TCP client at a time.
  void AddPostExamCommands(MainWindowHooks& hooks) {
    using Selection = std::vector<std::string>;
    hooks.commands[WindowCommand::kDealWithIncidents] = [this](const Selection&) {
      TfrmDeal deal(core.Paths(), prompts, core.Diagnostics(), window.get());
      deal.exec();
    };
    hooks.commands[WindowCommand::kExportAnswers] = [this](const Selection&) {
      TExportForm form(core.Paths(), core.Settings()->pack_to, RemovableDrives(), window.get());
      if (form.exec() != QDialog::Accepted) return;
      ExportRequest request = form.Request();
      last_export_drive = request.drive;
      // Modal from the start: exec() below cannot make an already shown window modal, and the
      // export's boxes must open over it.
      ExportProgressWindow progress(window.get());
      progress.setWindowModality(Qt::ApplicationModal);
      progress.show();
      const ExportOutcome outcome = runtime.ExportAnswers(request, progress.Callbacks());
      if (!outcome.check_errors.empty()) {
        if (!check_results) check_results = std::make_unique<Tfrmchecklog>(window.get());
        check_results->SetLines(outcome.check_errors);
        check_results->show();
      }
      // A failed copy leaves the log open until the proctor has read it.
      if (outcome.copy_result < 1) progress.exec();
    };
    hooks.commands[WindowCommand::kCollectAnswers] = [this](const Selection&) {
      AnswerCollector collector = runtime.Collector();
      if (!collector.MayCollect(prompts)) return;
      const ToolHttp http = BeginToolHttp();
      if (http == ToolHttp::kFailed) return;
      TfrmCollection dialog(core.Candidates().Snapshot(), prompts, window.get());
      if (dialog.exec() != QDialog::Accepted || !BeginControl()) {
        runtime.EndToolHttp(http);
        return;
      }
      // The clients are asked on the client control's worker; the window goes on drawing and
      // shows the result, then stops the service, once every ticked row was tried.
      const ControlProgress progress = OnWindowThread(control_progress.Callbacks());
      const auto collected = std::make_shared<CollectionTally>();
      RunControlJob(
          [this, progress, collected, ticked = dialog.Ticked()] {
            AnswerCollector collector = runtime.Collector();
            progress.open(kCollecting, core.Candidates().Size());
            *collected = collector.FetchTicked(
                ticked, {},
                [&progress](std::size_t position, std::size_t) { progress.step(position); });
            progress.close();
          },
          [this, collected, http] {
            ReportCollected(core.Status(), core.Paths(), *collected, prompts);
            runtime.EndToolHttp(http);
          });
    };
    hooks.commands[WindowCommand::kCollectAndPack] = [this](const Selection&) {
      AnswerCollector collector = runtime.Collector();
      TfrmCollectAndPkg dialog(collector, prompts, window.get());
      dialog.SetHandover([this](std::function<void()> job) { return HandOverToControl(job); });
      dialog.exec();
    };
    hooks.commands[WindowCommand::kCleanClientFolders] = [this](const Selection&) {
      AnswerCollector collector = runtime.Collector();
      const ToolHttp http = BeginToolHttp();
      if (http == ToolHttp::kFailed) return;
      TfrmClearClient dialog(SplitClientAddresses(core.State().WebClientIPs()), collector, prompts,
                             window.get());
      dialog.SetHandover([this](std::function<void()> job) { return HandOverToControl(job); });
      dialog.exec();
      // The service stays up afterwards (clients may still reach it), the toolbar is as it was.
      runtime.RestoreToolbarAfterTool(http);
    };
    hooks.commands[WindowCommand::kClearHistory] = [this](const Selection&) {
      static_cast<void>(runtime.ClearHistory());  // the proctor was told how it went
    };
    hooks.commands[WindowCommand::kCheckAnswerPackages] = [this](const Selection&) {
      const QString file =
          QFileDialog::getOpenFileName(window.get(), QString(), PathText(core.Settings()->pack_to),
                                       QStringLiteral("答案包 (*.zip)"));
      if (file.isEmpty()) return;
      // The check record of the drive last chosen for an export (this run, else the saved
      // drive position).
      std::filesystem::path drive = last_export_drive;
      if (drive.empty()) {
        const int disk = ReadExportChoices(core.Paths().parameters_ini).disk;
        const auto drives = RemovableDrives();
        if (disk >= 0 && disk < static_cast<int>(drives.size())) drive = drives[disk];
      }
      bool passed = false;
      prompts.Message(kCaptionInfo, runtime.CheckPackage(TextPath(file), drive, passed));
    };
    hooks.commands[WindowCommand::kDecryptAnswerPackages] = [this](const Selection&) {
      TfrmExportfromPkg dialog(core.Settings()->pack_to, core.Paths().program_folder, prompts,
                               window.get());
      dialog.exec();
    };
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
  QtPrompts prompts;
  TfrmRecordFail* record_fail;
  QtSittingView view;
  ServerRuntime runtime;
  ControlProgressWindow control_progress;
  std::unique_ptr<TfrmMain> window;
  std::unique_ptr<FileEncryptSignWindow> key_tool;
  std::unique_ptr<ProgressWindow> broadcast_window;
  // Not modal: it stays while the proctor reads.
  std::unique_ptr<Tfrmchecklog> check_results;
  // A command to the clients runs on the client control's worker (BeginControl).
  bool control_busy = false;
  std::filesystem::path last_export_drive;  // the check record of "答案包检测" lives there
};

ServerWindowApp::ServerWindowApp(const ServerWindowOptions& options)
    : parts_(std::make_unique<Parts>(options)) {}

ServerWindowApp::~ServerWindowApp() = default;

ServerCore& ServerWindowApp::Core() { return parts_->core; }
ServerRuntime& ServerWindowApp::Runtime() { return parts_->runtime; }
SittingController& ServerWindowApp::Sitting() { return parts_->runtime.Sitting(); }
TfrmMain& ServerWindowApp::Window() { return *parts_->window; }

void ServerWindowApp::ResumeAtStart(bool resume) {
  StartupResume how;
  how.resume = resume;
  how.ask_when_unfinished = true;
  // The boxes have told the proctor what came of it; the causes are in the diagnostic log.
  static_cast<void>(parts_->runtime.ResumeAtStart(how));
}

void ServerWindowApp::WarnIfHomeNotWritable() {
  Parts& p = *parts_;
  const std::filesystem::path& home = p.core.Paths().program_folder;
  const std::string problem = HomeWriteProblem(home);
  if (problem.empty()) return;
  p.core.Diagnostics().Write(kDiagnosticCore, problem);
  p.prompts.Message(kCaptionWarning, HomeNotWritableText(home));
}

}  // namespace lumora::server::ui
