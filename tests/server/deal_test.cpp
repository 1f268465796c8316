// The exception console's core: the merged roster over every sitting, the query categories,
// sorting and finding, the exports of the query and combine pages, the merged record-fail logs.
// Rosters are written by hand in the file form; what we write is read back as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lumora/common/diagnostic_log.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/scripted_prompts.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RosterRow;
using testing::RosterXml;
using testing::WriteFile;

// Keeps the order of the rows, which the sorting test depends on.
std::vector<std::string> Numbers(const std::vector<DealRow>& rows) {
  std::vector<std::string> numbers;
  for (const DealRow& row : rows) numbers.push_back(row.exam_number);
  return numbers;
}

// Sorts its own copy. Used where a test claims which candidates are present but not in what order.
std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class DealTest : public ::testing::Test {
 protected:
  fs::path Rosters() const { return folder_.path() / "考生信息表目录"; }
  void Roster(const std::string& name, const std::vector<RosterRow>& rows) {
    WriteFile(Rosters() / name, RosterXml(rows));
  }
  // Rebuilds the merged roster before each query, so changes to the roster files are seen. It uses
  // EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // rows. The streamed message is evaluated only on failure, when there is one to read.
  std::vector<DealRow> Query(DealCategory category, std::string_view sitting = "") {
    EXPECT_TRUE(BuildMergedRoster(Rosters(), prompts_).ok()) << prompts_.Messages().back();
    std::vector<DealRow> rows;
    EXPECT_TRUE(QueryMergedRoster(Rosters(), category, sitting, rows, prompts_).ok());
    return rows;
  }
  // Plays a proctor who accepts the dialog with this file. The returned function notes the
  // proposed name in proposed_, so it must not outlive the fixture; the path is captured by copy.
  SaveFileChooser Choose(const fs::path& file) {
    return [this, file](const std::string& proposed) {
      proposed_ = proposed;
      return std::optional<fs::path>(file);
    };
  }

  TestFolder folder_;
  ScriptedPrompts prompts_;
  // The name from the latest call of a chooser; it keeps its old value when an export stops before
  // asking for a file.
  std::string proposed_;
};

