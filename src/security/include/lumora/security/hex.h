#pragma once
// Hex forms of keys and digests in test and answer packages.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Each byte as two upper-case digits.
std::string BytesToHex(std::span<const std::uint8_t> bytes);

// Decodes a text of even length, case-insensitively. Returns the number of bytes produced and
// fills `out`; returns 0 (and leaves `out` empty) for a text of odd length or one holding
// any character that is not a hex digit.
int HexToBytes(std::string_view text, std::vector<std::uint8_t>* out);

}  // namespace lumora
