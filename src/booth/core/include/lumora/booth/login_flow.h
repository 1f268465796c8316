#pragma once
// Login, check and test download, from a typed exam number to the wait for the start, as a
// state machine: it is told what came back and says what to do next; it never waits.
//
//   Login(typed) -> /Check -> (upgrade box) -> (work-disk box) -> /Image -> confirmation
//   -> /login -> equipment check (unless Testing) -> input lock, status window
//   -> [UDP broadcast: ticks until 5 s pass without a block] -> /TestFile (HTTP) or RETR (FTP)
//   -> decrypt (worker) -> [not decrypted: /TestFile once more, decrypt again] -> unpack
//   (worker) -> StartPoll.
//
// Events: TickEvent (the broadcast's quiet window, the system-test login retry; forwarded to
// the start poll), TransferDone and TransferProgress (its requests and the download),
// WindowAnswered (boxes it waits for, confirmation, equipment check), JobDone (decrypt,
// unpack). The start poll it owns and begins takes its own events (route FlowId::kStartPoll
// to Poll()).
// Commands: SetLoginEnabled, SetExamNumberField, ShowBox, SetLocalClock, ConfirmExamNumber,
// RunEquipmentCheck, EngageInputLock, ReleaseInputLock, SetStateNumber, ShowStatusWindow,
// SetStatusText, ShowTransferProgress, HideStatusWindow, StartTransfer, RunJob, LogLine, and
// the start poll's.
//
// The flow keeps the login's data in the session (settings, folders, names, the item table)
// and the listeners' values in BoothShared; everything shown, asked, sent or run goes out as
// a command.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"
#include "lumora/booth/start_poll.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kBroadcastQuietWindow{5000};
inline constexpr std::chrono::milliseconds kAutoLoginRetry{1000};

enum class LoginPhase {
  kIdle,            // no login running (also after a stop), or a step before the broadcast
  kAwaitBroadcast,  // waiting for a quiet window of the UDP test broadcast
  kPollingStart,    // test ready, /Start polled
};

class LoginFlow {
 public:
  explicit LoginFlow(BoothSession& session);
  ~LoginFlow();

  // Login button or Enter with the typed number, at `now`.
  FlowCommands Login(std::string_view typed_number, BoothClock::TimePoint now);
  // System-test automatic login at `now`: /FreeUser, and the number it names typed and
  // logged in.
  FlowCommands AutoLogin(BoothClock::TimePoint now);
  // A system-test station back at idle: a /FreeUser attempt 1 s after `from` and again 1 s
  // after each attempt that brought no login.
  void RetryAutoLogin(BoothClock::TimePoint from);
  FlowCommands On(const FlowEvent& event);
  LoginPhase Phase() const;
  // Back to idle (program closed or reset by the server); late answers are ignored.
  void Cancel();
  StartPoll& Poll() { return poll_; }

 private:
  enum class Step {
    kIdle,
    kCheck,
    kUpgradeBox,
    kWorkDiskBox,
    kImage,
    kConfirm,
    kLogin,
    kEquipmentCheck,
    kAwaitBroadcast,
    kDownload,     // the first download, HTTP
    kFtpDownload,  // the first download, FTP
    kDecrypt,
    kRedownload,  // HTTP again after a failed decryption
    kDecryptAgain,
    kUnpack,
    kStopBox,  // a stop's box: the clean-ups after it wait for the candidate's OK
  };
  struct DecryptJob;
  struct UnpackJob;

  // The latest time the flow was told (a tick, a login): the time of what happens between
  // ticks.
  BoothClock::TimePoint Now() const { return std::max(last_tick_, login_time_); }
  Ticket Await(Step step);
  bool Awaited(const Ticket& ticket) const;
  FlowCommands OnTick(BoothClock::TimePoint now);
  FlowCommands OnFreeUser(const HttpReply& reply);
  // One step's answer, with a failure the step throws turned into the stop of its stage.
  FlowCommands Continue(const FlowEvent& event);
  void Handle(const FlowEvent& event, FlowCommands& out);

  void AfterCheck(const HttpReply& reply, FlowCommands& out);
  void ChooseWorkDisk(FlowCommands& out);
  void PrepareFolders(FlowCommands& out);
  void AfterImage(const HttpReply& reply, FlowCommands& out);
  void AfterLogin(const HttpReply& reply, FlowCommands& out);
  void Lock(FlowCommands& out);
  void Download(FlowCommands& out);
  void DownloadOnce(bool force_http, FlowCommands& out);
  void AfterDownload(const HttpReply& reply, FlowCommands& out);
  void Decrypt(FlowCommands& out);
  void RunDecryptJob(FlowCommands& out);
  void AfterDecrypt(FlowCommands& out);
  void Unpack(FlowCommands& out);
  void AfterUnpack(FlowCommands& out);
  // Unpacks the decrypted archive into the temp folder and checks that the item table and
  // every media file it names arrived. Runs on the worker: it touches only the temp folder,
  // the archive and `job`.
  static void UnpackTest(const DriveMap& drives, const std::string& temp_folder,
                         const std::filesystem::path& temp, const std::filesystem::path& archive,
                         const std::filesystem::path& table, UnpackJob& job);

  // The box text of a failure caught in the flow (its cause also goes to the debug log).
  std::string FailureText(const std::exception& error, FlowCommands& out);
  // The common ending of a stop: message, then (once the box is closed) the listed clean-ups.
  void Stop(std::string_view message, bool clear_number, bool enable_login, bool release_lock,
            bool hide_status, FlowCommands& out);
  void Error(std::string_view text, FlowCommands& out, std::optional<Ticket> answer = {});
  // The error box, and `then` once the candidate has closed it.
  void ErrorThen(std::string_view text, FlowCommands then, FlowCommands& out);
  void LogRequestFailure(std::string_view path, FlowCommands& out);
  std::filesystem::path PackagePath() const;

  BoothSession& s_;
  StartPoll poll_;
  Step step_ = Step::kIdle;
  int ticket_step_ = 0;       // the step number of the one ticket answered now
  bool downloading_ = false;  // past the lock: a failure no longer enables the login
  BoothClock::TimePoint last_tick_{};
  BoothClock::TimePoint login_time_{};
  BoothClock::TimePoint window_start_{};
  std::string typed_;
  FlowCommands after_box_;         // kStopBox: what follows the box
  std::string number_;             // the number the steps under way are for
  std::string work_disk_setting_;  // /Check's WorkDisk, until the folders are made
  std::string dkey_;
  std::shared_ptr<DecryptJob> decrypt_;
  std::shared_ptr<UnpackJob> unpack_;
  std::optional<Ticket> unpack_ticket_;  // clears the unpacking mark even after a Cancel
  // The system-test login: the attempt under way and the next one's due time.
  std::optional<Ticket> free_user_;
  int free_user_step_ = 0;
  bool retrying_ = false;
  BoothClock::TimePoint attempt_time_{};
  std::optional<BoothClock::TimePoint> retry_due_;
};

// "year-month-weekday-day-hour-minute-second" (the server's time text) as local time.
bool ParseServerTime(std::string_view text, std::tm& local);

}  // namespace lumora::booth