// A candidate in two rosters ends with the status of the higher rank, whichever is read first;
// exam numbers meet without regard to letter case.
TEST_F(DealTest, MergeKeepsTheHigherRankInEitherOrder) {
  struct Case {
    const char* label;
    const char* first_status;
    const char* second_status;
    const char* merged;
  };
  const Case cases[] = {
      {"waiting then finished", "等待开始", "考试完毕", "考试完毕"},
      {"finished then waiting", "考试完毕", "等待开始", "考试完毕"},
      {"unknown then empty", "别的", "", "别的"},
      {"uploading then uploaded", "上传答案", "上传完毕", "上传完毕"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A merge also keeps what the previous merged roster held. Without this, the finished status
    // of the first case would outrank the statuses of the later ones.
    fs::remove_all(Rosters());
    // The spelling ab01 from the file read first is the one that stays; 0102 is a bystander that
    // must come through unmixed.
    Roster("a.xml", {{"ab01", "甲", "01", c.first_status}, {"0102", "乙", "01", ""}});
    Roster("b.xml", {{"AB01", "甲二", "02", c.second_status}});
    const auto rows = Query(DealCategory::kAll);
    ASSERT_EQ(Sorted(Numbers(rows)), (std::vector<std::string>{"0102", "ab01"}));
    // The order of the merged rows is not promised here, so the row is picked by number.
    const DealRow& merged = rows[0].exam_number == "ab01" ? rows[0] : rows[1];
    EXPECT_EQ(merged.status, c.merged);
  }
}

TEST_F(DealTest, MergedRosterKeepsCandidatesOfRemovedRosters) {
  Roster("a.xml", {{"0101", "甲", "01", "考试完毕"}});
  Roster("b.xml", {{"0201", "乙", "02", "正在考试"}});
  Query(DealCategory::kAll);
  fs::remove(Rosters() / "b.xml");
  // The second merge takes 0201 from the merged roster written by the first. Deleting a roster
  // file is therefore not enough to drop its candidates.
  const auto rows = Query(DealCategory::kAll);
  EXPECT_EQ(Sorted(Numbers(rows)), (std::vector<std::string>{"0101", "0201"}));
  // Read back as a table: the merged roster is a data packet file of the roster's fields.
  const DataPacket merged = DataPacket::LoadFromFile(Rosters() / kMergedRosterName);
  EXPECT_EQ(merged.RowCount(), 2u);
  EXPECT_TRUE(merged.HasField("Kt_mc"));
}

TEST_F(DealTest, MergeAndQueryFailuresAreShownAndWriteNothing) {
  fs::create_directories(Rosters());
  // Starts with one stale row to show that a failed query empties the list and does not leave old
  // results on display.
  std::vector<DealRow> rows{DealRow{}};
  EXPECT_EQ(QueryMergedRoster(Rosters(), DealCategory::kAll, "", rows, prompts_).error,
            CoreErrc::kMergedRosterMissing);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(prompts_.Messages().back(), "错误信息: 没找到xml表!");

  // The folder exists but holds no roster, which is a different error from the missing merged
  // roster above.
  const DealResult none = BuildMergedRoster(Rosters(), prompts_);
  EXPECT_EQ(none.error, CoreErrc::kNoRosterFiles);
  EXPECT_EQ(none.message, "目录 " + Rosters().string() + " 中, 找不到要搜索的xml文件!      ");

  Roster("a.xml", {{"0101", "甲", "01", ""}});
  WriteFile(Rosters() / "b.xml", "<DATAPACKET><METADATA>");  // cut short
  // One unreadable roster stops the whole merge, although a.xml is good, so no partial roster is
  // left behind.
  EXPECT_EQ(BuildMergedRoster(Rosters(), prompts_).error, CoreErrc::kUnreadableFile);
  EXPECT_FALSE(fs::exists(Rosters() / kMergedRosterName));
}

TEST_F(DealTest, CategoriesAndSittingsSelectTheirCandidates) {
  // Sittings 01, 02 and 1 are mixed with three kinds of status: empty, finished and in between.
  // Each category below takes one kind or a union of them.
  Roster("a.xml", {{"0001", "甲", "01", ""},
                   {"0002", "乙", "01", "等待开始"},
                   {"0003", "丙", "01", "考试完毕"},
                   {"0004", "丁", "02", "上传答案"},
                   {"0005", "戊", "1", "考试完毕"}});
  struct Case {
    DealCategory category;
    const char* sitting;
    std::vector<std::string> numbers;
  };
  // Abnormal means a status that is neither empty nor finished, absent means an empty one, and
  // not-normal is both together: 0002 and 0004 plus 0001. Blanks around the sitting are dropped,
  // so " 01 " works as 01. The quote in "9'" must simply match nobody and not break the filter.
  const Case cases[] = {
      {DealCategory::kAbnormal, "", {"0002", "0004"}},
      {DealCategory::kAbsent, "", {"0001"}},
      {DealCategory::kNotNormal, "", {"0001", "0002", "0004"}},
      {DealCategory::kNormal, "", {"0003", "0005"}},
      {DealCategory::kAll, "", {"0001", "0002", "0003", "0004", "0005"}},
      {DealCategory::kAbnormal, " 01 ", {"0002"}},
      {DealCategory::kNormal, "01", {"0003"}},
      {DealCategory::kAll, "02", {"0004"}},
      // The sitting compares as text: "1" is not "01".
      {DealCategory::kNormal, "1", {"0005"}},
      {DealCategory::kAbsent, "1", {}},
      {DealCategory::kAll, "9'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DealCategoryCaption(c.category)) + " sitting '" + c.sitting + "'");
    const auto rows = Query(c.category, c.sitting);
    EXPECT_EQ(Sorted(Numbers(rows)), c.numbers);
    // Rows arrive ticked, so an export straight after a query takes them all unless the proctor
    // unticks some.
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const DealRow& r) { return r.ticked; }));
  }
}

TEST_F(DealTest, EveryoneFinishedLeavesNoAbnormalRows) {
  Roster("a.xml", {{"0001", "甲", "01", "考试完毕"}, {"0002", "乙", "01", "考试完毕"}});
  // Query also expects success, so finding nobody is an empty list and not an error.
  EXPECT_TRUE(Query(DealCategory::kAbnormal).empty());
}

