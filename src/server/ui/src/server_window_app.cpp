#include "lumora/server/ui/server_window_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "lumora/common/file_version.h"
#include "lumora/server/core/answer_collection.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/history_clear.h"
#include "lumora/server/core/package_check.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/net/tcp_client_link.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/sitting/resume_text.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/ui/deal_form.h"
#include "lumora/server/ui/enc_sign_form.h"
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
        journal(core.Paths().sitting_journal, core.Candidates(), core.State(), core.Diagnostics(),
                [this](std::string_view kind) { return core.TimeText(kind); }),
        network(CoreNetworkParts(core), options.network,
                NetworkHooks{[this](const std::string& exam_number) {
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
        record_fail(new TfrmRecordFail(prompts, core.Diagnostics())),
        view(nullptr, record_fail),
        sitting(CoreSittingParts(core), services, prompts, view, SittingOptions(journal)),
        control_progress(nullptr) {
    // The UDP sender and listener are opened at start-up whatever [Server] UDPActive says; a
    // failure is in the diagnostic log as well.
    network.Udp().Open([](const Status<NetErrc>& opened) {
      if (!opened) std::cerr << "lumora-server: UDP: " + opened.Describe() + "\n";
    });
    window = std::make_unique<TfrmMain>(core.ForProctor(), sitting, prompts, MakeHooks());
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
        network.Udp().Open({});  // a failure goes to the diagnostic log
      } else if (!active) {
        network.Udp().Close();
      }
    };
    // The commands to many clients run on the client control's thread; what they report
    // comes back to this thread, so the window goes on drawing while clients are slow.
    hooks.shut_down = [this](std::function<void()> done) {
      network.ShutDownAsync(OnWindowThread(control_progress.Callbacks()),
                            OnWindowThread(std::move(done)));
    };
    hooks.commands[WindowCommand::kExitSelected] = [this](const std::vector<std::string>& rows) {
      if (!prompts.Ask(kCaptionWarning, kAskExitSelected, true) || !BeginControl()) return;
      network.Control().ExitSelectedAsync(
          rows, [ended = ControlEnded()](const std::vector<std::string>&) { ended(); });
    };
    hooks.commands[WindowCommand::kExitAll] = [this](const std::vector<std::string>&) {
      if (!prompts.Ask(kCaptionWarning, kAskExitAll, true) || !BeginControl()) return;
      network.Control().ExitAllAsync(OnWindowThread(control_progress.Callbacks()), ControlEnded());
    };
    hooks.commands[WindowCommand::kPauseOrContinue] = [this](const std::vector<std::string>&) {
      if (!BeginControl()) return;
      ClientControl& control = network.Control();
      // The item reads the other caption once the command went to every client.
      const bool pausing = control.PauseCaption() == kCaptionPause;
      control.PauseOrContinueAsync(
          OnWindowThread(control_progress.Callbacks()),
          ControlEnded([this, pausing] { sitting.Toolbar().SetPausing(pausing); }));
    };
    // "当前考生" under "初始化": the question here, the resets on the worker, and the clients
    // that could not be reset told at the end.
    hooks.commands[WindowCommand::kInitSelected] = [this](const std::vector<std::string>& rows) {
      if (!prompts.Ask(kCaptionWarning, kAskInitSelected, true) || !BeginControl()) return;
      const auto failures = std::make_shared<std::string>();
      RunControlJob(
          [this, rows, failures] {
            *failures = core.List().ResetSelectedRows(rows, network.Resetter());
          },
          [this, failures] {
            if (!failures->empty()) prompts.Message(kCaptionInfo, *failures);
          });
    };
    hooks.commands[WindowCommand::kInitAll] = [this](const std::vector<std::string>&) {
      if (core.Candidates().Size() == 0) return;
      if (!prompts.Ask(kCaptionWarning, kAskInitAll, true) || !BeginControl()) return;
      const ControlProgress progress = OnWindowThread(control_progress.Callbacks());
      RunControlJob([this, progress] {
        progress.open(kProgressInit, core.Candidates().Size());
        core.List().ResetAllRows(network.Resetter(), [&progress](std::size_t done, std::size_t) {
          progress.step(done);
        });
        progress.close();
      });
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
    network.Control().Then([job = std::move(job), ended = ControlEnded(std::move(then))] {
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

  // Before the collection or the cleaning tool runs: with no test loaded and no roster
  // imported the HTTP service runs while the tool works, so that clients can still upload.
  // nullopt when it should run and does not (told); else whether it was started here.
  std::optional<bool> StartHttpForTool() {
    ToolbarState& bar = sitting.Toolbar();
    using B = ToolbarButton;
    if (!bar.Enabled(B::kLoadTests) || !bar.Enabled(B::kImportRoster)) return false;
    HttpService& http = network.Http();
    if (!http.Running()) {
      const ToggleOutcome outcome = http.Toggle();
      if (!outcome) core.Diagnostics().Write(kDiagnosticHttp, outcome.Describe());
    }
    if (!http.Running()) {
      prompts.Message(kCaptionError, "HTTP服务启动失败！无法进行答案收集！");
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kToolHttpButtons.size(); ++i) {
      enabled_before_tool[i] = bar.Enabled(kToolHttpButtons[i]);
      bar.SetEnabled(kToolHttpButtons[i], false);
    }
    // The clients get a moment to find the service again.
    QEventLoop settle;
    QTimer::singleShot(kToolHttpSettle, &settle, &QEventLoop::quit);
    settle.exec();
    return true;
  }

  // When the tool is done: the service started for it stops again and the buttons come back. A
  // service the sitting itself runs is left alone.
  void StopHttpAfterTool(bool started) {
    if (!started) return;
    HttpService& http = network.Http();
    if (http.Running()) static_cast<void>(http.Toggle());  // a refusal is seen just below
    if (http.Running()) {
      prompts.Message(kCaptionError, "服务不能正常停止，请退出系统,然后重新进入！");
      return;
    }
    RestoreToolbarAfterTool(started);
  }
  // The buttons that StartHttpForTool turned off, as the tool found them.
  void RestoreToolbarAfterTool(bool started) {
    if (!started) return;
    ToolbarState& bar = sitting.Toolbar();
    for (std::size_t i = 0; i < kToolHttpButtons.size(); ++i) {
      bar.SetEnabled(kToolHttpButtons[i], enabled_before_tool[i]);
    }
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
      request.pkg_password = core.Settings()->pkg_password;
      // Modal from the start: exec() below cannot make an already shown window modal, and the
      // export's boxes must open over it.
      ExportProgressWindow progress(window.get());
      progress.setWindowModality(Qt::ApplicationModal);
      progress.show();
      const AnswerExporter exporter(core.Paths(), {});
      const ExportOutcome outcome = exporter.Run(request, prompts, progress.Callbacks());
      if (!outcome.check_errors.empty()) {
        if (!check_results) check_results = std::make_unique<Tfrmchecklog>(window.get());
        check_results->SetLines(outcome.check_errors);
        check_results->show();
      }
      // A failed copy leaves the log open until the proctor has read it.
      if (outcome.copy_result < 1) progress.exec();
    };
    hooks.commands[WindowCommand::kCollectAnswers] = [this](const Selection&) {
      TcpClientConnector connector(network.Options());
      AnswerCollector collector(CoreAnswerCollectionParts(core), connector);
      if (!collector.MayCollect(prompts)) return;
      const std::optional<bool> http_started = StartHttpForTool();
      if (!http_started) return;
      TfrmCollection dialog(core.Candidates().Snapshot(), prompts, window.get());
      if (dialog.exec() != QDialog::Accepted || !BeginControl()) {
        StopHttpAfterTool(*http_started);
        return;
      }
      // The clients are asked on the client control's worker; the window goes on drawing and
      // shows the result, then stops the service, once every ticked row was tried.
      const ControlProgress progress = OnWindowThread(control_progress.Callbacks());
      const auto collected = std::make_shared<CollectionTally>();
      RunControlJob(
          [this, progress, collected, ticked = dialog.Ticked()] {
            TcpClientConnector connector(network.Options());
            AnswerCollector collector(CoreAnswerCollectionParts(core), connector);
            progress.open(kCollecting, core.Candidates().Size());
            *collected = collector.FetchTicked(
                ticked, {},
                [&progress](std::size_t position, std::size_t) { progress.step(position); });
            progress.close();
          },
          [this, collected, started = *http_started] {
            ReportCollected(core.Status(), core.Paths(), *collected, prompts);
            StopHttpAfterTool(started);
          });
    };
    hooks.commands[WindowCommand::kCollectAndPack] = [this](const Selection&) {
      TcpClientConnector connector(network.Options());
      AnswerCollector collector(CoreAnswerCollectionParts(core), connector);
      TfrmCollectAndPkg dialog(collector, prompts, window.get());
      dialog.SetHandover([this](std::function<void()> job) { return HandOverToControl(job); });
      dialog.exec();
    };
    hooks.commands[WindowCommand::kCleanClientFolders] = [this](const Selection&) {
      TcpClientConnector connector(network.Options());
      AnswerCollector collector(CoreAnswerCollectionParts(core), connector);
      const std::optional<bool> http_started = StartHttpForTool();
      if (!http_started) return;
      TfrmClearClient dialog(SplitClientAddresses(core.State().WebClientIPs()), collector, prompts,
                             window.get());
      dialog.SetHandover([this](std::function<void()> job) { return HandOverToControl(job); });
      dialog.exec();
      // The service stays up afterwards (clients may still reach it), the toolbar is as it was.
      RestoreToolbarAfterTool(*http_started);
    };
    hooks.commands[WindowCommand::kClearHistory] = [this](const Selection&) {
      ClearHistory(core.Paths(), core.RunningSettings(), core.Diagnostics(), prompts,
                   std::chrono::system_clock::now());
    };
    hooks.commands[WindowCommand::kCheckAnswerPackages] = [this](const Selection&) {
      const QString file =
          QFileDialog::getOpenFileName(window.get(), QString(), PathText(core.Settings()->pack_to),
                                       QStringLiteral("答案包 (*.zip)"));
      if (file.isEmpty()) return;
      const ServerPaths& paths = core.Paths();
      // The check record of the drive last chosen for an export (this run, else the saved
      // drive position).
      std::filesystem::path drive = last_export_drive;
      if (drive.empty()) {
        const int disk = ReadExportChoices(paths.parameters_ini).disk;
        const auto drives = RemovableDrives();
        if (disk >= 0 && disk < static_cast<int>(drives.size())) drive = drives[disk];
      }
      bool passed = false;
      prompts.Message(
          kCaptionInfo,
          CheckSinglePackageText(TextPath(file),
                                 {drive.empty() ? drive : drive / kCheckLogName,
                                  core.Settings()->pkg_password, paths.upload_dir, paths.abnormal},
                                 passed));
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
  std::unique_ptr<Tfrmchecklog> check_results;
  // A command to the clients runs on the client control's worker (BeginControl).
  bool control_busy = false;
  // The toolbar buttons a post-exam tool turns off while its HTTP service runs, and how the
  // tool found them.
  static constexpr std::array<ToolbarButton, 5> kToolHttpButtons = {
      ToolbarButton::kLoadTests, ToolbarButton::kImportRoster, ToolbarButton::kLogin,
      ToolbarButton::kExport, ToolbarButton::kDeal};
  std::array<bool, kToolHttpButtons.size()> enabled_before_tool{};
  std::filesystem::path last_export_drive;  // the check record of "答案包检测" lives there  // not
                                            // modal: it stays while the proctor reads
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
  const bool resumable = read && !read->closed;
  if (!resumable) {
    if (!resume) return;
    if (!read)
      p.core.Diagnostics().Write(kDiagnosticSitting, "nothing to resume: " + read.Describe());
    p.prompts.Message(kCaptionError, NothingToResumeText(read));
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
  const auto keys = p.core.TestLoading().DefaultKeyStore();
  const ResumeOutcome outcome = p.sitting.Resume(*read, *keys);
  p.prompts.Message(outcome ? kCaptionInfo : kCaptionError, ResumeOutcomeText(outcome));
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
