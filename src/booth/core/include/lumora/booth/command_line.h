#pragma once
// The booth's command line: the server address parameter `ServerIP`=host[:port] read the
// platform's way, and our own options for the drive map, the local address and the ports.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/common/drive_map.h"

namespace lumora::booth {

// The value of the first parameter that contains `name` + "=" anywhere: its text from
// character position length(name) + 2 (counted from 1) to its end. Empty when none matches.
// A parameter with one character in front of the name ("xServerIP=1.2.3.4") therefore gives
// a value that begins with "=".
std::string CommandLineValue(std::span<const std::string> parameters, std::string_view name);

struct ServerAddress {
  std::string host = "127.0.0.1";
  std::string http_port = "80";  // a text; converted at use (80 when not a number)
};

// An empty value gives 127.0.0.1 and 80; otherwise the host is the text before the first ":"
// and the port the text after it (80 without ":").
ServerAddress ParseServerIp(std::string_view value);

// A port text converted the way every request does: the number, or `fallback` when the text
// is not a number in 1..65535.
std::uint16_t PortNumber(std::string_view text, std::uint16_t fallback);

// Ports of the booth's listeners and of the server's UDP port; tests run several rooms on
// one host and move them.
struct BoothPorts {
  std::uint16_t udp_listen = 3333;
  std::uint16_t tcp_listen = 9000;
  std::uint16_t server_udp = 2222;
};

struct BoothOptions {
  ServerAddress server;
  DriveMap drives;          // `--drive c:=DIR`, repeatable; "c:" gets its default when unmapped
  std::string bind;         // `--bind ADDRESS`: LocalIP, source of requests, TCP listener
  BoothPorts ports;         // `--udp-port`, `--tcp-port`, `--server-udp-port`
};

// Reads the whole command line (without the program name). Throws std::invalid_argument
// with a clear message for a malformed option of our own; parameters of other forms are
// left to CommandLineValue, as the platform does.
BoothOptions ParseBoothCommandLine(std::vector<std::string> args);

}  // namespace lumora::booth
