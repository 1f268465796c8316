// Texts from outside as a terminal may show them: invalid UTF-8 and control characters as
// "\xNN" escapes, the rest unchanged.
#include "lumora/common/printable_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumora {
namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldObeyOrCannotShow) {
  const struct {
    std::string_view bytes;
    const char* shown;
  } kCases[] = {
      {"GET /Check?user=0101", "GET /Check?user=0101"},
      {"考生 张三", "考生 张三"},
      {"user=\xff\xfe\x80", "user=\\xff\\xfe\\x80"},
      {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},                             // the C1 control CSI
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0 is text
      {"\xe4\xb8", "\\xe4\\xb8"},                    // cut off
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // U+1F600
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xd5\xc5", "\\xd5\\xc5"},                    // GBK, not UTF-8
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText(c.bytes), c.shown);
  }
}

TEST(PrintableTextTest, StreamKeepsTheLayoutAndWholeCharactersAcrossWrites) {
  std::ostringstream target;
  {
    PrintableStreamBuf filter(target.rdbuf());
    std::ostream out(&filter);
    out << "row\t0101\t\xe5\xbc";  // "张" cut between two writes
    out.flush();
    out << "\xa0\x1b[31m\n"
        << "bad \xff" << std::endl;
    out << "\xe4";  // still incomplete when the stream ends
  }
  EXPECT_EQ(target.str(), "row\t0101\t张\\x1b[31m\nbad \\xff\n\\xe4");
}

TEST(PrintableTextTest, StreamTakesWritesFromSeveralThreads) {
  std::ostringstream target;
  {
    PrintableStreamBuf filter(target.rdbuf());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&filter] {
        for (int i = 0; i < 200; ++i) filter.sputn("考生\n", 7);
      });
    }
    for (std::thread& w : writers) w.join();
  }
  std::string expected;
  for (int i = 0; i < 800; ++i) expected += "考生\n";
  EXPECT_EQ(target.str(), expected);
}

}  // namespace
}  // namespace lumora
