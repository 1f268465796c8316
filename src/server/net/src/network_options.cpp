#include "lumora/server/net/network_options.h"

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

}  // namespace lumora::server
