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
// A decimal text that fits the integer fieldtype ("i1" to "i8", "ui1" to "ui8").
bool FitsIntegerType(std::string_view type, std::string_view text);

}  // namespace lumora::datapacket_internal
