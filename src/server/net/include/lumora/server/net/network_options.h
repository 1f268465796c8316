#pragma once
// Where the server's network services listen and send. The defaults are the exam room's;
// --bind and --broadcast override them, and tests put everything on loopback ports of their
// own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumora/common/result.h"
#include "lumora/protocol/records.h"
#include "lumora/server/net/net_error.h"

namespace lumora::server {

struct NetworkOptions {
  // Listening address of the HTTP, FTP and UDP services.
  std::string bind_address = "0.0.0.0";
  // Target of the UDP commands and test chunks; empty means the local subnet's broadcast
  // address.
  std::string broadcast_address;
  std::uint16_t server_udp_port = protocol::kServerUdpPort;
  std::uint16_t client_udp_port = protocol::kClientUdpPort;
  std::uint16_t client_tcp_port = protocol::kClientTcpPort;
  // Threads of the services' io_context.
  std::size_t threads = 4;
  // How long a client handing over its answers (the collection tools) may send nothing before
  // it is given up: re-packing and converting its recordings takes it a while first.
  std::chrono::milliseconds client_reply_limit = std::chrono::minutes(2);
  // Connections one client address may hold open at once on the HTTP and on the FTP service
  // (0: no cap). A booth needs a handful; a newcomer over the cap takes the place of that
  // address's oldest connection still waiting for its request, or is refused when there is
  // none. Load generators that open hundreds from one address turn it off.
  std::size_t connections_per_address = 32;
};

// A port setting: the number when the text is one (0 to 65535, blanks around allowed),
// else `fallback`.
std::uint16_t PortOrDefault(std::string_view text, std::uint16_t fallback);

// The HTTP and FTP ports used when [Server] HttpPort / FtpPort are not numbers.
inline constexpr std::uint16_t kDefaultHttpPort = 80;
inline constexpr std::uint16_t kDefaultFtpPort = 21;

// The command-line options that set NetworkOptions, for the programs' usage texts.
inline constexpr std::string_view kNetworkOptionsUsage =
    "  --bind ADDRESS         listen for HTTP, FTP and UDP on this IPv4 address (0.0.0.0)\n"
    "  --broadcast ADDRESS    send UDP commands and test chunks here (the subnet's broadcast)\n"
    "  --server-udp-port N    the server's UDP port (2222)\n"
    "  --client-udp-port N    the clients' UDP port (3333)\n"
    "  --client-tcp-port N    the clients' TCP control port (9000)\n"
    "  --connections-per-address N  HTTP and FTP connections one address may hold (32; 0: any)\n";

// Whether `name` is one of the options above.
bool IsNetworkArgument(std::string_view name);
// Applies one of the options above. A name that is none of them, or a bad value, fails with
// kBadOption and leaves `options` as it was; the cause is the sentence for the command line
// ("--bind needs an IPv4 address, not ...").
Status<NetErrc> ApplyNetworkArgument(std::string_view name, std::string_view value,
                                     NetworkOptions& options);

}  // namespace lumora::server
