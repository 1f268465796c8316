#include "lumora/security/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

TEST(Hex, HexToBytes) {
  const struct {
    const char* label;
    const char* text;
    std::vector<std::uint8_t> bytes;  // empty = rejected (result 0)
  } rows[] = {
      {"upper", "00FF7A", {0x00, 0xFF, 0x7A}},
      {"lower", "00ff7a", {0x00, 0xFF, 0x7A}},
      {"mixed", "aB", {0xAB}},
      {"odd length", "ABC", {}},
      {"non-hex", "0G", {}},
      {"space", "0 ", {}},
      {"sign", "-1", {}},
      {"empty", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::uint8_t> out{1, 2, 3};
    EXPECT_EQ(HexToBytes(row.text, &out), static_cast<int>(row.bytes.size()));
    EXPECT_EQ(out, row.bytes);
  }
}

TEST(Hex, BytesToHexIsUpperCaseAndRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const std::string hex = BytesToHex(all);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
  std::vector<std::uint8_t> back;
  EXPECT_EQ(HexToBytes(hex, &back), 256);
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace lumora
