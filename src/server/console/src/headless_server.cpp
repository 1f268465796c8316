#include "lumora/server/console/headless_server.h"

#include <ostream>

#include "lumora/server/core/scripted_prompts.h"

namespace lumora::server {

HeadlessServer::HeadlessServer(ServerCore& core, ScriptedPrompts& prompts, std::ostream& out,
                               ConsoleOptions console, NetworkOptions network)
    : network_(core, std::move(network)),
      sitting_services_(network_),
      view_(prompts, &out),
      sitting_(core, sitting_services_, prompts, view_),
      commands_(MakeConsoleCommands()),
      context_{core, prompts, out, std::move(console), network_, sitting_, commands_, false} {}

HeadlessServer::~HeadlessServer() = default;

void HeadlessServer::OpenUdp() {
  UdpService& udp = network_.Udp();
  std::ostream& out = context_.out;
  if (const std::string error = udp.Open(); !error.empty()) {
    out << "warning: " << error << '\n';
    return;
  }
  out << "udp: listening on " << network_.Options().bind_address << ':' << udp.ListenPort()
      << ", commands to " << udp.BroadcastTarget() << ':' << network_.Options().client_udp_port
      << '\n';
}

}  // namespace lumora::server
