#pragma once
// Small text helpers shared by the table code: ASCII letter case folding (the platform's
// case-insensitive names only fold ASCII letters) and strict decimal integers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora::datapacket_internal {

char AsciiLower(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Optional sign and decimal digits only, no blanks, in int64 range.
std::optional<int64_t> ParseDecimal(std::string_view text);

}  // namespace lumora::datapacket_internal
