#pragma once
// The wait for the proctor's start, once the test is unpacked: /Wait once, then /Start every
// 2 seconds. A reply whose Start field is anything but "NO" (a missing field too) sets the
// state to "4"; at the next due tick /Work tells the console the candidate begins, the status
// window gives way to the 10-second countdown, and when the countdown has run out the exam is
// due (TakeExamStart), unless the server asked the station to exit meanwhile.
//
// Events: TickEvent (every tick; the poll's due times), TransferDone (of /Wait, /Start,
// /Work), WindowAnswered (the countdown). Commands: SetStateNumber, SetStatusText,
// RaiseStatusWindow, HideStatusWindow, StartTransfer, RunCountdown, LogLine.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kStartPollInterval{2000};
inline constexpr int kCountdownSeconds = 10;

class StartPoll {
 public:
  explicit StartPoll(BoothSession& session) : s_(session) {}

  // The test is ready at `now`: state "3", the waiting text, /Wait. The first /Start goes 2 s
  // after /Wait has answered (the later of `now` and the last tick standing for that time).
  FlowCommands Begin(BoothClock::TimePoint now);
  FlowCommands On(const FlowEvent& event);
  // Back to idle; answers still on their way are ignored.
  void Cancel();
  // From Begin() until the countdown is shown.
  bool Polling() const { return step_ != Step::kIdle && step_ != Step::kCountdown; }
  bool StartSeen() const { return start_seen_; }
  // True once after the countdown has run out: the core starts the exam.
  bool TakeExamStart() { return std::exchange(exam_due_, false); }

 private:
  enum class Step { kIdle, kWait, kPolling, kStart, kWork, kCountdown };

  FlowCommands OnTick(BoothClock::TimePoint now);
  FlowCommands OnReply(const HttpReply& reply);
  FlowCommands OnCountdownOver();
  Ticket Await(Step step);
  bool Awaited(const Ticket& ticket) const;

  BoothSession& s_;
  Step step_ = Step::kIdle;
  int ticket_step_ = 0;             // the step number of the one ticket answered now
  BoothClock::TimePoint latest_{};  // the last tick, or Begin()'s time when later
  BoothClock::TimePoint next_poll_{};
  bool start_seen_ = false;
  bool exam_due_ = false;
};

// The debug-log line of a failed request that never stops a flow: "%s  %s  %s" (date-time,
// exam number, command path).
std::string RequestFailureLine(std::string_view exam_number, std::string_view path);

}  // namespace lumora::booth
