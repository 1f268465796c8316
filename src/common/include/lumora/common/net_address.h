#pragma once
// The machine's local IPv4 address, interface list, netmask and subnet broadcast address.
// None of these throws. The forms taking an address let a program that was told its own
// address (--bind) use that instead of the host name's.

#include <array>
#include <string>
#include <string_view>

namespace lumora {

// The first IPv4 address of the machine's host name in dotted form, "127.0.0.1" when the
// name cannot be resolved.
std::string LocalIP();

// One line per IPv4 interface address, each ending in CR LF:
// " IP=a.b.c.d, Mask=m, Broadcast=b, Interface UP, Broadcasts supported, Network interface"
// (or "Interface DOWN", "Broadcasts NOT supported", "Loopback interface"). An interface
// without a broadcast address shows "0.0.0.0". Empty when the list cannot be read.
std::string InterfaceListText();

// The netmask of the interface carrying `local_ip` in `interface_list` (text of
// InterfaceListText): the "Mask=" value of the line with exactly " IP=<local_ip>," or, when
// no line has it, of the first line; empty when the list has no mask.
std::string LocalNetMask(std::string_view local_ip, std::string_view interface_list);
// The same for `local_ip` on this machine, and for LocalIP().
std::string LocalNetMask(std::string_view local_ip);
std::string LocalNetMask();

// The four octet texts of a dotted address: before the first ".", between the first and
// second, between the second and third, after the third (missing parts are empty).
std::array<std::string, 4> SplitDottedQuad(std::string_view dotted);

// Directed broadcast address: per octet, the address octet where the mask octet is "255",
// else (NOT mask) OR address, limited to 8 bits. A mask octet that is not a number counts
// as 0. "192.168.1.37" with "255.255.255.0" gives "192.168.1.255".
std::string BroadcastAddress(std::string_view address, std::string_view netmask);
// The broadcast address of `local_ip` on this machine, and of LocalIP().
std::string BroadcastAddress(std::string_view local_ip);
std::string BroadcastAddress();

}  // namespace lumora
