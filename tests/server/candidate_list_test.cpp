/*
 * Runs an in-memory candidate list and a status bar through their rules without a server or a
 * network. Rows go in through Fill, are changed by exam number, and are read back as copies, as
 * monitor lines in the log, as change notices and as counts. The fixture gives each test its own
 * list of three candidates and a log already emptied of the header, so log sizes count only what
 * the test itself caused. The count of view changes links the updates to the recount, which sets
 * it back to zero.
 */
#include "lumora/server/core/candidate_list.h"

#include <gtest/gtest.h>

#include "lumora/server/core/line_log.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

// Status, address and test name stay empty, so a fresh row has nothing to show in those monitor
// columns and its first status is always a change.
CandidateRow MakeRow(std::string caption, std::string name = "张三") {
  CandidateRow row;
  row.caption = std::move(caption);
  row.sub_items[kSubName] = std::move(name);
  row.sub_items[kSubCentre] = "01";
  row.sub_items[kSubRoom] = "02";
  row.sub_items[kSubSitting] = "1";
  return row;
}

class CandidateListTest : public ::testing::Test {
 protected:
  // The rows go in unsorted and Fill orders them, so tests may rely on index 0 for 0101, 1 for
  // 0102 and 2 for A003.
  CandidateListTest() : list_(log_, testing::FixedTime) {
    list_.Fill({MakeRow("0102"), MakeRow("0101"), MakeRow("A003", "Li Si")});
    log_.Clear();
  }
  // Declared before list_ because members are built in this order and the list's constructor is
  // handed the log.
  LineLog log_;
  CandidateList list_;
};

TEST_F(CandidateListTest, FillSortsWithoutRegardToCaseAndWritesTheHeader) {
  LineLog log;
  CandidateList list(log, testing::FixedTime);
  // A plain byte comparison would give A1, B1, a0, b2, as capitals come before small letters.
  list.Fill({MakeRow("b2"), MakeRow("A1"), MakeRow("a0"), MakeRow("B1")});
  std::vector<std::string> captions;
  for (const CandidateRow& row : list.Snapshot()) captions.push_back(row.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"a0", "A1", "B1", "b2"}));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // "%-10s" of the date and the captions of columns 0 to 10, widths in local-code-page bytes.
  EXPECT_EQ(lines[0],
            "2011-03-02考号      姓名  考点考场场次考题名称  IP地址         状态      记录时间  "
            "进度      行为                ");
  EXPECT_EQ(lines[1], std::string(62, '-'));
}

TEST_F(CandidateListTest, RowLookupTrimsAndIgnoresCase) {
  EXPECT_EQ(list_.FindRow(" a003 "), 2u);
  EXPECT_EQ(list_.FindRow("0101"), 0u);
  // A leading part of 0101 is no match: the whole number must agree.
  EXPECT_FALSE(list_.FindRow("010"));
  EXPECT_FALSE(list_.FindRow(""));
}

TEST_F(CandidateListTest, UpdateWritesMonitorLinesOnlyForChanges) {
  list_.UpdateCandidateRow(3, "0101",
                           {{kSubAddress, "10.0.0.17"},
                            {kSubStatus, std::string(kStatusWorking)},
                            {kSubRecordTime, "02日08:05:09"}});
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The fields are padded but not cut. Centre, room and sitting are two wide, so 01, 02 and 1 run
  // together as 01021. The record time takes 12 bytes in a column of 10 and simply pushes on. The
  // 30 blanks are the empty progress (10) and behaviour (20) columns.
  EXPECT_EQ(lines[0],
            "08:05:09  0101      张三  01021           10.0.0.17      正在考试  02日08:05:09" +
                std::string(30, ' '));
  EXPECT_EQ(lines[1], std::string(62, '-'));
  EXPECT_EQ(list_.Row("0101")->icon, 2);  // state 3 -> icon 2

  // The same status again (also in other letter case elsewhere) writes no monitor line, but
  // sub-item 11 is written every time.
  list_.UpdateCandidateRow(-1, "0101",
                           {{kSubStatus, std::string(kStatusWorking)},
                            {kSubAddress, "10.0.0.17"},
                            {kSubPollCount, "0"}});
  EXPECT_EQ(log_.Size(), 2u);
  EXPECT_EQ(list_.Row("0101")->sub_items[kSubPollCount], "0");
  EXPECT_EQ(list_.Row("0101")->icon, 2);  // -1 leaves the icon

  list_.UpdateCandidateRow(-1, "a003", {{kSubProgress, "abc"}});
  list_.UpdateCandidateRow(-1, "A003", {{kSubProgress, "ABC"}});  // same text ignoring case
  // A text that differs only in case does not replace the stored one, so the first spelling stays.
  EXPECT_EQ(list_.Row("A003")->sub_items[kSubProgress], "abc");
  // Two lines from the first update and two from "abc"; the "ABC" update adds none.
  EXPECT_EQ(log_.Size(), 4u);
  // Counts the four update calls, including the two that wrote no monitor line.
  EXPECT_EQ(list_.ViewChanges(), 4);
}

