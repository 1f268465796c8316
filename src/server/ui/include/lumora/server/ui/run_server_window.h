#pragma once
// The window form of lumora-server: one call that runs the proctor's console until its main
// window closes.

#include <filesystem>
#include <optional>
#include <string>

#include "lumora/server/runtime/runtime_options.h"

namespace lumora::server::ui {

struct ServerWindowOptions {
  std::optional<std::filesystem::path> home;  // --home
  // The single-instance socket name; empty uses the per-user default.
  std::string instance_name;
  // --bind, --broadcast and the UDP/TCP ports.
  NetworkOptions network;
  // --resume: resume the sitting of the journal without asking.
  bool resume = false;
};

// Runs the console: the single-instance hand-over, the core, the network services (with
// options.network), the main window (maximised), and the hidden key tool and
// record-fail windows. Returns the program's exit code.
int RunServerWindow(int argc, char** argv, const ServerWindowOptions& options);

}  // namespace lumora::server::ui
