#pragma once
// The vocabulary of the booth's flows. Every flow (login and download, the start poll, the
// item sequencer, packaging and upload, the listener's commands, the equipment check's logic)
// is a state machine without Qt: it takes an Event and returns Commands. One executor in
// BoothCore carries the commands out through BoothWindows, BoothPlatform, the transfer thread
// and the exam display, and turns what comes back (a reply, a box closed, the countdown over,
// a job done) into the next Event for the flow that asked. No flow waits for anything: a box,
// a question, the countdown, a transfer and the exam display all answer later, as events.
//
// A flow marks what it waits for with a Ticket; the executor hands the ticket back unchanged
// with the answer, so the flow knows which of its steps the answer belongs to. A flow that
// has moved on (cancelled, reset) ignores answers to tickets it no longer waits for.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumora/booth/answer_list.h"
#include "lumora/booth/booth_errc.h"
#include "lumora/booth/booth_shared.h"
#include "lumora/booth/booth_ui.h"
#include "lumora/booth/transfer.h"
#include "lumora/common/result.h"

namespace lumora::booth {

// The flow an answer goes back to.
enum class FlowId {
  kCore,       // the core's own steps (shutdown, replay offer, idle reset)
  kLogin,      // login, check, equipment check, lock, download, unpack
  kStartPoll,  // /Wait, /Start polling, /Work, the countdown
  kExam,       // the item sequencer and the exam display
  kPack,       // packaging, checks, stagger, upload, announce
  kListener,   // the UDP and TCP listeners' commands
  kCheck,      // the equipment check's logic
  kSave,       // answers saved on the console as they are made
  kRestore,    // a continued candidate's saved answers fetched back
};

struct Ticket {
  FlowId flow = FlowId::kCore;
  int step = 0;  // the flow's own number for what it waits for
  friend bool operator==(const Ticket&, const Ticket&) = default;
};

// ---------------------------------------------------------------------------------------
// Events.

// The flows' clock: every flow compares against `now` and keeps its own due times.
struct TickEvent {
  BoothClock::TimePoint now;
};

// A transfer started by StartTransfer finished (ok or not).
struct TransferDone {
  Ticket ticket;
  HttpReply reply;
};

// Bytes moved so far by a running transfer; `total` is 0 while the size is unknown.
struct TransferProgress {
  Ticket ticket;
  std::int64_t bytes = 0;
  std::int64_t total = 0;
};

// A window that was waiting for the candidate (box, question, confirmation, equipment check,
// countdown, no-sound hint) closed. `accepted`: OK / Yes / the countdown ran out; false for
// No, Cancel, and a window closed by CancelWindows.
struct WindowAnswered {
  Ticket ticket;
  bool accepted = false;
};

// Work handed to the worker by RunJob finished.
struct JobDone {
  Ticket ticket;
  Status<BoothErrc> outcome;
};

// The exam display closed: the walk ended, or the program is closing.
struct ExamEnded {
  Ticket ticket;
  std::vector<std::string> recorded_files;
};

// The listeners took a command from the console (exit, reset) or left a line for the debug
// log in the shared state: the core looks at once instead of at its next tick.
struct ListenerPosted {
  Ticket ticket{FlowId::kCore};
};

// The exam display's reports while it runs, to the core (ticket flow kExam): a recording
// item that ended (its answer complete in the temp folder), the answers of an HTML page as
// the page was submitted, and a recording the recorder could not make (`code` the
// recorder's, below 0), already shown to the candidate. The display writes no file and sends
// no request for any of them.
struct AnswerRecorded {
  Ticket ticket{FlowId::kExam};
  std::string file;  // FilePath of the item table
};
struct PageAnswersSubmitted {
  Ticket ticket{FlowId::kExam};
  PageAnswers page;
};
struct RecordingFailed {
  Ticket ticket{FlowId::kExam};
  std::string file;  // FilePath of the item table
  int code = 0;
};

// The candidate's verdict in the no-sound hint on the recordings it listed: the console gets
// it as a record-fail report (`checkstr` the items, `checkrst` the verdict).
struct NoSoundHintReport {
  Ticket ticket{FlowId::kExam};
  std::string checkstr, checkrst;
};

using FlowEvent =
    std::variant<TickEvent, TransferDone, TransferProgress, WindowAnswered, JobDone, ExamEnded,
                 AnswerRecorded, PageAnswersSubmitted, RecordingFailed, NoSoundHintReport,
                 ListenerPosted>;

// ---------------------------------------------------------------------------------------
// Commands. Each is carried out at once and returns nothing; where an answer comes later the
// command names the ticket it comes back with.

// The station's state number and the texts of the status records (read by the listener from
// the shared snapshot, so the status replies follow at once).
struct SetStateNumber {
  std::string state;  // "0".."6"
};
struct SetStatusTexts {
  StatusTexts texts;
};

// One line for the debug log (errors of the log are swallowed by the executor).
struct LogLine {
  std::string text;
};

// A box on top of every booth window. Without a ticket nobody waits for it; with one the
// answer comes back as WindowAnswered (a box with only OK always answers accepted).
enum class BoxButtons { kOk, kYesNo };
struct ShowBox {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kInformation;
  BoxButtons buttons = BoxButtons::kOk;
  std::optional<Ticket> answer;
};

// Login window.
struct SetLoginEnabled {
  bool enabled = true;
};
struct SetExamNumberField {
  std::string text;
};
struct HideCheckLabel {};

// Windows the candidate answers: the answer comes back as WindowAnswered with the ticket.
struct ConfirmExamNumber {
  Ticket ticket;
  std::string exam_number, name, photo;
  std::string prefill;  // system-test mode: the window confirms itself after a second
};
struct RunEquipmentCheck {
  Ticket ticket;
  std::string temp_folder;
};
// Shows seconds - 1 down to 0 and closes itself (accepted), or is cancelled.
struct RunCountdown {
  Ticket ticket;
  int seconds = 0;
};
struct ShowNoSoundHint {
  std::optional<Ticket> ticket;
  std::vector<std::string> problems;
};

// The status window.
struct ShowStatusWindow {
  std::string exam_number, name;
};
struct SetStatusText {
  std::string text;
};
// The progress of the running download or upload; total 0 while the size is unknown.
struct ShowTransferProgress {
  std::int64_t bytes = 0;
  std::int64_t total = 0;
};
struct RaiseStatusWindow {};
struct HideStatusWindow {};

// The end window.
struct ShowEndWindow {};
struct SetEndHint {
  std::string text;
};
struct CloseEndWindow {};
struct AnnounceUploaded {};

// Ends every booth window that waits for the candidate (their tickets answer not accepted),
// and the exam display.
struct CancelWindows {};
// Closes the login window, which ends the program.
struct CloseProgram {};
// The station's exam number cleared: no later step acts for the candidate.
struct ClearExamNumber {};
// The candidate's exam is over (uploaded and announced): the booth idle for the next one.
struct ResetToIdle {};

// The machine.
struct EngageInputLock {};
struct ReleaseInputLock {};  // nothing when the lock is not on
struct SetLocalClock {
  std::tm local{};
};

// A request to the server, run on the transfer thread; the reply comes back as TransferDone,
// progress as TransferProgress. Requests of one station run one after the other, in the order
// they were started.
struct TransferRequest {
  enum class Kind { kGet, kPostFile, kFtpRetrieve, kFtpStore };
  Kind kind = Kind::kGet;
  std::string command;  // "/Check" and so on (HTTP)
  QueryList query;      // HTTP
  // kGet: the reply body goes into this file when set; kPostFile, kFtpStore: the file sent;
  // kFtpRetrieve: the local file (a partial one is resumed).
  std::optional<std::filesystem::path> file;
  std::uint16_t ftp_port = 21;
  std::string remote_folder;  // kFtpStore
  std::string remote_name;    // kFtpRetrieve, kFtpStore
};
struct StartTransfer {
  Ticket ticket;
  TransferRequest request;
};

// Disk or processor work too long for the window thread (decrypting and unpacking the test,
// packing and checking the answers), run on the worker; JobDone comes back with the ticket.
// The work must touch only what it owns or captured by value: the flow does not look at the
// results before JobDone arrives.
struct RunJob {
  Ticket ticket;
  std::function<Status<BoothErrc>()> work;
};

// The exam display: walks the item table (in replay mode only the recordings) and answers
// with ExamEnded.
struct StartExamDisplay {
  Ticket ticket;
  bool replay = false;
};

using FlowCommand =
    std::variant<SetStateNumber, SetStatusTexts, LogLine, ShowBox, SetLoginEnabled,
                 SetExamNumberField, HideCheckLabel, ConfirmExamNumber, RunEquipmentCheck,
                 RunCountdown, ShowNoSoundHint, ShowStatusWindow, SetStatusText,
                 ShowTransferProgress, RaiseStatusWindow, HideStatusWindow, ShowEndWindow,
                 SetEndHint, CloseEndWindow, AnnounceUploaded, CancelWindows, CloseProgram,
                 ClearExamNumber, ResetToIdle, EngageInputLock, ReleaseInputLock, SetLocalClock,
                 StartTransfer, RunJob, StartExamDisplay>;
using FlowCommands = std::vector<FlowCommand>;

}  // namespace lumora::booth
