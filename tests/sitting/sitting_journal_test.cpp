// The sitting journal: a console killed mid-exam resumes its sitting from it, and the end then
// packs every package.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "lumora/archive/zip_reader.h"
#include "sitting_fixture.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kCandidates = 6;

std::vector<std::string> EntryNames(const fs::path& zip) {
  ZipReader reader(zip, {});
  std::vector<std::string> names;
  for (const ZipEntry& entry : reader.Entries()) names.push_back(entry.name);
  return names;
}

std::string Address(int i) { return "10.0.0." + std::to_string(i); }

// A sitting that got as far as a crash leaves it: five booths logged in, the exam started,
// four finished with their packages uploaded, one still working, one record-fail report.
void RunUntilCrash(SittingFixture& f) {
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  for (int i = 1; i <= 5; ++i) f.Reach({ExamNumber(i), std::string(kStatusWaiting), Address(i)});
  ASSERT_TRUE(f.controller->Start());
  for (int i = 1; i <= 4; ++i) {
    f.Reach({ExamNumber(i), std::string(i % 2 ? kStatusUploaded : kStatusFinished), Address(i)});
    f.Upload(ExamNumber(i));
  }
  f.Reach({ExamNumber(5), std::string(kStatusWorking), Address(5)});
  f.core->Candidates().UpdateCandidateRow(-1, "0003", {{kSubAnswer, "A;C;B"}});
  f.core->State().AppendRecordFail("0002,考生2,10.0.0.2,3.wav,申请重考,2011.03.02.08.05");
}

void AppendBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << bytes;
}

TEST(SittingJournal, ResumeAfterCrashRestoresTheSittingAndPacksEveryPackage) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", kCandidates);
  RunUntilCrash(f);
  const fs::path journal_file = f.core->Paths().sitting_journal;
  // The kill came while one more report was being journaled.
  AppendBytes(journal_file, "5d41402a row\t0005\tlistening1\t10.0");

  f.Restart();
  EXPECT_EQ(f.core->Candidates().Size(), 0u) << "a new start knows nothing of the sitting";
  const JournalReadOutcome read = ReadSittingJournal(journal_file);
  ASSERT_TRUE(read.ok()) << read.Describe();
  EXPECT_TRUE(read->torn_tail);
  EXPECT_TRUE(read->started);
  EXPECT_FALSE(read->closed);

  const ResumeOutcome resumed =
      f.controller->Resume(*read, *f.core->TestLoading().DefaultKeyStore());
  ASSERT_TRUE(resumed.ok()) << resumed.Describe();
  EXPECT_TRUE(resumed->started);
  EXPECT_EQ(resumed->rows_restored, 5);
  EXPECT_EQ(resumed->rows_missing, 0);
  EXPECT_TRUE(f.services.http && f.services.ftp);
  EXPECT_EQ(f.controller->Toolbar().Phase(), SittingPhase::kStarted);
  EXPECT_TRUE(f.controller->Toolbar().Enabled(ToolbarButton::kOver));
  EXPECT_TRUE(f.core->State().ExamStarted());
  EXPECT_EQ(f.core->State().LoginCount(), 5);
  EXPECT_EQ(f.core->Candidates().Size(), static_cast<std::size_t>(kCandidates));
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const CandidateRow row = *f.core->Candidates().Row(ExamNumber(i));
    EXPECT_EQ(row.Address(), Address(i));
    EXPECT_EQ(row.sub_items[kSubTestName], "test1");
  }
  EXPECT_EQ(f.Status("0001"), kStatusUploaded);
  EXPECT_EQ(f.Status("0002"), kStatusFinished);
  EXPECT_EQ(f.Status("0005"), kStatusWorking);
  EXPECT_TRUE(f.Status("0006").empty());
  EXPECT_EQ(f.core->Candidates().Row("0003")->sub_items[kSubAnswer], "A;C;B");
  EXPECT_NE(f.core->State().RecordFailText().find("申请重考"), std::string::npos);

  // The booths go on reporting to the resumed console, and the end packs every package.
  f.Reach({"0005", std::string(kStatusUploaded), Address(5)});
  f.Upload("0005");
  const auto end_ended = f.controller->End();
  ASSERT_TRUE(end_ended.ok()) << end_ended.Describe();
  const EndOutcome& end = *end_ended;
  ASSERT_EQ(end.result, EndOutcome::Result::kPacked);
  const std::vector<std::string> names = EntryNames(end.zip_file);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_NE(std::find(names.begin(), names.end(), ExamNumber(i) + ".zip"), names.end())
        << ExamNumber(i);
  }
  EXPECT_NE(std::find_if(names.begin(), names.end(),
                         [](const std::string& n) { return n.ends_with("_RecordFailLog.txt"); }),
            names.end());

  // Closed and compacted: nothing to resume, every row in its last state.
  const JournalReadOutcome after = ReadSittingJournal(journal_file);
  ASSERT_TRUE(after.ok()) << after.Describe();
  EXPECT_TRUE(after->closed);
  EXPECT_EQ(after->zip_file, end.zip_file);
  EXPECT_FALSE(after->torn_tail);
  ASSERT_EQ(after->rows.size(), 5u);
  for (const JournaledRow& row : after->rows) {
    EXPECT_EQ(row.values[2], kStatusFinished) << row.exam_number;
  }
  EXPECT_FALSE(f.controller->Resume(*after, *f.core->TestLoading().DefaultKeyStore()).ok());
}

