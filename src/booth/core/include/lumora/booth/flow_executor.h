#pragma once
// The one executor of the booth's flows. A flow returns FlowCommands; the executor carries
// them out in order through the booth's windows, the machine, the transfer thread, the worker
// and the exam display, and hands what comes back (a reply, a box closed, a job done, the
// exam over) as a FlowEvent to the flow its ticket names. Ticks go to every flow.
//
// Threading: flows run on the window thread only, inside Execute/Deliver/DeliverPosted. The
// transfer thread and the worker (and the listeners) never call a flow: they Post() their
// events, which the window thread delivers at its next DeliverPosted() (the wake-up callback
// asks for one at once). Answers produced while a flow's commands are being carried out wait
// in a queue until those commands are done, so no flow is ever entered twice.
//
// The room, for the next engineer (the vocabulary is flow.h):
//
//   Flow (FlowId)            Entry points               Events it takes
//   core steps (kCore)       CoreSteps::StartExam,      TickEvent, ListenerPosted,
//     core_steps.h           Control (control timer)    WindowAnswered (reset box, replay
//                                                       offer), ExamEnded (exam, replay)
//   login (kLogin)           Login, AutoLogin           TransferDone/Progress (/Check,
//   start poll (kStartPoll)    login_flow.h             /Image, /login, /TestFile, FTP),
//                                                       WindowAnswered (confirmation,
//                                                       equipment check, countdown), JobDone
//                                                       (decrypt, unpack), TickEvent
//   exam (kExam)             item_sequencer.h,          ExamEnded, AnswerRecorded,
//                            exam_answers.h             PageAnswersSubmitted,
//                                                       RecordingFailed, NoSoundHintReport
//   packing (kPack)          packager.h                 JobDone (pack, check), TransferDone
//                                                       (/Upload, POST or STOR, /UploadOver,
//                                                       /Over), WindowAnswered (retry,
//                                                       no-sound hint), TickEvent (stagger)
//   saving (kSave),          answer_saver.h,            JobDone, TransferDone
//   restore (kRestore)       answer_restore.h
//   listeners (kListener)    command_handler.h          (on the listener threads; they post
//                                                       ListenerPosted to the core)
//   equipment check (kCheck) the check's window         WindowAnswered
//
// Commands, by what carries them out:
//   the shared snapshot:   SetStateNumber, SetStatusTexts (the status replies read it at once)
//   the debug log:         LogLine
//   boxes and windows the candidate answers (answer: WindowAnswered with the ticket):
//                          ShowBox (OK, Yes/No), ConfirmExamNumber, RunEquipmentCheck,
//                          RunCountdown, ShowNoSoundHint
//   the login window:      SetLoginEnabled, SetExamNumberField, HideCheckLabel
//   the status window:     ShowStatusWindow, SetStatusText, ShowTransferProgress,
//                          RaiseStatusWindow, HideStatusWindow
//   the end window:        ShowEndWindow, SetEndHint, CloseEndWindow, AnnounceUploaded
//   every window:          CancelWindows, CloseProgram
//   the machine:           EngageInputLock, ReleaseInputLock, SetLocalClock
//   the transfer thread:   StartTransfer (TransferProgress while it runs, TransferDone)
//   the worker:            RunJob (JobDone)
//   the exam display:      StartExamDisplay (ExamEnded)
//
// A new flow: give it a FlowId, Route() its handler in BoothCore's constructor, Execute() the
// commands of its entry points, and number its own steps in its tickets. A new command or
// event: its struct and its place in the variant of flow.h, and here its line in Carry().
// Tests run transfers and jobs inline (WorkThreads::kInline): a flow's answers then arrive
// before Execute returns, so a table of (event, expected commands) needs no waiting.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"
#include "lumora/booth/task_thread.h"

namespace lumora::booth {

// How often at most a running transfer reports its progress.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

// What a flow does with an event routed to it.
using FlowHandler = std::function<FlowCommands(const FlowEvent& event)>;

// The request of `request` on `transfer` (no exception leaves it: one becomes a failed reply).
HttpReply RunTransferRequest(Transfer& transfer, const TransferRequest& request);

class FlowExecutor {
 public:
  explicit FlowExecutor(BoothSession& session);
  // Stop().
  ~FlowExecutor();
  FlowExecutor(const FlowExecutor&) = delete;
  FlowExecutor& operator=(const FlowExecutor&) = delete;

  // The flow that takes the events whose ticket names `flow`, and every tick. One handler
  // per flow; a later one replaces the earlier.
  void Route(FlowId flow, FlowHandler handler);

  // Window thread. Carries out `commands` in order, then delivers the answers they gave, and
  // the commands of those, until nothing is left.
  void Execute(FlowCommands commands);
  // Window thread. Hands `event` to its flow (a tick to every flow) and carries out what it
  // returns.
  void Deliver(FlowEvent event);
  // Any thread. Queues `event` for the window thread and calls the wake-up.
  void Post(FlowEvent event);
  // Window thread. Delivers what was posted.
  void DeliverPosted();
  // Called (from the posting thread) after each Post: the window thread should call
  // DeliverPosted() soon. Set before any transfer or job starts.
  void SetWakeUp(std::function<void()> wake_up);
  // Called as each exam display opens, before it shows (the core's ExamAnswers takes the
  // exam's number and folders then).
  void OnExamOpening(std::function<void()> opening) { exam_opening_ = std::move(opening); }

  // What ResetToIdle does: the core's own reset.
  void OnResetToIdle(std::function<void()> reset) { reset_to_idle_ = std::move(reset); }

  // Program close: running transfers are aborted, the transfer thread and the worker end,
  // and nothing posted afterwards is delivered.
  void Stop();

 private:
  void Carry(FlowCommand& command);
  void Drain();
  void DrainDue();
  // The answer of a window, delivered to the flow of `ticket` while the executor lives.
  WindowAnswer AnswerTo(Ticket ticket);
  void Dispatch(const FlowEvent& event);
  void StartTransfer(const booth::StartTransfer& start);
  void StartJob(booth::RunJob& job);
  void StartExam(const StartExamDisplay& start);

  BoothSession& s_;
  std::map<FlowId, FlowHandler> routes_;
  std::deque<FlowEvent> due_;  // window thread only
  bool draining_ = false;
  std::function<void()> reset_to_idle_;
  // Windows and the exam display answer through callbacks that may outlive the executor.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::function<void()> exam_opening_;

  std::mutex posted_mutex_;
  std::vector<FlowEvent> posted_;  // guarded by posted_mutex_
  std::function<void()> wake_up_;  // guarded by posted_mutex_
  std::atomic<bool> stopped_{false};
  // Null when the session runs transfers and jobs on the window thread.
  std::unique_ptr<TaskThread> transfers_;
  std::unique_ptr<TaskThread> jobs_;
};

}  // namespace lumora::booth
