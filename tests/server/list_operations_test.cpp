// Search, status-bar search and initialisation through the core, as the proctor uses them.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::RecordingResetter;
using testing::RosterXml;
using testing::ServerHome;
using testing::WriteFile;

class ListOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(home_.path() / "r.xml", RosterXml({{"0101", "甲", "1", ""},
                                                 {"0102", "乙", "1", ""},
                                                 {"0103", "丙", "1", "考试完毕"},
                                                 {"0104", "丁", "1", ""},
                                                 {"0105", "戊", "1", ""}}));
    core_ = home_.Start();
    ASSERT_TRUE(core_->Roster().Import(home_.path() / "r.xml", prompts_));
  }
  void Stage(const char* exam_number, std::string_view status, const char* mark,
             const char* address = "") {
    core_->Candidates().UpdateCandidateRow(
        -1, exam_number,
        {{kSubStatus, std::string(status)}, {kSubStageMark, mark}, {kSubAddress, address}});
  }
  std::string Hit(const std::optional<SearchOutcome>& outcome) {
    if (!outcome || !outcome->hit) return "-";
    return core_->Candidates().RowAt(*outcome->hit)->caption;
  }

  ServerHome home_;
  std::unique_ptr<ServerCore> core_;
  ScriptedPrompts prompts_;
};

TEST_F(ListOperationsTest, SearchByStatusContinuesAndFinishes) {
  Stage("0102", kStatusFinished, "4");
  Stage("0104", kStatusFinished, "4");
  // 0103 shows 考试完毕 from the roster without a stage mark; the search takes it too.
  const std::pair<const char*, const char*> steps[] = {
      {"考试完毕", "0102"}, {"考试完毕", "0103"}, {"考试完毕", "0104"},
      {"考试完毕", "-"},    {"考试完毕", "0102"},
  };
  for (const auto& [entry, hit] : steps) {
    EXPECT_EQ(Hit(core_->List().Search(entry, prompts_)), hit);
  }
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"提示信息: 搜索完毕"});
}

TEST_F(ListOperationsTest, SearchTable) {
  Stage("0105", kStatusDownloading, "1");
  struct Case {
    const char* entry;
    const char* hit;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      // A part of two status texts is no status: it is looked up as an exam number.
      {"上传", "-", {"提示信息: 未找到"}},     {" 0104 ", "0104", {}},
      {"0106", "-", {"提示信息: 未找到"}},     {"   ", "-", {}},
      {"正在考试", "-", {"提示信息: 未找到"}}, {"下载试题", "0105", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    prompts_.ClearHistory();
    EXPECT_EQ(Hit(core_->List().Search(c.entry, prompts_)), c.hit);
    EXPECT_EQ(prompts_.Messages(), c.messages);
  }
}

TEST_F(ListOperationsTest, SearchCommandAsksWithTheLastText) {
  prompts_.QueueText("0103");
  EXPECT_EQ(Hit(core_->List().SearchCommand(prompts_)), "0103");
  EXPECT_EQ(Hit(core_->List().SearchCommand(prompts_)),
            "0103");  // default answer: the prefilled text
  const auto history = prompts_.History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].caption, "查找");
  EXPECT_EQ(history[0].text, "输入要查找的\"考号\"  或 \"状态\".");
  EXPECT_EQ(history[1].answer, "0103");
}

TEST_F(ListOperationsTest, StatusBarSearch) {
  Stage("0101", kStatusDownloading, "1");
  Stage("0103", kStatusDownloading, "");  // not in this sitting's stages
  Stage("0104", kStatusDownloading, "2");
  Stage("0105", kStatusFinished, "4");
  core_->List().RecountStatusBar();
  EXPECT_EQ(core_->Status().Text(2), "下载试题 2 人");

  EXPECT_EQ(Hit(core_->List().StatusBarSearch(250, prompts_)), "0101");
  EXPECT_EQ(Hit(core_->List().StatusBarSearch(250, prompts_)), "0104");
  EXPECT_FALSE(core_->List().StatusBarSearch(701, prompts_));
  EXPECT_FALSE(core_->List().StatusBarSearch(50, prompts_));
  EXPECT_FALSE(core_->List().StatusBarSearch(150, prompts_));  // panel 1 shows nothing
  EXPECT_EQ(Hit(core_->List().StatusBarSearch(702, prompts_)), "0105");
  EXPECT_EQ(Hit(core_->List().StatusBarSearch(250, prompts_)), "0101");  // a new search
  EXPECT_EQ(Hit(core_->List().StatusBarSearch(250, prompts_)), "0104");
  EXPECT_EQ(Hit(core_->List().StatusBarSearch(250, prompts_)), "-");
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"提示信息: 搜索完毕"});
}

