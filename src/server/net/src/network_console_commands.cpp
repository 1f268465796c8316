// The headless console's commands of the network services: client control and the UDP
// test broadcast; and the UDP side's opening at start-up.
#include <ostream>

#include "lumora/server/console.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/scripted_prompts.h"
#include "lumora/server/server_core.h"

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
  auto& control = c.Extension<NetworkServices>().Control();
  for (const auto& exam_number : control.ExitSelected(args, c.prompts)) {
    c.out << "unreachable " << exam_number << '\n';
  }
  return true;
}

bool ExitAllCommand(ConsoleContext& c, const Args&) {
  c.Extension<NetworkServices>().Control().ExitAllAsked(c.prompts, PrintedProgress(c.out));
  return true;
}

bool PauseCommand(ConsoleContext& c, const Args&) {
  auto& control = c.Extension<NetworkServices>().Control();
  control.Pause(PrintedProgress(c.out));
  c.out << "menu " << control.PauseCaption() << '\n';
  return true;
}

bool ContinueCommand(ConsoleContext& c, const Args&) {
  auto& control = c.Extension<NetworkServices>().Control();
  control.Continue(PrintedProgress(c.out));
  c.out << "menu " << control.PauseCaption() << '\n';
  return true;
}

bool BroadcastNowCommand(ConsoleContext& c, const Args&) {
  auto& services = c.Extension<NetworkServices>();
  if (!services.Udp().IsOpen()) {
    const std::string error = services.Udp().Open();
    if (!error.empty()) {
      c.out << "error: " << error << '\n';
      return false;
    }
  }
  if (c.core.Tests().Get()->empty()) {
    c.out << "error: no test is loaded\n";
    return false;
  }
  services.Udp().BroadcastNow();
  c.out << kBroadcastProgressLine << '\n';
  return true;
}

// The UDP listener and sender open at start-up whatever [Server] UDPActive says, as they do
// with the windows: the status poll runs from then on. A port in use leaves the console
// running without them (broadcast-now and the next sitting try again).
void OpenUdpAtStartup(ConsoleContext& c) {
  auto& services = c.Extension<NetworkServices>();
  UdpService& udp = services.Udp();
  if (const std::string error = udp.Open(); !error.empty()) {
    c.out << "warning: " << error << '\n';
    return;
  }
  c.out << "udp: listening on " << services.Options().bind_address << ':' << udp.ListenPort()
        << ", commands to " << udp.BroadcastTarget() << ':' << services.Options().client_udp_port
        << '\n';
}

LUMORA_CONSOLE_STARTUP(open_udp, OpenUdpAtStartup);

LUMORA_CONSOLE_COMMAND(exit_selected, "exit-selected", "exit-selected EXAM_NUMBER...",
                       "Force the given candidates' clients out of the exam program",
                       ExitSelectedCommand);
LUMORA_CONSOLE_COMMAND(exit_all, "exit-all", "exit-all", "Close all exam clients", ExitAllCommand);
LUMORA_CONSOLE_COMMAND(pause, "pause", "pause", "Pause the exam on every client", PauseCommand);
LUMORA_CONSOLE_COMMAND(continue_exam, "continue", "continue", "Continue the exam on every client",
                       ContinueCommand);
LUMORA_CONSOLE_COMMAND(broadcast_now, "broadcast-now", "broadcast-now",
                       "Broadcast the loaded tests over UDP now", BroadcastNowCommand);

}  // namespace
}  // namespace lumora::server
