// Number formats as the spreadsheets show them (the expected texts are what LibreOffice Calc
// and a zh-CN Excel show for these codes).
#include "lumora/rosterpad/number_format.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(NumberFormatTest, ShowsTheTextOfTheFormat) {
  const struct {
    double value;
    const char* code;
    const char* shown;
  } kCases[] = {
      // Exam numbers with leading zeros, fixed decimals, grouping, scaling, percent.
      {12, "0000", "0012"},
      {0, "0000", "0000"},
      {123456, "0000", "123456"},
      {1234567, "000-0000", "123-4567"},
      {3.5, "0.00", "3.50"},
      {2.675, "0.0", "2.7"},
      {-3.5, "0.00", "-3.50"},
      {0.5, "#.00", ".50"},
      {1.5, "#.##", "1.5"},
      {1.5, "0.0?", "1.5 "},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {12, "#,##0", "12"},
      {1234567, "#,##0,", "1,235"},
      {0.256, "0%", "26%"},
      {0.5, "0.00%", "50.00%"},
      {12345, "0.00E+00", "1.23E+04"},
      {0.00012, "0.0E+0", "1.2E-4"},
      {12345, "##0.0E+0", "12.3E+3"},
      // Sections, conditions, literals, colours and currencies.
      {-5, "0;(0)", "(5)"},
      {0, "0;-0;\"零\"", "零"},
      {-5, "0;-0;;@", "-5"},
      {0, "0;-0;;@", ""},
      {150, "[>100]\"多\"0;0", "多150"},
      {50, "[>100]\"多\"0;0", "50"},
      {7, "[Red]0\"人\"", "7人"},
      {7, "\"第\"0\"场\"", "第7场"},
      {7, "\\N\\o0", "No7"},
      {7, "0_)", "7 "},
      {1234.5, "[$¥-804]#,##0.00", "¥1,234.50"},
      {12, "General", "12"},
      {2.5, "\"No.\"General", "No.2.5"},
      {20240101001.0, "General", "20240101001"},
      {2, "@", "2"},
      // Dates and times: serial 45458 is 2024-06-15, a Saturday.
      {45458, "yyyy-mm-dd", "2024-06-15"},
      {45458, "yyyy\\-mm\\-dd", "2024-06-15"},
      {45459, "yyyy/m/d", "2024/6/16"},
      {45458, "YYYY/MM/DD", "2024/06/15"},
      {45458, "m/d/yy", "6/15/24"},
      {45458, "d-mmm-yy", "15-Jun-24"},
      {45458, "mmmm d, yyyy", "June 15, 2024"},
      {45458, "dddd", "Saturday"},
      {45458, "yyyy\"年\"m\"月\"d\"日\"", "2024年6月15日"},
      {45458, "aaaa", "星期六"},
      {45458, "aaa", "六"},
      {45458.336805555555, "hh:mm:ss AM/PM", "08:05:00 AM"},
      {45458.75, "h:mm AM/PM", "6:00 PM"},
      {0.336805555555556, "h:mm", "8:05"},
      {0.336805555555556, "上午/下午h\"时\"mm\"分\"", "上午8时05分"},
      {45458.5, "yyyy/m/d h:mm", "2024/6/15 12:00"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {0.0000694444, "mm:ss.0", "00:06.0"},
      {0.99999999, "hh:mm:ss", "00:00:00"},  // rounds into the next day
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatNumber(c.value, c.code), c.shown);
  }
}

TEST(NumberFormatTest, BuiltInFormatsAndTheDateSystem) {
  EXPECT_EQ(FormatNumber(45458, BuiltInNumberFormat(14)), "2024/6/15");
  EXPECT_EQ(FormatNumber(45458, BuiltInNumberFormat(31)), "2024年6月15日");
  EXPECT_EQ(FormatNumber(3.5, BuiltInNumberFormat(2)), "3.50");
  EXPECT_EQ(FormatNumber(12, BuiltInNumberFormat(0)), "12");
  EXPECT_EQ(FormatNumber(12, BuiltInNumberFormat(200)), "12");
  // The 1904 system counts 1462 days less to the same date.
  EXPECT_EQ(FormatNumber(45458 - 1462, "yyyy-mm-dd", true), "2024-06-15");
  EXPECT_TRUE(IsDateFormat("yyyy\\-mm\\-dd"));
  EXPECT_TRUE(IsDateFormat(BuiltInNumberFormat(34)));
  EXPECT_FALSE(IsDateFormat("0000"));
  EXPECT_FALSE(IsDateFormat("\"dd\"0"));
}

}  // namespace
}  // namespace lumora
