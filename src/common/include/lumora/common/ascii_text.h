#pragma once
// Small text helpers shared by the programs: ASCII letter case (the platform's case-insensitive
// names fold ASCII letters only), blanks at the ends, printf-style padding.

#include <string>
#include <string_view>

namespace lumora {

// Removes blanks and control characters (bytes up to 0x20) at both ends, as the platform's
// Trim does.
std::string_view TrimView(std::string_view text);
inline std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// Equality without regard to ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
// Three-way comparison without regard to ASCII letter case.
int CompareText(std::string_view a, std::string_view b);

// "%-Ns": the text left-aligned, padded with blanks to at least `width` bytes (the local
// code page counts a Chinese character as two bytes, so the width is counted in GBK bytes).
std::string PadRight(std::string_view text, std::size_t width);

}  // namespace lumora