TEST_F(ListOperationsTest, InitSelectedListsUnreachableClientsAndStillEmptiesRows) {
  Stage("0101", kStatusWorking, "3", "10.0.0.1");
  Stage("0102", kStatusLoggedIn, "1", "10.0.0.2");
  Stage("0104", kStatusLoggedIn, "1", "");  // no address: nothing to reset
  core_->State().SetLoginCount(3);
  RecordingResetter resetter;
  resetter.unreachable = {"10.0.0.2"};
  prompts_.QueueAnswer(true);
  core_->List().InitSelectRows({"0101", "0102", "0104", "0105"}, resetter, prompts_);

  EXPECT_EQ(resetter.calls, (std::vector<std::pair<std::string, std::string>>{
                                {"10.0.0.1", "0101"}, {"10.0.0.2", "0102"}}));
  for (const char* exam_number : {"0101", "0102", "0104"}) {
    const CandidateRow row = *core_->Candidates().Row(exam_number);
    EXPECT_EQ(row.Status(), "") << exam_number;
    EXPECT_EQ(row.Address(), "") << exam_number;
    EXPECT_EQ(row.StageMark(), "") << exam_number;
  }
  EXPECT_EQ(core_->State().LoginCount(), 0);
  const auto history = prompts_.History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].caption, "警告信息");
  EXPECT_EQ(history[0].text, "确定初始选中的考生信息?");
  EXPECT_EQ(history[1].caption, "提示信息");
  EXPECT_EQ(history[1].text, "IP为 '10.0.0.2'  ,考号为 '0102'  的客户机初始化失败\r\n");
}

TEST_F(ListOperationsTest, InitSelectedNoChangesNothing) {
  Stage("0101", kStatusWorking, "3", "10.0.0.1");
  RecordingResetter resetter;
  core_->List().InitSelectRows({"0101"}, resetter, prompts_);  // the default answer is No
  EXPECT_EQ(core_->Candidates().Row("0101")->Status(), kStatusWorking);
  EXPECT_TRUE(resetter.calls.empty());
}

TEST_F(ListOperationsTest, InitAllResetsMarkedRowsAndKeepsLoginCount) {
  Stage("0101", kStatusWorking, "3", "10.0.0.1");
  Stage("0102", kStatusLoggedIn, "", "10.0.0.2");  // address but no stage mark: no reset
  core_->State().SetLoginCount(2);
  core_->List().RecountStatusBar();
  RecordingResetter resetter;
  resetter.unreachable = {"10.0.0.1"};  // failures are ignored
  prompts_.QueueAnswer(true);
  std::vector<std::size_t> progress;
  core_->List().InitAllRows(resetter, prompts_,
                            [&](std::size_t done, std::size_t) { progress.push_back(done); });
  EXPECT_EQ(resetter.calls.size(), 1u);
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(core_->State().LoginCount(), 2);
  EXPECT_EQ(core_->Status().Text(4), "");
  EXPECT_EQ(core_->Status().Text(0), "导入考生   5 人");
  EXPECT_TRUE(prompts_.Messages().empty());
  for (const CandidateRow& row : core_->Candidates().Snapshot()) {
    EXPECT_EQ(row.Status(), "") << row.caption;  // also 0103's status from the roster
  }
}

TEST(InitAllTest, EmptyListAsksNothing) {
  ServerHome home;
  auto core = home.Start();
  ScriptedPrompts prompts;
  RecordingResetter resetter;
  core->List().InitAllRows(resetter, prompts);
  EXPECT_TRUE(prompts.History().empty());
}

}  // namespace
}  // namespace lumora::server
