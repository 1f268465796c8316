#pragma once
// The windowed program: a front end over one server runtime. Creates the core, the runtime
// and the windows, and turns the window's commands into runtime calls (the first-login
// scroll, the client resetter, the close's shut-down, the control commands with their
// progress window, the post-exam tools).

#include <memory>

#include "lumora/server/ui/run_server_window.h"

namespace lumora::server {
class ServerCore;
class ServerRuntime;
class SittingController;
}  // namespace lumora::server

namespace lumora::server::ui {

class TfrmMain;

class ServerWindowApp {
 public:
  // Needs a QApplication. The main window is created hidden.
  explicit ServerWindowApp(const ServerWindowOptions& options);
  ~ServerWindowApp();
  ServerWindowApp(const ServerWindowApp&) = delete;
  ServerWindowApp& operator=(const ServerWindowApp&) = delete;

  ServerCore& Core();
  ServerRuntime& Runtime();
  SittingController& Sitting();
  TfrmMain& Window();
  // The sitting journal at start-up, once the window shows. With `resume` the journaled
  // sitting is resumed (or the box says why not). Without, a journal of an unfinished sitting
  // brings the question whether to resume it; No keeps the journal aside under a dated name.
  void ResumeAtStart(bool resume);
  // Warns once the window shows when nothing can be written in the server home (the cause
  // goes to the diagnostic log).
  void WarnIfHomeNotWritable();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace lumora::server::ui
