#include "lumora/server/net/network_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace lumora::server {

std::uint16_t PortOrDefault(std::string_view text, std::uint16_t fallback) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > 65535) {
    return fallback;
  }
  return static_cast<std::uint16_t>(value);
}

bool IsNetworkArgument(std::string_view name) {
  return name == "--bind" || name == "--broadcast" || name == "--server-udp-port" ||
         name == "--client-udp-port" || name == "--client-tcp-port" ||
         name == "--connections-per-address";
}

Status<NetErrc> ApplyNetworkArgument(std::string_view name, std::string_view value,
                                     NetworkOptions& options) {
  if (!IsNetworkArgument(name)) {
    return Fail(NetErrc::kBadOption, std::string(name) + " is no network option");
  }
  if (name == "--bind" || name == "--broadcast") {
    in_addr parsed{};
    const std::string text(value);
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
      return Fail(NetErrc::kBadOption,
                  std::string(name) + " needs an IPv4 address, not \"" + text + "\"");
    }
    (name == "--bind" ? options.bind_address : options.broadcast_address) = text;
    return {};
  }
  if (name == "--connections-per-address") {
    std::size_t count = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
      return Fail(NetErrc::kBadOption, std::string(name) + " needs a number (0: no cap), not \"" +
                                           std::string(value) + "\"");
    }
    options.connections_per_address = count;
    return {};
  }
  std::uint16_t* port = name == "--server-udp-port"   ? &options.server_udp_port
                        : name == "--client-udp-port" ? &options.client_udp_port
                                                      : &options.client_tcp_port;
  // 0 means an ephemeral port, which only the server's own listening socket can use.
  const unsigned lowest = port == &options.server_udp_port ? 0 : 1;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number < lowest ||
      number > 65535) {
    return Fail(NetErrc::kBadOption, std::string(name) + " needs a port number (" +
                                         std::to_string(lowest) + " to 65535), not \"" +
                                         std::string(value) + "\"");
  }
  *port = static_cast<std::uint16_t>(number);
  return {};
}

}  // namespace lumora::server
