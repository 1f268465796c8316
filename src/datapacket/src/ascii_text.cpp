#include "ascii_text.h"

#include <charconv>
#include <cstdint>

namespace lumora::datapacket_internal {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool FitsIntegerType(std::string_view type, std::string_view text) {
  std::optional<int64_t> value = ParseDecimal(text);
  if (!value) return false;
  struct Range {
    std::string_view type;
    int64_t min, max;
  };
  static constexpr Range kRanges[] = {
      {"i1", -128, 127},     {"i2", -32768, 32767}, {"i4", -2147483648LL, 2147483647LL},
      {"ui1", 0, 255},       {"ui2", 0, 65535},     {"ui4", 0, 4294967295LL},
      {"ui8", 0, INT64_MAX},
  };
  for (const Range& range : kRanges) {
    if (EqualsIgnoreCase(range.type, type)) return *value >= range.min && *value <= range.max;
  }
  return true;  // i8
}

}  // namespace lumora::datapacket_internal