TEST_F(DealTest, CategoryWordsAndCaptions) {
  for (DealCategory category : kDealCategories) {
    // Each caption must lead back to its own category, so two categories cannot share a caption.
    EXPECT_EQ(DealCategoryFromText(DealCategoryCaption(category)), category);
  }
  // The English words are accepted in any letter case, but only whole: "abnormals" is refused.
  EXPECT_EQ(DealCategoryFromText("Not-Normal"), DealCategory::kNotNormal);
  EXPECT_EQ(DealCategoryFromText("abnormals"), std::nullopt);
  // A quote in the sitting is doubled, so 0'1 stays one text literal and cannot end it early.
  EXPECT_EQ(DealFilterText(DealCategory::kAbnormal, "0'1"),
            "Cc_h='0''1' and (Status<>'考试完毕' and Status<>'')");
  // A blank sitting gives no condition and neither does the category for everyone, so the filter
  // is empty and lets all rows through.
  EXPECT_EQ(DealFilterText(DealCategory::kAll, " "), "");
}

TEST_F(DealTest, SortingByExamNumberAscendsOtherColumnsDescend) {
  std::vector<DealRow> rows(3);
  rows[0].exam_number = "b2";
  rows[0].status = "考试完毕";
  rows[1].exam_number = "A1";
  rows[1].status = "上传答案";
  rows[2].exam_number = "a3";
  rows[2].status = "正在考试";
  // Small and capital letters are not kept apart: a3 comes between A1 and b2.
  SortDealRows(rows, DealColumn::kExamNumber);
  EXPECT_EQ(Numbers(rows), (std::vector<std::string>{"A1", "a3", "b2"}));
  // Descending by text. The statuses begin with 考 (U+8003), 正 (U+6B63) and 上 (U+4E0A), so the
  // finished candidate comes first; this is character order, not the rank used when merging.
  SortDealRows(rows, DealColumn::kStatus);
  EXPECT_EQ(rows.front().status, "考试完毕");
  EXPECT_EQ(rows.back().status, "上传答案");
}

TEST_F(DealTest, FindHighlightsEveryMatchOrSaysNone) {
  std::vector<DealRow> rows(3);
  rows[0].exam_number = "0102";
  rows[1].exam_number = "ab01";
  rows[2].exam_number = "AB01";
  prompts_.QueueText(std::string(" Ab01 "));
  // The input is trimmed and compared without regard to case, so rows 1 and 2 both match. The
  // result is the index of the first, while both are highlighted.
  EXPECT_EQ(FindDealRows(rows, prompts_), std::optional<std::size_t>(1));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.highlighted; }), 2);
  EXPECT_FALSE(rows[0].highlighted);

  prompts_.QueueText(std::string("9999"));
  EXPECT_EQ(FindDealRows(rows, prompts_), std::nullopt);
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 找不到考号为: 9999 的考生!        ");
  // A failed search also takes away the highlights of the earlier one, so no stale match stays
  // marked.
  EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](auto& r) { return r.highlighted; }));

  const std::size_t shown = prompts_.History().size();
  // No text stands for a cancelled box, which must end quietly and without the not-found message.
  prompts_.QueueText(std::nullopt);
  EXPECT_EQ(FindDealRows(rows, prompts_), std::nullopt);
  EXPECT_EQ(prompts_.History().size(), shown + 1);  // only the box itself
}

