#pragma once
// The proctor's sitting commands: allow login, start, end (with the packing of the answers),
// next sitting, and the roster-editor launcher. Every command runs on the proctor's thread;
// the HTTP, FTP and UDP handlers keep changing rows meanwhile, through the candidate list.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumora/common/result.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/sitting/answer_packer.h"
#include "lumora/server/sitting/saved_answer_sitting.h"
#include "lumora/server/sitting/sitting_error.h"
#include "lumora/server/sitting/toolbar_state.h"

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class CandidateList;
class KeyStore;
class LoadedTestStore;
class Prompts;
class ServerCore;
class SettingsStore;
class SittingRoster;
class SittingState;
class StatusBar;
class TestLoader;
struct ServerLogs;
struct ServerPaths;
class SittingJournal;
struct JournaledSitting;
class SittingServices;
class SittingView;

// Starts a program without waiting; kRosterPadNotStarted with the system's words when it
// cannot be started.
using LaunchResult = Status<SittingErrc>;
using ProgramLauncher = std::function<LaunchResult(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args)>;
// The real launcher: fork and exec, the child detached from the server.
LaunchResult LaunchDetached(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// What the sitting commands read and change; each must outlive the controller.
struct SittingParts {
  const ServerPaths& paths;
  const SettingsStore& settings;
  ServerLogs& logs;
  DiagnosticLog& diagnostics;
  CandidateList& candidates;
  SittingState& state;
  StatusBar& status;
  const LoadedTestStore& tests;  // the signing key of the packing
  TestLoader& test_loader;       // the files of the load, and their reload on a resume
  SittingRoster& roster;
  std::function<std::string(std::string_view kind)> clock;
};
// The parts of `core` the sitting commands use.
SittingParts CoreSittingParts(ServerCore& core);

struct SittingControllerOptions {
  // "major.minor" of the server program for the tail tag; empty reads the running program's.
  std::string version_short;
  // The folder "lumora-rosterpad" is looked for in; empty: the running program's folder.
  std::filesystem::path program_dir;
  ProgramLauncher launcher;  // empty: LaunchDetached
  // The pauses of the service stop retry; empty really waits.
  std::function<void(std::chrono::milliseconds)> wait;
  // Journals each sitting from "允许登录" to its end (nullptr: none is kept).
  SittingJournal* journal = nullptr;
};

// A sitting resumed from its journal.
struct ResumedSitting {
  bool started = false;   // resumed after "开始考试" (else with login allowed)
  int rows_restored = 0;  // rows whose journaled columns were put back
  int rows_missing = 0;   // journaled rows that the roster copy no longer holds
  int saved_answers = 0;  // saved answers the rows hold again
};
// What resuming came to: the sitting, or a kResume* code (ResumeFailedText is the proctor's
// reason) with the cause, which names the test, the roster copy or the services.
using ResumeOutcome = lumora::Result<ResumedSitting, SittingErrc>;

// What "考试完毕" came to when it did not fail.
struct EndOutcome {
  enum class Result {
    kCancelled,      // the proctor declined, or the command was not available
    kPacked,         // packed, services stopped
    kPackedWaiting,  // packed; the record-fail window is still open, services keep running
  };
  Result result = Result::kCancelled;
  std::filesystem::path zip_file;          // kPacked, kPackedWaiting
  std::filesystem::path planned_zip_file;  // R_T.zip; zip_file differs when that was taken
  SittingPackResult pack;
  // Candidates without a final package whose saved answers were packed apart.
  std::vector<SavedAnswerRescue> saved_rescues;
};

// The close of the program while the exam runs asks this first (No preselected).
inline constexpr std::string_view kAskCloseWhileExamRuns = "考试已经开始！确认关闭服务器？";

inline constexpr std::string_view kRosterPadProgram = "lumora-rosterpad";
inline constexpr std::string_view kRosterPadArgument = "-1";

class SittingController {
 public:
  // Tries to stop the services once per second; the message comes from the seventh try on.
  static constexpr std::chrono::milliseconds kStopRetryPause{1000};
  static constexpr int kStopRetryWarnFrom = 7;
  // Tries of the stop retry before the command gives up (the windows keep the message).
  static constexpr int kStopRetryLimit = 10;
  static constexpr int kExpectedMin = 1;
  static constexpr int kExpectedMax = 250;
  static constexpr int kExpectedInitial = 30;

  SittingController(SittingParts parts, SittingServices& services, Prompts& prompts,
                    SittingView& view, SittingControllerOptions options = {});

  ToolbarState& Toolbar() { return toolbar_; }
  const ToolbarState& Toolbar() const { return toolbar_; }

  // After a test load or a roster import: "允许登录" is enabled when both are done and no
  // sitting is under way.
  void SyncReady();

  // The toolbar commands. Each returns whether it did its work; a command whose button is
  // disabled does nothing and returns false.
  bool AllowLogin();
  bool Start();
  // A failure names the packing step that failed (the proctor has been told, with
  // EndFailedText); "考试完毕" is then enabled again.
  lumora::Result<EndOutcome, SittingErrc> End();
  // The record-fail window closed with OK after an end (kPackedWaiting): finishes the end.
  bool FinishEnd();
  bool NextSitting();
  // Resumes the sitting of a journal after a crash of the console, without questions: loads
  // the tests again (verified with `keys`), opens the roster copy with its sitting, puts the
  // rows' journaled columns and the record-fail reports back, starts the services and enters
  // the phase the sitting had ("允许登录" done, or "开始考试" done), so that the booths go
  // on reporting and "考试完毕" packs every package. Only from the idle or ready phase and
  // for a journal that is not closed. On failure nothing is started and the journal is left
  // as it is.
  ResumeOutcome Resume(const JournaledSitting& sitting, const KeyStore& keys);
  // "RosterPad": starts lumora-rosterpad beside the server with "-1"; the error box names the
  // program when it is missing or cannot be started.
  LaunchResult LaunchRosterPad();

  // The zip of the last end, empty before.
  const std::filesystem::path& LastZip() const { return last_zip_; }

 private:
  Status<SittingErrc> PackAndClose(EndOutcome& outcome);
  // A candidate's package in "Ftp/UploadDir" or, fetched by "答案收集", in the exception folder
  // that is whole and verifies as the candidate's signed answer, for a candidate whose upload
  // was not confirmed; the remark the abnormal list gives it (also when nothing is packed).
  struct UnconfirmedPackage {
    std::filesystem::path package;  // empty: nothing to pack
    std::string remark;
  };
  UnconfirmedPackage FindUnconfirmedPackage(const std::string& exam_number,
                                            const LoadedTestSet& tests) const;
  // Binds and starts HTTP and FTP and enters "login allowed" (the second half of allow login);
  // `announce` shows "服务启动成功！".
  bool StartServices(bool announce);
  void FinishSitting();
  void StopServicesWithRetry();
  void SaveRosterCopy();
  void ReloadRoster();
  std::string NowText(std::string_view kind) const;
  void Wait(std::chrono::milliseconds time) const;

  SittingParts parts_;
  SittingServices& services_;
  Prompts& prompts_;
  SittingView& view_;
  SittingControllerOptions options_;
  ToolbarState toolbar_;
  bool http_bound_ = false;
  bool ftp_bound_ = false;
  std::filesystem::path last_zip_;
  // When "允许登录" began this sitting; unknown for a resumed sitting (every package counts).
  std::optional<std::filesystem::file_time_type> login_allowed_at_;
};

}  // namespace lumora::server
