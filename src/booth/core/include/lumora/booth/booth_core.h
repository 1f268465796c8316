#pragma once
// The booth's core: the login window's timers and flows without the window. The Qt layer (or
// a test) calls Login(), the two ticks from short periodic timers, and Close(); the listener
// service feeds datagrams and control records into Handler() on its own threads and answers
// the status polls itself from the shared snapshot.

#include <functional>
#include <memory>
#include <random>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/command_handler.h"
#include "lumora/booth/core_steps.h"
#include "lumora/booth/exam_answers.h"
#include "lumora/booth/flow_executor.h"
#include "lumora/booth/login_flow.h"
#include "lumora/booth/packager.h"

namespace lumora::booth {

class BoothCore {
 public:
  // `local_address`: the --bind address, or the LocalIP lookup (may be empty).
  BoothCore(const BoothOptions& options, BoothServices services, std::string local_address,
            std::string version);
  ~BoothCore();

  // Login window creation and show: start values, then one system-test login attempt.
  void Start();
  void Login(std::string_view typed_number) {
    Execute(login_.Login(typed_number, session_.services.clock.Now()));
  }
  // The server's exit and reset (the shutdown timer) and the listeners' notices for the debug
  // log. Never blocks for long, so it runs from a timer of its own that keeps firing while
  // the flows below wait in a window (countdown, exam display, questions).
  void OnControlTick();
  // The flows: the system-test login retry, the start poll and the exam it starts, the
  // packaging and its upload stagger. May run a whole exam inside one call.
  void OnFlowTick();
  // Both, for a caller with one timer.
  void OnTick() {
    OnControlTick();
    OnFlowTick();
  }
  // Program close: reset to idle.
  void Close();
  // Reset to idle (after an exam and at close).
  void ResetToIdle();

  // The executor of the flows (flow_executor.h). A flow registers the handler of its events
  // with Route; the commands of its entry points (Login, a box answered...) go to Execute.
  // Window thread only, except Post.
  void Route(FlowId flow, FlowHandler handler) { executor_.Route(flow, std::move(handler)); }
  void Execute(FlowCommands commands) { executor_.Execute(std::move(commands)); }
  void Deliver(FlowEvent event) { executor_.Deliver(std::move(event)); }
  // Any thread: the event waits for the window thread's next DeliverPosted (or tick).
  void Post(FlowEvent event) { executor_.Post(std::move(event)); }
  void DeliverPosted() { executor_.DeliverPosted(); }
  // Asks the window thread for a DeliverPosted soon; called on the posting thread.
  void SetWakeUp(std::function<void()> wake_up) { executor_.SetWakeUp(std::move(wake_up)); }

  // The status-reply delay (1 to 100 ms, drawn at start) the listener waits before it
  // answers a "Query".
  std::chrono::milliseconds StatusDelay() const { return status_delay_; }

  CommandHandler& Handler() { return handler_; }
  BoothShared& Shared() { return shared_; }
  BroadcastReceiver& Receiver() { return receiver_; }
  BoothSession& Session() { return session_; }
  LoginFlow& Flow() { return login_; }
  Packager& Pack() { return packager_; }
  // Where the exam display's reports go (AnswerRecorded, PageAnswersSubmitted,
  // RecordingFailed, NoSoundHintReport): kept by ExamAnswers, the commands it gives carried out.
  void Report(const FlowEvent& report) { executor_.Execute(answers_.On(report)); }
  ExamAnswers& Answers() { return answers_; }

  // The exam and its replay are over: the answers are packed and uploaded (the core's steps
  // call it; the packing bench too).
  void StartPacking();

 private:
  void KeepUnfinishedAnswers();
  // What the packaging reads of the session when it begins.
  PackingInput PackingInputNow() const;

  BoothShared shared_;
  BroadcastReceiver receiver_;
  BoothSession session_;
  FlowExecutor executor_;
  CommandHandler handler_;
  LoginFlow login_;
  Packager packager_;
  ExamAnswers answers_;
  CoreSteps steps_;
  std::chrono::milliseconds status_delay_{1};
  bool closed_ = false;
};

}  // namespace lumora::booth