TEST_F(DealTest, DuplicateTickedNumbersBlockTheExportUntilOneIsUnticked) {
  Roster("a.xml", {{"0101", "甲", "03", "正在考试"}, {"0102", "乙", "03", ""}});
  Roster("b.xml", {{"0103", "丙", "03", "上传答案"}});
  // Gives 0101 and 0103; 0102 has an empty status and so counts as absent, not abnormal.
  std::vector<DealRow> rows = Query(DealCategory::kAbnormal, "03");
  ASSERT_EQ(rows.size(), 2u);
  DealRow twin = rows[0];
  twin.exam_number = "0101";
  rows.push_back(twin);  // the list may hold one number twice (a roster with repeated rows)
  const fs::path out = folder_.path() / "out.xml";

  DealResult result = ExportTickedRows(rows, DealCategory::kAbnormal, "03", Choose(out), prompts_);
  EXPECT_EQ(result.error, CoreErrc::kDuplicateExamNumbers);
  EXPECT_EQ(result.message, "导出信息中考号重复! 已标记为红色, 请处理...      ");
  // The export puts the list in exam number order, which brings the twins together: the rows are
  // now 0101, 0101, 0103. Indexes taken before the call may point to other rows afterwards.
  EXPECT_EQ(rows[0].mark, "X");
  EXPECT_EQ(rows[1].mark, "X");
  EXPECT_EQ(rows[2].mark, "");
  EXPECT_FALSE(fs::exists(out));

  // Only ticked rows take part in the duplicate check and in the file, so unticking one twin is
  // enough; the row itself stays in the list.
  rows[1].ticked = false;
  result = ExportTickedRows(rows, DealCategory::kAbnormal, "03", Choose(out), prompts_);
  ASSERT_TRUE(result.ok()) << result.message;
  // The name is built from the rows and the query: room 02, sitting 03 and the category in words.
  EXPECT_EQ(proposed_, "01_第02试室_第03场_异常考生.xml");
  EXPECT_EQ(result.message, "信息表 " + out.string() + " 导出成功!        ");
  const DataPacket roster = DataPacket::LoadFromFile(out);
  EXPECT_EQ(roster.Fields(), EmptyExportTable().Fields());
  ASSERT_EQ(roster.RowCount(), 2u);
  // Exported candidates are written as fresh entries: sitting 03 gives way to kExportedSitting and
  // the old status is dropped, so 0103 no longer says it was uploading.
  for (std::size_t r = 0; r < roster.RowCount(); ++r) {
    EXPECT_EQ(roster.GetString(r, "Cc_h"), kExportedSitting);
    EXPECT_EQ(roster.GetString(r, "Kc_h"), "01");
    EXPECT_EQ(roster.GetString(r, "Status"), "");
  }
  EXPECT_EQ(roster.GetString(0, "Ks_h"), "0101");
  EXPECT_EQ(roster.GetString(1, "Ks_h"), "0103");
}

TEST_F(DealTest, ExportAsksBeforeOverwritingAndDoesNothingWithoutRows) {
  std::vector<DealRow> rows;
  const fs::path out = folder_.path() / "out.xml";
  EXPECT_EQ(ExportTickedRows(rows, DealCategory::kAll, "", Choose(out), prompts_).error,
            CoreErrc::kEmptyList);
  // The empty list is refused before the chooser or any question comes up.
  EXPECT_TRUE(prompts_.History().empty());

  rows.resize(1);
  rows[0].exam_number = "0101";
  rows[0].ticked = true;
  // The known content shows whether a refused overwrite really left the file alone.
  WriteFile(out, "keep");
  prompts_.QueueAnswer(false);
  EXPECT_EQ(ExportTickedRows(rows, DealCategory::kAll, "", Choose(out), prompts_).error,
            CoreErrc::kCancelled);
  EXPECT_EQ(ReadFile(out), "keep");
  EXPECT_EQ(prompts_.History().back().text,
            "目标文件 " + out.string() + " 已经存在, 确定覆盖?        ");
  // Without a sitting its part of the name is left out, while the row's empty room still leaves
  // the words around it.
  EXPECT_EQ(proposed_, "_第试室_全部考生.xml");

  prompts_.QueueAnswer(true);
  EXPECT_TRUE(ExportTickedRows(rows, DealCategory::kAll, "", Choose(out), prompts_).ok());
  EXPECT_EQ(DataPacket::LoadFromFile(out).RowCount(), 1u);

  const fs::path nowhere = folder_.path() / "missing" / "sub" / "x.xml";
  // Only the folder "missing" is made. "sub" then becomes a plain file, so the folder for x.xml
  // cannot exist and the write has to fail.
  fs::create_directories(nowhere.parent_path().parent_path());
  WriteFile(nowhere.parent_path(), "a file where the folder should be");
  const DealResult failed =
      ExportTickedRows(rows, DealCategory::kAll, "", Choose(nowhere), prompts_);
  EXPECT_EQ(failed.error, CoreErrc::kWriteFailed);
  EXPECT_EQ(failed.message, "导出信息表 " + nowhere.string() + " 失败!      ");
  EXPECT_FALSE(failed.cause.empty());  // for the diagnostic log, not shown
}

