// The headless console's commands of the network services: client control and the UDP
// test broadcast.
#include <ostream>

#include "command_groups.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/toolbar_state.h"

namespace lumora::server {
namespace {

using Args = std::vector<std::string>;

// Prints what the progress window would show.
ControlProgress PrintedProgress(std::ostream& out) {
  ControlProgress progress;
  progress.open = [&out](std::string_view line, std::size_t total) {
    out << line << " (" << total << ")\n";
  };
  progress.close = [&out] { out << "done\n"; };
  return progress;
}

bool ExitSelectedCommand(ConsoleContext& c, const Args& args) {
  if (args.empty()) {
    c.out << "error: usage: exit-selected EXAM_NUMBER...\n";
    return false;
  }
  for (const auto& exam_number : c.runtime.ExitSelected(args)) {
    c.out << "unreachable " << exam_number << '\n';
  }
  return true;
}

bool ExitAllCommand(ConsoleContext& c, const Args&) {
  c.runtime.ExitAllAsked(PrintedProgress(c.out));
  return true;
}

// "暂停" and "继续" are offered from the start of the exam to its end, as in the windows'
// pop-up menu; the toolbar's menu item then shows the other caption.
bool PauseOrContinue(ConsoleContext& c, bool pause) {
  const ToolbarState& toolbar = c.runtime.Sitting().Toolbar();
  if (!toolbar.PauseEnabled()) {
    c.out << "error: \"" << toolbar.PauseCaption()
          << "\" is not available (start the exam first)\n";
    return false;
  }
  c.runtime.PauseOrContinue(pause, PrintedProgress(c.out));
  c.out << "menu " << toolbar.PauseCaption() << '\n';
  return true;
}

bool PauseCommand(ConsoleContext& c, const Args&) { return PauseOrContinue(c, true); }

bool ContinueCommand(ConsoleContext& c, const Args&) { return PauseOrContinue(c, false); }

// The close of the program, as the main window's: while the exam runs it asks first; then
// every candidate of the sitting is told to leave (TCP 257, UDP "Exit*") and the services
// stop.
bool QuitCommand(ConsoleContext& c, const Args&) {
  if (c.core.state.ExamStarted() && !c.prompts.Ask(kCaptionWarning, kAskCloseWhileExamRuns, true)) {
    c.out << "the server goes on\n";
    return false;
  }
  c.runtime.ShutDown(PrintedProgress(c.out));
  c.quit_requested = true;
  return true;
}

bool BroadcastNowCommand(ConsoleContext& c, const Args&) {
  if (const auto sent = c.runtime.BroadcastNow(); !sent) {
    c.out << "error: " << sent.cause() << '\n';
    return false;
  }
  c.out << kBroadcastProgressLine << '\n';
  return true;
}

}  // namespace

void AddNetworkCommands(ConsoleCommandTable& table) {
  table.Add({"exit-selected", "exit-selected EXAM_NUMBER...",
             "Force the given candidates' clients out of the exam program", ExitSelectedCommand});
  table.Add({"exit-all", "exit-all", "Close all exam clients", ExitAllCommand});
  table.Add({"pause", "pause", "Pause the exam on every client", PauseCommand});
  table.Add({"continue", "continue", "Continue the exam on every client", ContinueCommand});
  table.Add({"quit", "quit",
             "end the console; tells every candidate to leave (asks while the exam runs)",
             QuitCommand});
  table.Add({"broadcast-now", "broadcast-now", "Broadcast the loaded tests over UDP now",
             BroadcastNowCommand});
}

}  // namespace lumora::server