TEST_F(CandidateListTest, IgnoredUpdates) {
  struct Case {
    const char* label;
    std::string exam_number;
    bool closed;
    int view_changes;
  };
  const Case cases[] = {
      {"empty exam number", "", false, 0},
      {"unknown exam number still counts", "9999", false, 1},
      {"closed sitting", "0101", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LineLog log;
    CandidateList list(log, testing::FixedTime);
    list.Fill({MakeRow("0101")});
    list.SetSittingClosed(c.closed);
    // State 4 would change the icon and the status of a row that accepted it, so both are checked
    // below for staying as Fill left them.
    list.UpdateCandidateRow(4, c.exam_number, {{kSubStatus, std::string(kStatusWorking)}});
    EXPECT_EQ(list.ViewChanges(), c.view_changes);
    EXPECT_EQ(list.Row("0101")->Status(), "");
    EXPECT_EQ(list.Row("0101")->icon, 0);
    EXPECT_EQ(log.Size(), 2u);  // the header only
  }
}

TEST_F(CandidateListTest, SetRowStatusIsUnconditionalWithoutMonitorLine) {
  EXPECT_TRUE(list_.SetRowStatus("0102", kStatusUploading));
  EXPECT_TRUE(list_.SetRowStatus("0102", kStatusUploading));
  EXPECT_FALSE(list_.SetRowStatus("7777", kStatusUploading));
  EXPECT_EQ(list_.Row("0102")->Status(), kStatusUploading);
  // The repeated status counts again, while the unknown number 7777 does not. UpdateCandidateRow
  // differs here: it counts unknown numbers too.
  EXPECT_EQ(list_.ViewChanges(), 2);
  EXPECT_EQ(log_.Size(), 0u);
}

TEST_F(CandidateListTest, RecountCountsStageMarkedRowsByStatus) {
  list_.UpdateCandidateRow(-1, "0101", {{kSubStatus, "考试完毕"}, {kSubStageMark, "4"}});
  list_.UpdateCandidateRow(-1, "0102", {{kSubStatus, "考试完毕"}, {kSubStageMark, "4"}});
  list_.UpdateCandidateRow(-1, "A003", {{kSubStatus, "考试完毕"}});  // no stage mark
  const auto counts = list_.RecountIfChanged();
  ASSERT_TRUE(counts);
  // Two, not three: A003 is finished as well but has no stage mark.
  EXPECT_EQ((*counts)[6], 2);
  // The recount uses up the pending changes, so a second call without an update between returns
  // nothing.
  EXPECT_EQ(list_.ViewChanges(), 0);
  EXPECT_FALSE(list_.RecountIfChanged());
}

TEST_F(CandidateListTest, InitialiseEmptiesTheSittingColumnsAndNotifies) {
  std::vector<ListChange> changes;
  const int id = list_.Subscribe([&](const ListChange& change) { changes.push_back(change); });
  list_.UpdateCandidateRow(1, "0102",
                           {{kSubTestName, "a"},
                            {kSubAddress, "10.0.0.5"},
                            {kSubStatus, "已经登陆"},
                            {kSubRemark, "r"},
                            {kSubPollCount, "2"},
                            {kSubStageMark, "1"},
                            {kSubAnswer, "x"}});
  // Hands back the address and stage mark as they were before the columns were emptied; afterwards
  // the row no longer has them.
  const auto before = list_.InitialiseRow("0102");
  list_.Unsubscribe(id);
  // Comes after Unsubscribe, so it must not add a third entry to changes.
  list_.SetRowStatus("0102", "late");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->address, "10.0.0.5");
  EXPECT_EQ(before->stage_mark, "1");
  const CandidateRow row = *list_.Row("0102");
  for (int sub : {4, 5, 7, 8, 9, 10, 12, 13, 14}) EXPECT_EQ(row.sub_items[sub], "") << sub;
  EXPECT_EQ(row.sub_items[kSubPollCount], "2");  // not one of the emptied columns
  EXPECT_EQ(row.sub_items[kSubName], "张三");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].kind, ListChange::Kind::kRowChanged);
  EXPECT_EQ(changes[1].exam_number, "0102");
  EXPECT_EQ(changes[1].row, 1u);
}

TEST(StatusBarTest, PanelAtX) {
  // Positions left of 100 belong to no clickable panel, and 700 and 701 fall in a gap before panel
  // 7, which has no right edge.
  const std::pair<int, int> cases[] = {{0, -1},   {99, -1},  {100, 1}, {250, 2}, {699, 6},
                                       {700, -1}, {701, -1}, {702, 7}, {799, 7}, {5000, 7}};
  for (const auto& [x, panel] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(StatusBar::PanelAt(x), panel);
  }
}

TEST(StatusBarTest, Texts) {
  StatusBar bar;
  bar.SetImported(7);
  // Count i goes to panel i + 1, so the 12 at index 3 appears in panel 4. A zero leaves its panel
  // blank instead of showing 0.
  bar.SetCounts({3, 0, 0, 12, 0, 0, 1});
  const auto texts = bar.Texts();
  EXPECT_EQ(texts[0], "导入考生   7 人");
  EXPECT_EQ(texts[1], "已经登陆 3 人");
  EXPECT_EQ(texts[2], "");
  EXPECT_EQ(texts[4], "正在考试 12 人");
  EXPECT_EQ(texts[7], "考试完毕 1 人");
  // Panel 0 holds the imported total and is not one of the counts, so it survives.
  bar.ClearCounts();
  EXPECT_EQ(bar.Text(0), "导入考生   7 人");
  EXPECT_EQ(bar.Text(4), "");
}

}  // namespace
}  // namespace lumora::server
