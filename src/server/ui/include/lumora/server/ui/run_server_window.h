#pragma once
// The window form of lumora-server: one call that runs the proctor's console until its main
// window closes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::server {
class ClientResetter;
class ServerCore;
class SittingServices;
}  // namespace lumora::server

namespace lumora::server::ui {

// The network side as the windows use it; the network layer provides it.
class WindowNetwork {
 public:
  virtual ~WindowNetwork() = default;
  virtual SittingServices& Services() = 0;
  virtual ClientResetter& Resetter() = 0;
  // The network part of the 3-second status poll: icon aging and the "Query" broadcast.
  virtual void StatusPoll() = 0;
  // The settings dialog's OK: the UDP listener and sender follow UDPActive.
  virtual void SwitchUdp(bool active) = 0;
  // Window close: the TCP exit to every candidate, "Exit*", the services stopped.
  virtual void ShutDown() = 0;
  // Client control of the pop-up menu ("mnuExitSelected", "mnuExitAll", "mnuPause") and the
  // tools of the toolbar, by component name; empty when the command is not offered.
  virtual std::function<void(const std::vector<std::string>& selected)> Command(
      const std::string& name) = 0;
};

using WindowNetworkFactory = std::function<std::unique_ptr<WindowNetwork>(ServerCore& core)>;

struct ServerWindowOptions {
  std::optional<std::filesystem::path> home;  // --home
  // Makes the services; empty runs the windows without any (allowing login then reports
  // that the services cannot be bound).
  WindowNetworkFactory network;
  // The single-instance socket name; empty uses the per-user default.
  std::string instance_name;
};

// Runs the console: single-instance hand-over, the core, the main window (maximised), the
// hidden key tool and record-fail windows. Returns the program's exit code.
int RunServerWindow(int argc, char** argv, ServerWindowOptions options);

}  // namespace lumora::server::ui
