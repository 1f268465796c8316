/*
 * Turns the booth's command line into a BoothOptions value. ParseBoothCommandLine lets the drive
 * map take its options first, then takes the "--" options out of the list one by one, and last
 * looks for a "ServerIP=" parameter in what is left. A bad port or a missing value ends parsing
 * with std::invalid_argument, while arguments it does not know are passed over.
 */
#include "lumora/booth/command_line.h"

#include <cstdint>
#include <stdexcept>

#include "lumora/common/ini_file.h"

namespace lumora::booth {

// The first parameter containing "name=" decides, even when its value is empty, so a missing name
// and an empty value look alike to the caller. For "ServerIP=hall:8080" the start index is 8 + 1 =
// 9 and the result is "hall:8080".
std::string CommandLineValue(std::span<const std::string> parameters, std::string_view name) {
  const std::string needle = std::string(name) + "=";
  for (const std::string& parameter : parameters) {
    if (parameter.find(needle) == std::string::npos) continue;
    // Position length(name) + 2 counted from 1 is index length(name) + 1.
    const std::size_t start = name.size() + 1;
    return start < parameter.size() ? parameter.substr(start) : std::string();
  }
  return {};
}

// Splits at the first colon: "hall:8080" gives host "hall" and http_port "8080". Without a colon
// http_port keeps its default from ServerAddress. The port stays text and is not checked here.
ServerAddress ParseServerIp(std::string_view value) {
  ServerAddress address;
  if (value.empty()) return address;
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    address.host = std::string(value);
    return address;
  }
  address.host = std::string(value.substr(0, colon));
  address.http_port = std::string(value.substr(colon + 1));
  return address;
}

std::uint16_t PortNumber(std::string_view text, std::uint16_t fallback) {
  int64_t value = 0;
  // The range is checked on the 64-bit value before narrowing; otherwise 65537 would wrap to port
  // 1. Zero is refused too, which lets PortOption pass 0 as a fallback that marks bad text.
  if (!ParseIniInteger(text, value) || value < 1 || value > 65535) return fallback;
  return static_cast<std::uint16_t>(value);
}

namespace {

// Takes "--name VALUE" or "--name=VALUE" at args[i]; returns true and the value when it is.
bool TakeValue(std::vector<std::string>& args, std::size_t i, std::string_view name,
               std::string& value) {
  const std::string& arg = args[i];
  const std::string flag = "--" + std::string(name);
  if (arg == flag) {
    if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
    // The value is copied before the erase, which invalidates `arg`. Whatever follows the flag is
    // taken, even if it starts with "--".
    value = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  if (arg.rfind(flag + "=", 0) == 0) {
    value = arg.substr(flag.size() + 1);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

std::uint16_t PortOption(std::string_view name, const std::string& value) {
  const std::uint16_t port = PortNumber(value, 0);
  if (port == 0) {
    throw std::invalid_argument("--" + std::string(name) + ": not a port number: " + value);
  }
  return port;
}

}  // namespace

BoothOptions ParseBoothCommandLine(std::vector<std::string> args) {
  BoothOptions options;
  options.drives.TakeOptions(args);
  // A taken option is erased, so the next argument slides into index i; i moves on only when
  // nothing was taken. If an option is repeated, the last one wins.
  for (std::size_t i = 0; i < args.size();) {
    std::string value;
    if (TakeValue(args, i, "bind", value)) {
      if (value.empty()) throw std::invalid_argument("--bind needs an address");
      options.bind = value;
    } else if (TakeValue(args, i, "udp-port", value)) {
      options.ports.udp_listen = PortOption("udp-port", value);
    } else if (TakeValue(args, i, "tcp-port", value)) {
      options.ports.tcp_listen = PortOption("tcp-port", value);
    } else if (TakeValue(args, i, "server-udp-port", value)) {
      options.ports.server_udp = PortOption("server-udp-port", value);
    } else {
      ++i;
    }
  }
  options.server = ParseServerIp(CommandLineValue(args, "ServerIP"));
  if (!options.drives.IsMapped("c:")) {
    options.drives.Map("c:", DriveMap::DefaultSystemDriveRoot());
  }
  return options;
}

}  // namespace lumora::booth