// Files that do not load or cannot be written: the proctor reads what failed in Chinese, without
// folders or the system's words; those are in the result's cause, which the diagnostic log
// takes with the file's path.
TEST_F(DealTest, FailedFilesAreToldInChineseAndTheirCauseIsLogged) {
  const fs::path speech = folder_.path() / "语音质量检测目录";
  const fs::path work = folder_.path();
  // A valid, empty base table, so the two incident cases fail only because of the log or the
  // target they name.
  EmptyRecordFailTable().SaveToFile(work / "Recordfail.xml", PacketEncoding::kUtf8);
  WriteFile(speech / "c_RecordFailLog.xml", "<broken");
  EmptyRecordFailTable().SaveToFile(speech / "d_RecordFailLog.xml", PacketEncoding::kUtf8);
  const fs::path blocked = work / "blocked";
  WriteFile(blocked, "a file where the folder should be");
  Roster("a.xml", {{"0101", "甲", "01", ""}});
  WriteFile(Rosters() / "b.xml", "<DATAPACKET><METADATA>");

  struct Case {
    std::string name;
    // Held back as a function so that each failure happens inside the loop, under its own trace
    // and with its own log.
    std::function<DealResult()> run;
    std::string message;
    fs::path file;
  };
  // The lambdas in cases capture this list and the path vectors below by reference, so they are
  // declared first and live until the loop is done.
  std::vector<DealRow> rows;
  const std::vector<fs::path> broken_log{speech / "c_RecordFailLog.xml"};
  const std::vector<fs::path> good_log{speech / "d_RecordFailLog.xml"};
  const std::vector<fs::path> broken_roster{Rosters() / "b.xml"};
  const Case cases[] = {
      {"merge over an unreadable roster", [&] { return BuildMergedRoster(Rosters(), prompts_); },
       "考生信息表 b.xml 不能读取！", Rosters() / "b.xml"},
      {"combine an unreadable roster",
       [&] { return AppendRosterRows(rows, broken_roster, prompts_); },
       "考生信息表 b.xml 不能读取！", Rosters() / "b.xml"},
      {"incidents from an unreadable log",
       [&] {
         return MergeIncidentLogs(work / "Recordfail.xml", broken_log, work / "merged.xml",
                                  prompts_);
       },
       "录音失败记录不能读取！", speech / "c_RecordFailLog.xml"},
      {"incidents that cannot be written",
       [&] {
         return MergeIncidentLogs(work / "Recordfail.xml", good_log, blocked / "merged.xml",
                                  prompts_);
       },
       "录音失败记录汇总表不能保存！", blocked / "merged.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the index of the case, 0 to 3, which gives every case its own log
    // file. Text logged by one case therefore cannot satisfy the checks of another.
    const fs::path log_file = work / ("diagnostics-" + std::to_string(&c - cases) + ".log");
    DiagnosticLog log(log_file);
    // LogDealCause writes the cause and hands the result on, so it can wrap a call without
    // changing what the caller sees.
    const DealResult result = LogDealCause(c.run(), log);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message, c.message);
    // What is shown is the same message behind the error title, without the cause.
    EXPECT_EQ(prompts_.Messages().back(), "错误信息: " + c.message);
    EXPECT_EQ(result.file, c.file);
    ASSERT_FALSE(result.cause.empty());
    const std::string logged = ReadFile(log_file);
    EXPECT_NE(logged.find("[post-exam]"), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.file.string()), std::string::npos) << logged;
    EXPECT_NE(logged.find(result.cause), std::string::npos) << logged;
  }

  // The merged roster that no longer loads when the query reads it.
  fs::remove(Rosters() / "b.xml");
  // The broken b.xml had to go first, as it would stop this merge. The merged roster is damaged
  // only after a good build, so the error below comes from the query's own read.
  ASSERT_TRUE(BuildMergedRoster(Rosters(), prompts_).ok());
  WriteFile(Rosters() / kMergedRosterName, "<DATAPACKET>");
  const DealResult query = QueryMergedRoster(Rosters(), DealCategory::kAll, "", rows, prompts_);
  EXPECT_EQ(query.error, CoreErrc::kUnreadableFile);
  EXPECT_EQ(prompts_.Messages().back(), "错误信息: 考生信息汇总表不能读取！");
  EXPECT_FALSE(query.cause.empty());
}

