#pragma once
// The headless console: a front end over one server runtime that reads the proctor's commands
// from a stream and prints what the windows would show.

#include <iosfwd>

#include "lumora/server/console/console.h"
#include "lumora/server/runtime/server_runtime.h"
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
  ServerRuntime& Runtime() { return runtime_; }
  SittingJournal& Journal() { return runtime_.Journal(); }
  SittingController& Sitting() { return runtime_.Sitting(); }
  // Runs the commands of `in` (see RunConsole).
  int Run(std::istream& in) { return RunConsole(context_, in); }

 private:
  PromptsSittingView view_;
  ServerRuntime runtime_;
  ConsoleCommandTable commands_;
  ConsoleContext context_;
};

}  // namespace lumora::server
