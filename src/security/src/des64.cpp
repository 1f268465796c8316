#include "lumora/security/des64.h"

#include <array>
#include <cstddef>

namespace lumora {

namespace {

// Tables of FIPS 46-3; entries are 1-based bit positions, bit 1 being the most significant.
constexpr std::array<int, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<int, 64> kFinalPermutation = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

constexpr std::array<int, 48> kExpansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::array<int, 32> kPermutationP = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                               26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                               3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<int, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::array<int, 16> kLeftShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::array<std::array<std::uint8_t, 64>, 8> kSBoxes = {{
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
}};

constexpr std::size_t kBlock = 8;
constexpr char kLastCharNul[] = "Error: the last char is NULL char.";
constexpr char kNotHex[] = "Error: not a Hex String";

// Permutes the `in_width` low bits of `in` (bit 1 = most significant of them) by `table`.
template <std::size_t N>
std::uint64_t Permute(std::uint64_t in, int in_width, const std::array<int, N>& table) {
  std::uint64_t out = 0;
  for (int position : table) {
    out = (out << 1) | ((in >> (in_width - position)) & 1);
  }
  return out;
}

std::uint32_t Rotate28(std::uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFF;
}

using RoundKeys = std::array<std::uint64_t, 16>;

RoundKeys MakeRoundKeys(std::string_view key_text) {
  std::array<std::uint8_t, kBlock> key{};
  for (std::size_t i = 0; i < kBlock && i < key_text.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(key_text[i]);
  }
  // Permuted choice 1 of this cipher: key bits 57, 49, 41 and 33 (the top bits of key bytes
  // 8, 7, 6 and 5) become the first four bits of C0; every other bit of C0 and D0 is zero.
  std::uint32_t c = static_cast<std::uint32_t>((key[7] >> 7) << 27 | (key[6] >> 7) << 26 |
                                               (key[5] >> 7) << 25 | (key[4] >> 7) << 24);
  std::uint32_t d = 0;
  RoundKeys keys{};
  for (std::size_t round = 0; round < keys.size(); ++round) {
    c = Rotate28(c, kLeftShifts[round]);
    d = Rotate28(d, kLeftShifts[round]);
    const std::uint64_t cd = static_cast<std::uint64_t>(c) << 28 | d;
    keys[round] = Permute(cd, 56, kPermutedChoice2);
  }
  return keys;
}

std::uint32_t Feistel(std::uint32_t right, std::uint64_t round_key) {
  const std::uint64_t mixed = Permute(right, 32, kExpansion) ^ round_key;
  std::uint32_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    const auto six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3F);
    const unsigned row = ((six >> 4) & 2) | (six & 1);
    const unsigned column = (six >> 1) & 0x0F;
    substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
  }
  return static_cast<std::uint32_t>(Permute(substituted, 32, kPermutationP));
}

std::uint64_t CryptBlock(std::uint64_t block, const RoundKeys& keys, bool decrypt) {
  const std::uint64_t permuted = Permute(block, 64, kInitialPermutation);
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (std::size_t round = 0; round < keys.size(); ++round) {
    const std::uint64_t key = keys[decrypt ? keys.size() - 1 - round : round];
    const std::uint32_t next = left ^ Feistel(right, key);
    left = right;
    right = next;
  }
  const std::uint64_t preoutput = static_cast<std::uint64_t>(right) << 32 | left;
  return Permute(preoutput, 64, kFinalPermutation);
}

std::string CryptBlocks(std::string_view data, std::string_view key_text, bool decrypt) {
  const RoundKeys keys = MakeRoundKeys(key_text);
  std::string out;
  out.reserve(data.size());
  for (std::size_t offset = 0; offset + kBlock <= data.size(); offset += kBlock) {
    std::uint64_t block = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      block = block << 8 | static_cast<std::uint8_t>(data[offset + i]);
    }
    block = CryptBlock(block, keys, decrypt);
    for (std::size_t i = 0; i < kBlock; ++i) {
      out.push_back(static_cast<char>(block >> (56 - 8 * i)));
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string DesEncryptStr(std::string_view data, std::string_view key) {
  if (!data.empty() && data.back() == '\0') throw DesError(SecurityErrc::kNulAtEnd, kLastCharNul);
  std::string padded(data);
  padded.resize((padded.size() + kBlock - 1) / kBlock * kBlock, '\0');
  return CryptBlocks(padded, key, /*decrypt=*/false);
}

std::string DesEncryptHex(std::string_view data, std::string_view key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string cipher = DesEncryptStr(data, key);
  std::string hex;
  hex.reserve(cipher.size() * 2);
  for (char c : cipher) {
    const auto b = static_cast<std::uint8_t>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

std::string DesDecryptStr(std::string_view cipher, std::string_view key) {
  std::string plain = CryptBlocks(cipher, key, /*decrypt=*/true);
  const std::size_t end = plain.find_last_not_of('\0');
  plain.resize(end == std::string::npos ? 0 : end + 1);
  return plain;
}

std::string DesDecryptHex(std::string_view hex, std::string_view key) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 2 <= hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(HexDigitsToInt(hex.substr(i, 2)) & 0xFF));
  }
  return DesDecryptStr(bytes, key);
}

std::uint32_t HexDigitsToInt(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) throw DesError(SecurityErrc::kNotHex, kNotHex);
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace lumora
