#include "lumora/common/text_helpers.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(SafeFileName, ReplacesAndRemoves) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2011-03-02 08:05:09", "2011-03-0208_05_09"},
      {"a/b\\c", "a_b_c"},
      {" lead and trail ", "leadandtrail"},
      {"c:\\ZUKSave\\", "c__ZUKSave_"},
      {"第一考场 A", "第一考场A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SafeFileName(c.in), c.out);
  }
}

TEST(TextHelpers, BoolTextAndTrailingBackslash) {
  EXPECT_EQ(BoolText(true), "true");
  EXPECT_EQ(BoolText(false), "false");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"c:\\ZUKSave\\", "c:\\ZUKSave"},
      {"c:\\ZUKSave", "c:\\ZUKSave"},
      {"\\", ""},
      {"", ""},
      {"a\\\\", "a\\"},
      {"/tmp/", "/tmp/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StripTrailingBackslash(c.in), c.out);
  }
}

TEST(CleanNetworkText, ControlCharactersBecomeBlanksAndNothingElseChanges) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"0101\r\n12:00 forged line", "0101  12:00 forged line"},
      {"a\tb", "a b"},
      {std::string("nul\0inside", 10), "nul inside"},
      {"del\x7f", "del "},
      {"考生 ; , \xB0\xA1", "考生 ; , \xB0\xA1"},  // UTF-8, separators and GBK bytes stay
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanNetworkText(c.in), c.out);
  }
}

TEST(StatusImageIndex, MapsEveryState) {
  const int expected[] = {0, 1, 2, 2, 3, 3, 4, 5, 0, 0};  // states 0 ... 9
  for (int state = 0; state < 10; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(StatusImageIndex(state), expected[state]);
  }
  EXPECT_EQ(StatusImageIndex(-1), 0);
}

}  // namespace
}  // namespace lumora
