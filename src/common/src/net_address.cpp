#include "lumora/common/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>

namespace lumora {
namespace {

// The host-name buffer size the Windows programs used.
constexpr size_t kHostNameBuffer = 101;
constexpr char kLoopbackAddress[] = "127.0.0.1";

std::string Dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

// A decimal octet text; anything that is not a plain number counts as 0.
unsigned OctetValue(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::string LocalIP() {
  char name[kHostNameBuffer] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return kLoopbackAddress;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    return kLoopbackAddress;
  }
  std::string address = Dotted(found->ai_addr);
  ::freeaddrinfo(found);
  return address;
}

std::string InterfaceListText() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string text;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const bool broadcasts = (i->ifa_flags & IFF_BROADCAST) != 0;
    text += " IP=" + Dotted(i->ifa_addr) + ",";
    text += " Mask=" + Dotted(i->ifa_netmask) + ",";
    text += " Broadcast=" + Dotted(broadcasts ? i->ifa_broadaddr : nullptr) + ",";
    text += (i->ifa_flags & IFF_UP) != 0 ? " Interface UP," : " Interface DOWN,";
    text += broadcasts ? " Broadcasts supported," : " Broadcasts NOT supported,";
    text += (i->ifa_flags & IFF_LOOPBACK) != 0 ? " Loopback interface" : " Network interface";
    text += "\r\n";
  }
  ::freeifaddrs(list);
  return text;
}

std::string LocalNetMask(std::string_view local_ip, std::string_view interface_list) {
  // The whole " IP=<address>," field is looked for, so 10.0.0.1 never picks the line of
  // 10.0.0.10.
  const std::string field = " IP=" + std::string(local_ip) + ",";
  std::string_view rest = interface_list;
  if (const size_t at = rest.find(field); at != std::string_view::npos) rest.remove_prefix(at);
  const size_t mask = rest.find("Mask=");
  if (mask == std::string_view::npos) return {};
  rest.remove_prefix(mask + 5);
  return std::string(rest.substr(0, rest.find(',')));
}

std::string LocalNetMask(std::string_view local_ip) {
  return LocalNetMask(local_ip, InterfaceListText());
}

std::string LocalNetMask() { return LocalNetMask(LocalIP()); }

std::array<std::string, 4> SplitDottedQuad(std::string_view dotted) {
  std::array<std::string, 4> parts;
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = dotted.find('.');
    if (dot == std::string_view::npos) {
      parts[i] = std::string(dotted);
      return parts;
    }
    parts[i] = std::string(dotted.substr(0, dot));
    dotted.remove_prefix(dot + 1);
  }
  parts[3] = std::string(dotted);
  return parts;
}

std::string BroadcastAddress(std::string_view address, std::string_view netmask) {
  const auto a = SplitDottedQuad(address);
  const auto m = SplitDottedQuad(netmask);
  std::string out;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    if (m[i] == "255") {
      out += a[i];
    } else {
      out += std::to_string((~OctetValue(m[i]) & 0xFFu) | OctetValue(a[i]));
    }
  }
  return out;
}

std::string BroadcastAddress(std::string_view local_ip) {
  return BroadcastAddress(local_ip, LocalNetMask(local_ip));
}

std::string BroadcastAddress() { return BroadcastAddress(LocalIP()); }

}  // namespace lumora
