#pragma once
// The core's own steps, between and around the other flows: the server's exit and reset (the
// shutdown after its one-second delay, with the candidate's box), the exam display and the
// offer to replay the recordings before the packing, and the debug log's lines from the
// listeners. Events in, commands out, like every flow; what lies outside (cancelling the
// login, starting the packing) the core hands in as calls.

#include <functional>
#include <optional>
#include <string>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kShutdownInterval{1000};
// While the test is being unpacked the shutdown waits this long and looks again.
inline constexpr std::chrono::milliseconds kShutdownRetry{100};

// The steps' own ticket numbers (Ticket::step with FlowId::kCore).
enum CoreStep : int {
  kCoreExam = 1,         // the exam display
  kCoreReplayOffer = 2,  // the replay question
  kCoreReplay = 3,       // the exam display replaying the recordings
  kCoreShutdownBox = 4,  // the "reset by the server" box before the program closes
};

class CoreSteps {
 public:
  struct Hooks {
    std::function<void()> cancel_login;   // the login flow stops where it is
    std::function<void()> start_packing;  // the exam and its replay are over
  };
  CoreSteps(BoothSession& session, Hooks hooks);

  // The exam display over the unpacked test, then the replay offer, then the packing.
  FlowCommands StartExam();
  // The listeners' notices for the debug log, and the server's exit and reset when due.
  // Called from a timer of its own too, which keeps firing while a window waits.
  FlowCommands Control(BoothClock::TimePoint now);
  // The listeners' notices alone (after the close).
  void LogNotices();
  // Every event routed to FlowId::kCore, and the ticks.
  FlowCommands On(const FlowEvent& event);
  // Program close and reset to idle: nothing is due any more.
  void Cancel();

 private:
  FlowCommands Shutdown(BoothClock::TimePoint now);
  FlowCommands Close();
  FlowCommands ExamOver();

  BoothSession& s_;
  Hooks hooks_;
  std::optional<BoothClock::TimePoint> shutdown_due_;
  std::string remembered_number_;
};

}  // namespace lumora::booth
