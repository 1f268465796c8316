#pragma once
// One run of the server behind either front end (the windows, the headless console): creates
// the sitting journal, the network services and the sitting control over one server core, in
// the order they depend on each other, and carries out the proctor's operations on them (the
// start-up's UDP and resume, the commands to the clients, the post-exam tools). A front end
// turns clicks or typed commands into these calls and shows what comes back; it never reaches
// the network services itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/common/result.h"
#include "lumora/server/core/answer_collection.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/net/client_control.h"
#include "lumora/server/net/net_error.h"
#include "lumora/server/net/udp_service.h"
#include "lumora/server/runtime/runtime_error.h"
#include "lumora/server/runtime/runtime_options.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"

namespace lumora::server {

class ClientResetter;
class NetworkServices;
class Prompts;
class ServerCore;
class SittingView;

// What the start-up is to do with the sitting journal.
struct StartupResume {
  bool resume = false;  // --resume: resume the journaled sitting without asking
  // Without `resume`, an unfinished sitting is asked about (the windows; No keeps the journal
  // aside under a dated name) or left where it is for the console to announce.
  bool ask_when_unfinished = false;
  // Hears the journaled sitting just before it is resumed.
  std::function<void(const JournaledSitting&)> resuming;
};

// What the start-up did with the sitting journal. The proctor has been shown the same boxes
// whichever front end asked.
struct StartupJournal {
  enum class Step {
    kNoneUnfinished,   // no resume asked for and no unfinished sitting
    kUnfinishedLeft,   // an unfinished sitting, not asked about: the journal stays
    kDeclined,         // the proctor chose not to resume: the journal was kept aside
    kNothingToResume,  // a resume was asked for, there is none (the box said why)
    kResumed,          // `resumed` holds the sitting
    kNotResumed,       // `resumed` holds why (the box said it too)
  };
  Step step;
  JournalReadOutcome read;
  std::optional<ResumeOutcome> resumed;
  std::filesystem::path kept_aside;  // kDeclined: where the journal went (empty: not moved)
};

// Where the UDP service listens and sends, once open.
struct UdpEndpoints {
  std::string listen_address;
  std::uint16_t listen_port = 0;
  std::string target_address;
  std::uint16_t target_port = 0;
};

// How a post-exam tool that needs the HTTP service found it.
enum class ToolHttp {
  kNotNeeded,  // a test is loaded or a roster imported: the sitting owns the services
  kStarted,    // started for the tool; the toolbar's service buttons are off until it ends
  kFailed,     // it should run and does not (the proctor was told)
};

class ServerRuntime {
 public:
  // `core`, `prompts` and `view` outlive the runtime.
  ServerRuntime(ServerCore& core, Prompts& prompts, SittingView& view,
                ServerRuntimeOptions options);
  ~ServerRuntime();
  ServerRuntime(const ServerRuntime&) = delete;
  ServerRuntime& operator=(const ServerRuntime&) = delete;

  ServerCore& Core() { return core_; }
  SittingController& Sitting();
  SittingJournal& Journal();
  // The network services themselves, for tests; the front ends go through the calls below.
  NetworkServices& Network();

  // The start-up. The UDP listener and sender open whatever [Server] UDPActive says: the
  // status poll runs from then on. OpenUdpAndWait is for a front end without an event loop;
  // OpenUdpInBackground returns at once and calls `opened` on a service thread.
  Result<UdpEndpoints, NetErrc> OpenUdpAndWait();
  void OpenUdpInBackground(std::function<void(const Status<NetErrc>&)> opened);
  // The sitting journal at start-up: resumes, asks, keeps aside or leaves it, as `how` says.
  StartupJournal ResumeAtStart(const StartupResume& how);

  // After the settings change [Server] UDPActive: the listener and sender follow it.
  void SwitchUdp(bool active);
  // The test broadcast's progress, on a service thread (empty: nobody listens).
  void SetBroadcastListener(std::function<void(const BroadcastAction&)> listener);
  // "UDP发送试题" now: opens the UDP side first when it is closed. A failure's cause is the
  // line for the proctor.
  Status<RuntimeErrc> BroadcastNow();

  // The ports HTTP and FTP listen on once login was allowed.
  std::uint16_t HttpPort() const;
  std::uint16_t FtpPort() const;

  // The commands to the clients: the waiting forms for the console, the handing-over forms
  // (their callbacks run on the client control's worker) for the windows.
  std::vector<std::string> ExitSelected(const std::vector<std::string>& exam_numbers);
  void ExitSelectedAsync(std::vector<std::string> exam_numbers, std::function<void()> done);
  bool ExitAllAsked(const ControlProgress& progress);
  void ExitAllAsync(ControlProgress progress, std::function<void()> done);
  // Forces pause or continue and sets the toolbar's pause entry to the other one.
  void PauseOrContinue(bool pause, const ControlProgress& progress);
  // Pause or continue as the entry reads now. `done` hears on the worker, at the end, whether
  // it paused (the toolbar's entry then follows, on the front end's thread).
  void PauseOrContinueAsync(ControlProgress progress, std::function<void(bool pausing)> done);
  // The TCP reset of the initialise commands.
  ClientResetter& Resetter();
  // Runs `job` on the client control's worker after the commands queued before it.
  void RunOnControlWorker(std::function<void()> job);
  // "当前考生" and "全部考生" of "初始化" on the worker: the exam numbers whose clients
  // could not be reset, as the proctor is told.
  std::string ResetSelectedRows(const std::vector<std::string>& exam_numbers);
  // "换机续考" after its question, as ResetSelectedRows (on the control worker).
  std::string ContinueRowsElsewhere(const std::vector<std::string>& exam_numbers);
  void ResetAllRows(const ControlProgress& progress);
  // The close: the exit to every candidate of the sitting, then the services stop.
  void ShutDown(const ControlProgress& progress);
  void ShutDownAsync(ControlProgress progress, std::function<void()> done);

  // The post-exam tools. A collector over the core and the clients' TCP port; safe to use on
  // the client control's worker.
  AnswerCollector Collector();
  // The collection and cleaning tools run with the HTTP service up, so that clients can still
  // upload; EndToolHttp stops a service started for the tool and gives the buttons back,
  // RestoreToolbarAfterTool only gives the buttons back.
  ToolHttp BeginToolHttp();
  void EndToolHttp(ToolHttp began);
  void RestoreToolbarAfterTool(ToolHttp began);
  // "导出答案" of `request` (its password flag is the running settings').
  ExportOutcome ExportAnswers(ExportRequest request, const ExportProgress& progress);
  // "答案包检测" of one package; the check record is the one on `drive` (empty: none).
  std::string CheckPackage(const std::filesystem::path& file, const std::filesystem::path& drive,
                           bool& passed);
  // "清除历史数据".
  bool ClearHistory();

 private:
  struct Services;

  ServerCore& core_;
  Prompts& prompts_;
  std::unique_ptr<Services> services_;
};

}  // namespace lumora::server