TEST_F(DealTest, CombinedRosterKeepsEachSittingAndTheSourceFile) {
  Roster("a.xml", {{"0101", "甲", "01", "考试完毕"}});
  // Number 0101 is in both files with different sittings. A merge would make one candidate of it;
  // combining keeps both rows.
  Roster("b.xml", {{"0101", "甲", "05", ""}, {"0201", "乙", "07", ""}});
  std::vector<DealRow> rows;
  const std::vector<fs::path> files{Rosters() / "a.xml", Rosters() / "b.xml"};
  ASSERT_TRUE(AppendRosterRows(rows, files, prompts_).ok());
  // Appends to the rows already listed: one from a.xml, two from b.xml and one more from a.xml
  // make four.
  ASSERT_TRUE(AppendRosterRows(rows, std::span(files).first(1), prompts_).ok());
  ASSERT_EQ(rows.size(), 4u);  // the same file added twice adds its rows twice
  // In a combined list the mark holds the source file's name, where the duplicate check of the
  // other export puts an X.
  EXPECT_EQ(rows[1].mark, "b.xml");
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](auto& r) { return r.ticked; }));
  // The second copy from a.xml, so three ticked rows remain for the file.
  rows[3].ticked = false;

  const fs::path out = folder_.path() / "combined.xml";
  const DealResult result = ExportCombinedRows(rows, "2026-12-14 09:05:01", Choose(out), prompts_);
  ASSERT_TRUE(result.ok()) << result.message;
  // The time becomes usable in a file name: the blank is dropped and the colons, which Windows
  // does not allow there, turn into underscores.
  EXPECT_EQ(proposed_, "01_2026-12-1409_05_01.xml");
  const DataPacket roster = DataPacket::LoadFromFile(out);
  ASSERT_EQ(roster.RowCount(), 3u);  // no duplicate check here
  // Sittings go out as they came in, unlike in the export of a query, which sets the same one for
  // all rows.
  EXPECT_EQ(roster.GetString(0, "Cc_h"), "01");
  EXPECT_EQ(roster.GetString(1, "Cc_h"), "05");
  EXPECT_EQ(roster.GetString(2, "Cc_h"), "07");

  WriteFile(Rosters() / "bad.xml", "not a table");
  const std::vector<fs::path> bad{Rosters() / "bad.xml"};
  EXPECT_EQ(AppendRosterRows(rows, bad, prompts_).error, CoreErrc::kUnreadableFile);
  // The unreadable file adds nothing and the four rows gathered before stay.
  EXPECT_EQ(rows.size(), 4u);
}

TEST_F(DealTest, IncidentLogsMergeWithIdsAcrossFiles) {
  const fs::path speech = folder_.path() / "语音质量检测目录";
  const fs::path work = folder_.path();
  EmptyRecordFailTable().SaveToFile(work / "Recordfail.xml", PacketEncoding::kUtf8);
  for (const auto& [file, count] : {std::pair{speech / "a_RecordFailLog.xml", 2},
                                    std::pair{speech / "sub" / "b_RecordFailLog.xml", 3}}) {
    DataPacket log = EmptyRecordFailTable();
    // IDs start at 1 again in each file, so they collide between the two. The numbers take the
    // first letter of the file name: a1, a2, b1, b2, b3.
    for (int i = 1; i <= count; ++i) {
      log.AppendRow({{"ID", std::to_string(i)},
                     {"Ks_h", file.stem().string().substr(0, 1) + std::to_string(i)},
                     {"checkstr", "1,2"}});
    }
    fs::create_directories(file.parent_path());
    log.SaveToFile(file, PacketEncoding::kUtf8);
  }
  // The search goes into subfolders, as b_RecordFailLog.xml lies one level down.
  const auto logs = IncidentLogFiles(speech);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].filename(), "a_RecordFailLog.xml");  // the folder's own files first

  const fs::path merged = work / kMergedIncidentsName;
  ASSERT_TRUE(MergeIncidentLogs(work / "Recordfail.xml", logs, merged, prompts_).ok());
  const DataPacket table = DataPacket::LoadFromFile(merged);
  ASSERT_EQ(table.RowCount(), 5u);
  // IDs run on across the files: the third row of the second log had ID 3 and is now the fifth row
  // with ID 5.
  EXPECT_EQ(table.GetInteger(4, "ID"), 5);
  // Row 2 is the first after the two of log a, so the rows follow the order of the file list.
  EXPECT_EQ(table.GetString(2, "Ks_h"), "b1");
  EXPECT_EQ(table.GetString(2, "checkstr"), "1,2");

  WriteFile(speech / "c_RecordFailLog.xml", "<broken");
  const std::vector<fs::path> broken{speech / "c_RecordFailLog.xml"};
  EXPECT_EQ(MergeIncidentLogs(work / "Recordfail.xml", broken, merged, prompts_).error,
            CoreErrc::kUnreadableFile);
  // The failed merge leaves the earlier result in place, still with its 2 + 3 rows.
  EXPECT_EQ(DataPacket::LoadFromFile(merged).RowCount(), 5u);
}

}  // namespace
}  // namespace lumora::server
