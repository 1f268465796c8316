#pragma once
// The headless console's composition: creates the network services, the sitting control and
// the command table over one server core, and hands each its collaborators.

#include <iosfwd>

#include "lumora/server/console/console.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/sitting/sitting_view.h"

namespace lumora::server {

class HeadlessServer {
 public:
  HeadlessServer(ServerCore& core, ScriptedPrompts& prompts, std::ostream& out,
                 ConsoleOptions console, NetworkOptions network);
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  // The UDP listener and sender open at start-up whatever [Server] UDPActive says, as they do
  // with the windows: the status poll runs from then on. A port in use leaves the console
  // running without them (broadcast-now and the next sitting try again).
  void OpenUdp();

  // The sitting journal at start-up. With `resume`, resumes the journaled sitting and returns
  // false (after printing why) when there is none or it cannot be resumed. Without, a normal
  // start: a journal of an unfinished sitting is only announced (it stays where it is until
  // the next "允许登录" keeps it aside).
  bool ResumeAtStart(bool resume);

  ConsoleContext& Context() { return context_; }
  SittingJournal& Journal() { return journal_; }
  NetworkServices& Network() { return network_; }
  SittingController& Sitting() { return sitting_; }
  // Runs the commands of `in` (see RunConsole).
  int Run(std::istream& in) { return RunConsole(context_, in); }

 private:
  static SittingControllerOptions SittingOptions(SittingJournal& journal);

  // Destroyed last: the services that change rows are gone before it stops listening.
  SittingJournal journal_;
  NetworkServices network_;
  NetSittingServices sitting_services_;
  PromptsSittingView view_;
  SittingController sitting_;
  ConsoleCommandTable commands_;
  ConsoleContext context_;
};

}  // namespace lumora::server