TEST(SittingJournal, ResumeBeforeTheStartReopensLogin) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", 3);
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  f.Reach({"0002", std::string(kStatusWaiting), Address(2)});

  f.Restart();
  const JournalReadOutcome read = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(read.ok()) << read.Describe();
  EXPECT_FALSE(read->started);
  const ResumeOutcome resumed =
      f.controller->Resume(*read, *f.core->TestLoading().DefaultKeyStore());
  ASSERT_TRUE(resumed.ok()) << resumed.Describe();
  EXPECT_FALSE(resumed->started);
  EXPECT_EQ(f.controller->Toolbar().Phase(), SittingPhase::kLoginAllowed);
  EXPECT_TRUE(f.controller->Toolbar().Enabled(ToolbarButton::kStart));
  EXPECT_FALSE(f.core->State().ExamStarted());
  EXPECT_EQ(f.Status("0002"), kStatusWaiting);
  // The candidates still to come may log in as the free users of a system test.
  EXPECT_EQ(f.core->State().FreeUserCount(), 2u);
}

// A row emptied by "当前考生" before the crash is still collected from its station, and still
// named by the end, after the resume.
TEST(SittingJournal, ResumeKeepsWhatInitSelectedKeptForCollection) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", kCandidates);
  RunUntilCrash(f);
  RecordingResetter resetter;
  f.core->List().InitSelectRows({"0005"}, resetter, f.prompts);
  ASSERT_EQ(f.core->Candidates().Row("0005")->Address(), "");

  f.Restart();
  const JournalReadOutcome read = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(read.ok()) << read.Describe();
  ASSERT_TRUE(f.controller->Resume(*read, *f.core->TestLoading().DefaultKeyStore()).ok());
  const CandidateRow row = *f.core->Candidates().Row("0005");
  EXPECT_EQ(row.Address(), "");
  EXPECT_EQ(row.CollectionAddress(), Address(5));
  EXPECT_EQ(row.reset_stage_mark, "3");
  EXPECT_TRUE(row.TookPart());
  EXPECT_FALSE(f.core->Candidates().Row("0006")->TookPart());
}

TEST(SittingJournal, ResumeFailsCleanlyWithoutTheRosterCopy) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", 2);
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  f.Reach({"0001", std::string(kStatusWaiting), Address(1)});
  const fs::path copy = f.core->Roster().CopyPath();

  f.Restart();
  fs::remove(copy);
  const JournalReadOutcome read = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(read.ok()) << read.Describe();
  const ResumeOutcome resumed =
      f.controller->Resume(*read, *f.core->TestLoading().DefaultKeyStore());
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(resumed.code(), SittingErrc::kResumeRosterFailed);
  EXPECT_NE(resumed.cause().find(copy.filename().string()), std::string::npos) << resumed.cause();
  // The proctor is told in Chinese what failed; the cause is in the diagnostic log.
  EXPECT_EQ(ResumeFailedText(resumed.code()), "上次考试的考生信息表不能读取！");
  const std::string log = ReadFile(f.core->Paths().diagnostic_log);
  EXPECT_NE(log.find("[sitting] the sitting was not resumed: " + resumed.cause()),
            std::string::npos)
      << log;
  EXPECT_FALSE(f.services.http || f.services.ftp);
  // The journal is left for another try.
  EXPECT_FALSE(ReadSittingJournal(f.core->Paths().sitting_journal)->closed);
  EXPECT_EQ(ReadSittingJournal(f.core->Paths().sitting_journal)->rows.size(), 1u);
}

// A new sitting after a start without resuming never deletes the unfinished journal.
TEST(SittingJournal, NewSittingKeepsAnUnfinishedJournalAside) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", 2);
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  f.Reach({"0001", std::string(kStatusWaiting), Address(1)});
  const fs::path journal_file = f.core->Paths().sitting_journal;
  const std::string before = ReadFile(journal_file);

  f.Restart();
  ASSERT_TRUE(f.core->Roster().Import(f.roster_file, f.prompts));
  f.core->State().SetTestsLoaded(true);
  f.controller->SyncReady();
  ASSERT_TRUE(f.controller->AllowLogin());
  const fs::path aside = journal_file.string() + ".2011.03.02.08.05";
  EXPECT_EQ(ReadFile(aside), before);
  const JournalReadOutcome fresh = ReadSittingJournal(journal_file);
  ASSERT_TRUE(fresh.ok()) << fresh.Describe();
  EXPECT_TRUE(fresh->rows.empty());

  // A second one in the same minute takes the next name.
  f.Restart();
  ASSERT_TRUE(f.core->Roster().Import(f.roster_file, f.prompts));
  f.core->State().SetTestsLoaded(true);
  f.controller->SyncReady();
  ASSERT_TRUE(f.controller->AllowLogin());
  EXPECT_TRUE(fs::exists(journal_file.string() + ".2011.03.02.08.05-2"));
}

}  // namespace
}  // namespace lumora::server::testing
