/*
 * Carries out the commands that flows return and brings the results back to them as events. Carry
 * calls the windows, the platform, the session or a work thread; answers join due_, and Dispatch
 * hands each one to the flow named in its ticket, whose new commands are carried out in turn. Work
 * threads never touch due_: they use Post, which fills posted_ under a lock, and DeliverPosted
 * moves those events over. draining_ keeps a single drain running, so handlers are not entered
 * again from inside a window's own loop.
 */
#include "lumora/booth/flow_executor.h"

#include <exception>
#include <optional>
#include <type_traits>

namespace lumora::booth {

namespace {

// Joins several lambdas into one visitor. std::visit needs a match for every alternative, so a new
// command type does not compile until Carry handles it.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The ticket an answer carries; none for a tick, which goes to every flow.
std::optional<Ticket> TicketOf(const FlowEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<Ticket> {
        // Decided at compile time, because TickEvent need not have a ticket member while every
        // other event type must.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, TickEvent>) {
          return std::nullopt;
        } else {
          return e.ticket;
        }
      },
      event);
}

HttpReply MissingFile() {
  HttpReply reply;
  reply.outcome = Fail(BoothErrc::kBadRequest, "no local file named for the transfer");
  return reply;
}

// The drain's flag, lowered again however the drain ends.
class DrainGuard {
 public:
  explicit DrainGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~DrainGuard() { flag_ = false; }
  // A copy would lower the flag in its own destructor while the drain is still running.
  DrainGuard(const DrainGuard&) = delete;
  DrainGuard& operator=(const DrainGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Runs one transfer to its end on the calling thread. Exceptions become a failed reply, so the
// caller has an outcome to deliver either way. Only kGet may come without a file; the other kinds
// answer kBadRequest before touching the transfer.
HttpReply RunTransferRequest(Transfer& transfer, const TransferRequest& request) {
  using Kind = TransferRequest::Kind;
  try {
    switch (request.kind) {
      case Kind::kGet:
        return transfer.Get(request.command, request.query,
                            request.file ? &*request.file : nullptr);
      case Kind::kPostFile:
        if (!request.file) return MissingFile();
        return transfer.PostFile(request.command, request.query, *request.file);
      case Kind::kFtpRetrieve:
        if (!request.file) return MissingFile();
        return transfer.FtpRetrieve(request.ftp_port, request.remote_name, *request.file);
      case Kind::kFtpStore:
        if (!request.file) return MissingFile();
        return transfer.FtpStore(request.ftp_port, request.remote_folder, request.remote_name,
                                 *request.file);
    }
  } catch (const std::exception& error) {
    HttpReply reply;
    reply.outcome = Fail(BoothErrc::kTransferFailed, error.what());
    return reply;
  }
  // Reached only when kind holds a value outside the cases above.
  HttpReply reply;
  reply.outcome = Fail(BoothErrc::kBadRequest, "unknown transfer kind");
  return reply;
}

FlowExecutor::FlowExecutor(BoothSession& session) : s_(session) {
  // Two threads, so a long job does not hold up a transfer. Without them both pointers stay null,
  // and StartTransfer and StartJob do the work inside the call.
  if (s_.services.work_threads == WorkThreads::kBackground) {
    transfers_ = std::make_unique<TaskThread>();
    jobs_ = std::make_unique<TaskThread>();
  }
}

FlowExecutor::~FlowExecutor() { Stop(); }

void FlowExecutor::Route(FlowId flow, FlowHandler handler) { routes_[flow] = std::move(handler); }

void FlowExecutor::Stop() {
  // Raised first, so a running transfer sees it in its progress callback and Post drops late
  // events. The lock is taken only after both threads have been stopped, since a task that is just
  // ending may need it in Post.
  stopped_ = true;
  if (transfers_) transfers_->Stop();
  if (jobs_) jobs_->Stop();
  std::lock_guard lock(posted_mutex_);
  posted_.clear();
}

void FlowExecutor::SetWakeUp(std::function<void()> wake_up) {
  std::lock_guard lock(posted_mutex_);
  wake_up_ = std::move(wake_up);
}

// The way in for work threads. wake_up is copied under the lock but called after it is released,
// so a callback that goes straight to DeliverPosted does not wait for a lock its own thread holds.
void FlowExecutor::Post(FlowEvent event) {
  std::function<void()> wake_up;
  {
    std::lock_guard lock(posted_mutex_);
    if (stopped_) return;
    posted_.push_back(std::move(event));
    wake_up = wake_up_;
  }
  if (wake_up) wake_up();
}

// Must run on the thread that calls Execute and Deliver, because due_ and draining_ have no lock.
// The swap keeps the lock short, and events posted during the drain wait for the next call.
void FlowExecutor::DeliverPosted() {
  std::vector<FlowEvent> posted;
  {
    std::lock_guard lock(posted_mutex_);
    posted.swap(posted_);
  }
  if (posted.empty() || stopped_) return;
  for (FlowEvent& event : posted) due_.push_back(std::move(event));
  Drain();
}

void FlowExecutor::Execute(FlowCommands commands) {
  if (draining_) {
    // Called from inside a window's own loop while commands are being carried out: these
    // run now, their answers wait for the drain already running.
    for (FlowCommand& command : commands) Carry(command);
    return;
  }
  // The flag is up while the commands run, so an answer given at once is only queued; DrainDue
  // delivers it after the last command.
  DrainGuard guard(draining_);
  for (FlowCommand& command : commands) Carry(command);
  DrainDue();
}

void FlowExecutor::Deliver(FlowEvent event) {
  due_.push_back(std::move(event));
  Drain();
}

void FlowExecutor::Drain() {
  // An answer that comes while commands are being carried out (a window that answers at
  // once, a timer in a window's own loop) waits in the queue for the drain already running.
  if (draining_) return;
  DrainGuard guard(draining_);
  DrainDue();
}

void FlowExecutor::DrainDue() {
  // stopped_ is read again on each round, because a handler may stop the executor; whatever is
  // still queued then stays undelivered.
  while (!due_.empty() && !stopped_) {
    const FlowEvent event = std::move(due_.front());
    due_.pop_front();
    Dispatch(event);
  }
}

WindowAnswer FlowExecutor::AnswerTo(Ticket ticket) {
  return [this, life = std::weak_ptr<int>(life_), ticket](bool accepted) {
    // life is tested first: once it has expired the executor is gone, and stopped_ could not be
    // read any more.
    if (life.expired() || stopped_) return;
    Deliver(WindowAnswered{ticket, accepted});
  };
}

void FlowExecutor::Dispatch(const FlowEvent& event) {
  const std::optional<Ticket> ticket = TicketOf(event);
  if (!ticket) {
    // Every flow sees the tick; the map is copied since a flow's commands may route anew.
    std::vector<FlowId> flows;
    for (const auto& [flow, handler] : routes_) flows.push_back(flow);
    for (FlowId flow : flows) {
      const auto it = routes_.find(flow);
      // An earlier flow's commands may have removed this route during the same tick. A flow added
      // meanwhile is not in the copied list and first sees the next tick.
      if (it == routes_.end()) continue;
      FlowCommands commands = it->second(event);
      for (FlowCommand& command : commands) Carry(command);
    }
    return;
  }
  const auto it = routes_.find(ticket->flow);
  // An answer for a flow nobody runs any more is dropped.
  if (it == routes_.end()) return;
  // The handler has returned before its commands run, so a command that changes the routes does
  // not replace a handler still at work.
  FlowCommands commands = it->second(event);
  for (FlowCommand& command : commands) Carry(command);
}

void FlowExecutor::StartTransfer(const booth::StartTransfer& start) {
  CurlTransferConfig config = s_.TransferConfig();
  TransferFactory make_transfer = s_.services.make_transfer;
  if (!transfers_) {
    const std::unique_ptr<Transfer> transfer = make_transfer(config);
    // Queued, not dispatched, so the flow gets its answer after the current commands, in the same
    // order of events as with a thread.
    due_.push_back(TransferDone{start.ticket, RunTransferRequest(*transfer, start.request)});
    return;
  }
  const Ticket ticket = start.ticket;
  // Reports progress at most once per kProgressInterval, except that the end is reported at once.
  // With a total of 1000, a first report of 0 is posted because last_bytes starts at -1; 400
  // shortly after is skipped, 1000 is posted, and a repeated 1000 is not. A total of 0 never
  // counts as finished.
  config.progress = [this, ticket, last = std::optional<BoothClock::TimePoint>{},
                     last_bytes = std::int64_t{-1}](std::int64_t bytes,
                                                    std::int64_t total) mutable {
    if (stopped_) return false;
    const auto now = std::chrono::steady_clock::now();
    const bool moved = bytes != last_bytes;
    const bool finished = total > 0 && bytes >= total;
    if (moved && (finished || !last || now - *last >= kProgressInterval)) {
      last = now;
      last_bytes = bytes;
      Post(TransferProgress{ticket, bytes, total});
    }
    return true;
  };
  // The task holds its own copies of the request and config and does not read the session from the
  // work thread. A factory that throws is caught as well, so TransferDone is posted in either
  // case.
  transfers_->Push([this, ticket, request = start.request, config = std::move(config),
                    make_transfer = std::move(make_transfer)] {
    HttpReply reply;
    try {
      const std::unique_ptr<Transfer> transfer = make_transfer(config);
      reply = RunTransferRequest(*transfer, request);
    } catch (const std::exception& error) {
      reply.outcome = Fail(BoothErrc::kTransferFailed, error.what());
    }
    Post(TransferDone{ticket, std::move(reply)});
  });
}

void FlowExecutor::StartJob(booth::RunJob& job) {
  // The work is moved out of the command, which is why Carry takes commands by non-const
  // reference, and why a command can be carried out only once. Empty work and exceptions both turn
  // into a failed status, so JobDone follows on either path.
  auto run = [work = std::move(job.work)]() -> Status<BoothErrc> {
    if (!work) return Fail(BoothErrc::kBadRequest, "no work given");
    try {
      return work();
    } catch (const std::exception& error) {
      return Fail(BoothErrc::kWriteFailed, error.what());
    }
  };
  if (!jobs_) {
    due_.push_back(JobDone{job.ticket, run()});
    return;
  }
  jobs_->Push([this, ticket = job.ticket, run = std::move(run)] { Post(JobDone{ticket, run()}); });
}

void FlowExecutor::StartExam(const StartExamDisplay& start) {
  s_.replay_mode = start.replay;
  if (exam_opening_) exam_opening_();
  // Set before the call, because an outcome arriving inside StartExam clears it again; setting it
  // afterwards would leave the display marked as existing.
  s_.shared.SetDisplayExists(true);
  s_.services.exam.StartExam(
      s_.items, s_.answers, s_.Local(s_.folders.TempFolder()),
      [this, life = std::weak_ptr<int>(life_), ticket = start.ticket](ExamOutcome outcome) {
        if (life.expired()) return;
        // Cleared even after Stop, while the event itself is then dropped.
        s_.shared.SetDisplayExists(false);
        if (stopped_) return;
        Deliver(ExamEnded{ticket, std::move(outcome.recorded_files)});
      });
}

// Window calls that return their answer directly put it in due_ and do not call the flow, so the
// remaining commands of the list run before the flow reacts. Events that arrive while such a
// window is open are queued ahead of its answer.
void FlowExecutor::Carry(FlowCommand& command) {
  BoothWindows& windows = s_.services.windows;
  BoothPlatform& platform = s_.services.platform;
  std::visit(
      Overloaded{
          [&](const SetStateNumber& c) { s_.shared.SetState(c.state); },
          [&](const SetStatusTexts& c) { s_.shared.SetTexts(c.texts); },
          [&](const LogLine& c) { s_.Log(c.text); },
          [&](const ShowBox& c) {
            // A box without an answer ticket gets a callback that does nothing, so no flow hears
            // of the click.
            windows.OpenBox(c.text, c.caption, c.icon, c.buttons == BoxButtons::kYesNo,
                            c.answer ? AnswerTo(*c.answer) : WindowAnswer([](bool) {}));
          },
          [&](const SetLoginEnabled& c) { windows.SetLoginEnabled(c.enabled); },
          [&](const SetExamNumberField& c) { windows.SetExamNumberField(c.text); },
          [&](const HideCheckLabel&) { windows.HideCheckLabel(); },
          [&](const ConfirmExamNumber& c) {
            const bool accepted =
                windows.ConfirmExamNumber(c.exam_number, c.name, c.photo, c.prefill);
            due_.push_back(WindowAnswered{c.ticket, accepted});
          },
          [&](const RunEquipmentCheck& c) {
            const bool accepted = windows.RunEquipmentCheck(c.temp_folder);
            due_.push_back(WindowAnswered{c.ticket, accepted});
          },
          [&](const RunCountdown& c) {
            windows.RunCountdown(c.seconds);
            due_.push_back(WindowAnswered{c.ticket, true});
          },
          [&](const ShowNoSoundHint& c) {
            windows.ShowNoSoundHint(c.problems);
            if (c.ticket) due_.push_back(WindowAnswered{*c.ticket, true});
          },
          [&](const ShowStatusWindow& c) { windows.ShowStatus(c.exam_number, c.name); },
          [&](const SetStatusText& c) { windows.SetStatusText(c.text); },
          [&](const ShowTransferProgress& c) { windows.ShowTransferProgress(c.bytes, c.total); },
          [&](const RaiseStatusWindow&) { windows.RaiseStatus(); },
          [&](const HideStatusWindow&) { windows.HideStatus(); },
          [&](const ShowEndWindow&) { windows.ShowEndWindow(); },
          [&](const SetEndHint& c) { windows.SetEndHint(c.text); },
          [&](const CloseEndWindow&) { windows.CloseEndWindow(); },
          [&](const AnnounceUploaded&) { windows.AnnounceUploaded(); },
          [&](const CancelWindows&) { windows.CancelModalWindows(); },
          [&](const CloseProgram&) { windows.CloseProgram(); },
          [&](const ClearExamNumber&) { s_.shared.SetExamNumber({}); },
          [&](const booth::ResetToIdle&) {
            if (reset_to_idle_) reset_to_idle_();
          },
          [&](const EngageInputLock&) { platform.EngageInputLock(); },
          [&](const ReleaseInputLock&) {
            // Released only when engaged, so a flow may ask for the release without knowing the
            // lock's state.
            if (platform.InputLockEngaged()) platform.ReleaseInputLock();
          },
          [&](const SetLocalClock& c) { platform.SetLocalClock(c.local); },
          [&](const booth::StartTransfer& c) { StartTransfer(c); },
          [&](booth::RunJob& c) { StartJob(c); },
          [&](const StartExamDisplay& c) { StartExam(c); },
      },
      command);
}

}  // namespace lumora::booth
