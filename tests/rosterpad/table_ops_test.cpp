// The dialogs' small rules: sitting numbers, filter texts, sample data.
#include "lumora/rosterpad/table_ops.h"

#include <gtest/gtest.h>

#include "lumora/rosterpad/roster_fields.h"

namespace lumora {
namespace {

TEST(TableOpsTest, SittingNumberAcceptsWholeNumbersFromZero) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } kCases[] = {
      {"0", 0}, {"3", 3}, {" 12 ", 12}, {"+4", 4}, {"-1", std::nullopt}, {"", std::nullopt},
      {"1.5", std::nullopt}, {"2a", std::nullopt}, {"+-3", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSittingNumber(c.text), c.expected);
  }
  EXPECT_EQ(ParseWholeNumber("-2"), -2);
}

TEST(TableOpsTest, FilterTextJoinsNonEmptyEditsInOrder) {
  const struct {
    FilterChoice choice;
    const char* expected;
  } kCases[] = {
      {{"01", "", "", false}, "kc_h='01'"},
      {{"", "", "2", false}, "cc_h='2'"},
      {{"01", "002", "1", false}, "kc_h='01' and ss_h='002' and cc_h='1'"},
      {{"O'Neil", "", "", false}, "kc_h='O''Neil'"},
      {{"01", "002", "", true}, ""},
      {{"", "", "", false}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(BuildFilterText(c.choice), c.expected);
  }
}

TEST(TableOpsTest, SittingFilterMatchesWholeTextOnly) {
  DataPacket table = BuiltinRosterTable();
  for (const char* cc : {"2", "02", "12", "2"}) table.AppendRow({{"Ks_h", cc}, {"Cc_h", cc}});
  table.SetFilter(BuildFilterText({"", "", "2", false}));
  EXPECT_EQ(table.VisibleRows(), (std::vector<size_t>{0, 3}));
}

TEST(TableOpsTest, SampleDataBoundaries) {
  DataPacket table = BuiltinRosterTable();
  table.AppendRow({{"Ks_h", "old"}});
  FillSampleRecords(table, 1000);
  ASSERT_EQ(table.RowCount(), 1000u);
  const struct {
    size_t i;  // 1-based sample number
    const char *ks, *xm, *kc, *ss;
  } kRows[] = {
      {1, "0001", "姓名 0001", "01", "001"},     {99, "0099", "姓名 0099", "01", "001"},
      {100, "0100", "姓名 0100", "01", "002"},   {999, "0999", "姓名 0999", "01", "010"},
      {1000, "1000", "姓名 1000", "02", "011"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(table.GetString(r.i - 1, "Ks_h"), r.ks);
    EXPECT_EQ(table.GetString(r.i - 1, "Xm"), r.xm);
    EXPECT_EQ(table.GetString(r.i - 1, "Kc_h"), r.kc);
    EXPECT_EQ(table.GetString(r.i - 1, "Ss_h"), r.ss);
    EXPECT_EQ(table.GetString(r.i - 1, "Cc_h"), "1");
  }
}

}  // namespace
}  // namespace lumora
