#include "lumora/common/time_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace lumora {
namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(TimeText, KindsAndPatterns) {
  const std::tm t = At(2011, 3, 2, 8, 5, 9);
  const struct {
    const char* kind;
    const char* expected;
  } cases[] = {
      {"YMD", "2011-03-02"},
      {"ymd", "2011-03-02"},
      {"HMS", "08:05:09"},
      {"DHMS", "02日08:05:09"},
      {"dhms", "02日08:05:09"},
      {"YMDHM", "2011.03.02.08.05"},
      {"yMdHm", "2011.03.02.08.05"},
      {"", ""},
      {"YMDHMS", ""},
      {"YMD ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(TimeText(c.kind, t), c.expected);
  }
}

TEST(TimeText, NowTextFollowsTheLocalClock) {
  EXPECT_THAT(NowText("ymd"), testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
  EXPECT_THAT(NowText("HMS"), testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_EQ(NowText("unknown"), "");
  const auto local_now = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimeText("YMDHM", local);
  };
  // Read between two clock reads so a minute change in between cannot fail the test.
  const std::string before = local_now();
  const std::string got = NowText("YMDHM");
  const std::string after = local_now();
  EXPECT_TRUE(got == before || got == after) << got;
}

TEST(SystemTimeText, UnpaddedFieldsWithWeekday) {
  using namespace std::chrono;
  const struct {
    local_seconds time;
    const char* expected;
  } cases[] = {
      {local_days{2011y / March / 6} + 10h + 7min + 3s, "2011-3-0-6-10-7-3"},  // a Sunday
      {local_days{2011y / March / 2} + 8h + 5min + 9s, "2011-3-3-2-8-5-9"},
      {local_days{2024y / December / 31} + 23h + 59min + 59s, "2024-12-2-31-23-59-59"},
      {local_days{2000y / January / 1}, "2000-1-6-1-0-0-0"},  // a Saturday
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(SystemTimeText(c.time), c.expected);
  }
}

TEST(WaitMs, BlocksAtLeastTheGivenTime) {
  const auto start = std::chrono::steady_clock::now();
  WaitMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  WaitMs(-5);  // returns at once instead of misbehaving
}

}  // namespace
}  // namespace lumora
