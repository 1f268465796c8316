#include "lumora/server/console/headless_server.h"

#include <ostream>

#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server {

HeadlessServer::HeadlessServer(ServerCore& core, ScriptedPrompts& prompts, std::ostream& out,
                               ConsoleOptions console, NetworkOptions network)
    : view_(prompts, &out),
      runtime_(core, prompts, view_, ServerRuntimeOptions{std::move(network), {}}),
      commands_(MakeConsoleCommands()),
      context_{core.ForProctor(), prompts, out, std::move(console), runtime_, commands_, false} {}

HeadlessServer::~HeadlessServer() = default;

bool HeadlessServer::ResumeAtStart(bool resume) {
  std::ostream& out = context_.out;
  StartupResume how;
  how.resume = resume;
  // Said before the box of the resume.
  how.resuming = [&out](const JournaledSitting& sitting) {
    if (sitting.torn_tail) out << "resume: the last record of the journal was cut off; dropped\n";
    if (sitting.damaged_records > 0) {
      out << "warning: " << sitting.damaged_records << " damaged journal records skipped\n";
    }
  };
  const StartupJournal start = runtime_.ResumeAtStart(how);
  const JournalReadOutcome& read = start.read;
  const std::string file = runtime_.Journal().File().string();
  using Step = StartupJournal::Step;
  switch (start.step) {
    case Step::kNoneUnfinished:
      if (!read && read.code() != SittingErrc::kJournalMissing) {
        out << "warning: " << read.Describe() << '\n';
      }
      return true;
    case Step::kDeclined:  // the console does not ask
      return true;
    case Step::kUnfinishedLeft:
      out << "notice: an unfinished sitting can be resumed from " << file
          << " (start with --resume; \"allow-login\" keeps the journal aside)\n";
      return true;
    case Step::kNothingToResume:
      out << "error: nothing to resume: "
          << (read ? "the sitting of " + file + " has ended" : read.Describe()) << '\n';
      return false;
    case Step::kNotResumed:
      // The box the window would show was echoed; the console's own line adds the cause.
      out << "error: cannot resume the sitting: " << start.resumed->cause() << '\n';
      return false;
    case Step::kResumed: {
      const ResumedSitting& resumed = **start.resumed;
      out << "resumed: " << resumed.rows_restored << " rows, "
          << (resumed.started ? "exam started" : "login allowed");
      if (resumed.rows_missing > 0) {
        out << ", " << resumed.rows_missing << " rows not in the roster";
      }
      if (resumed.saved_answers > 0) out << ", " << resumed.saved_answers << " saved answers";
      out << '\n';
      return true;
    }
  }
  return false;
}

void HeadlessServer::OpenUdp() {
  std::ostream& out = context_.out;
  const auto opened = runtime_.OpenUdpAndWait();
  if (!opened) {
    out << "warning: " << opened.Describe() << '\n';
    return;
  }
  out << "udp: listening on " << opened->listen_address << ':' << opened->listen_port
      << ", commands to " << opened->target_address << ':' << opened->target_port << '\n';
}

}  // namespace lumora::server
