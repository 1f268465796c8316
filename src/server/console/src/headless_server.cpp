#include "lumora/server/console/headless_server.h"

#include <ostream>

#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/sitting/resume_text.h"

namespace lumora::server {

HeadlessServer::HeadlessServer(ServerCore& core, ScriptedPrompts& prompts, std::ostream& out,
                               ConsoleOptions console, NetworkOptions network)
    : journal_(core.Paths().sitting_journal, core.Candidates(), core.State(), core.Diagnostics(),
               [&core](std::string_view kind) { return core.TimeText(kind); }),
      network_(CoreNetworkParts(core), std::move(network)),
      sitting_services_(network_),
      view_(prompts, &out),
      sitting_(CoreSittingParts(core), sitting_services_, prompts, view_, SittingOptions(journal_)),
      commands_(MakeConsoleCommands()),
      context_{core.ForProctor(), prompts,  out,       std::move(console),
               network_,          sitting_, commands_, false} {}

HeadlessServer::~HeadlessServer() = default;

SittingControllerOptions HeadlessServer::SittingOptions(SittingJournal& journal) {
  SittingControllerOptions options;
  options.journal = &journal;
  return options;
}

bool HeadlessServer::ResumeAtStart(bool resume) {
  std::ostream& out = context_.out;
  const JournalReadOutcome read = ReadSittingJournal(journal_.File());
  const bool resumable = read && !read->closed;
  if (!resume) {
    if (resumable) {
      out << "notice: an unfinished sitting can be resumed from " << journal_.File().string()
          << " (start with --resume; \"allow-login\" keeps the journal aside)\n";
    } else if (!read && read.code() != SittingErrc::kJournalMissing) {
      out << "warning: " << read.Describe() << '\n';
    }
    return true;
  }
  if (!resumable) {
    context_.prompts.Message(kCaptionError, NothingToResumeText(read));
    out << "error: nothing to resume: "
        << (read ? "the sitting of " + journal_.File().string() + " has ended" : read.Describe())
        << '\n';
    return false;
  }
  const JournaledSitting& sitting = *read;
  if (sitting.torn_tail) out << "resume: the last record of the journal was cut off; dropped\n";
  if (sitting.damaged_records > 0) {
    out << "warning: " << sitting.damaged_records << " damaged journal records skipped\n";
  }
  const auto keys = context_.core.test_loader.DefaultKeyStore();
  const ResumeOutcome outcome = sitting_.Resume(sitting, *keys);
  // The box the window would show, then the console's own line with the cause.
  context_.prompts.Message(outcome.resumed ? kCaptionInfo : kCaptionError,
                           ResumeOutcomeText(outcome));
  if (!outcome.resumed) {
    out << "error: cannot resume the sitting: " << outcome.error << '\n';
    return false;
  }
  out << "resumed: " << outcome.rows_restored << " rows, "
      << (outcome.started ? "exam started" : "login allowed");
  if (outcome.rows_missing > 0) out << ", " << outcome.rows_missing << " rows not in the roster";
  out << '\n';
  return true;
}

void HeadlessServer::OpenUdp() {
  UdpService& udp = network_.Udp();
  std::ostream& out = context_.out;
  if (const auto opened = udp.OpenAndWait(); !opened) {
    out << "warning: " << opened.Describe() << '\n';
    return;
  }
  out << "udp: listening on " << network_.Options().bind_address << ':' << udp.ListenPort()
      << ", commands to " << udp.BroadcastTarget() << ':' << network_.Options().client_udp_port
      << '\n';
}

}  // namespace lumora::server
