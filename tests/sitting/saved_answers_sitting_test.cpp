// Answers saved on the console as they were made: kept through a crash of the console by the
// sitting journal, and packed apart at the end for a candidate who has no package.
#include <gtest/gtest.h>

#include <algorithm>

#include "lumora/archive/zip_reader.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/saved_answers.h"
#include "sitting_fixture.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> EntryNames(const fs::path& zip) {
  ZipReader reader(zip, {});
  std::vector<std::string> names;
  for (const ZipEntry& entry : reader.Entries()) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// What the HTTP handler does with an accepted save: the file in place, then the row.
void Save(SittingFixture& f, const std::string& exam, const std::string& file,
          const std::string& bytes) {
  const fs::path folder = *SavedAnswerFolder(f.core->Paths(), exam);
  WriteFile(folder / file, bytes);
  ASSERT_EQ(
      f.core->Candidates().AddSavedAnswer(exam, {file, Md5HexOf(bytes), "1", "1", bytes.size()}),
      CandidateList::SaveOutcome::kSaved);
}

TEST(SavedAnswers, SurviveACrashOfTheConsoleAndGoApartAtTheEnd) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", 4);
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  for (int i = 1; i <= 3; ++i) {
    f.Reach({ExamNumber(i), std::string(kStatusWaiting), "10.0.0." + std::to_string(i)});
  }
  ASSERT_TRUE(f.controller->Start());
  Save(f, "0001", "a1.wav", "first");
  Save(f, "0002", "a1.wov", "second");
  Save(f, "0003", "a1.wav", "third");
  // 0002's station failed: it continues on a spare one.
  ASSERT_TRUE(f.core->Candidates().ContinueOnAnotherStation("0002"));
  f.Reach({"0002", std::string(kStatusWorking), "10.0.0.40"});
  f.Reach({"0003", std::string(kStatusFinished), "10.0.0.3"});
  f.Upload("0003");
  // Stored, answered 200, and the console killed before the journal had it.
  WriteFile(f.core->Paths().saved_answers / "0001" / "a2.wav", "unjournaled");
  // And a temporary file a kill left in the middle of a save: never an answer.
  WriteFile(f.core->Paths().saved_answers / "0001" / ".a3.wav.0123456789ab.part", "half");

  f.Restart();
  const JournalReadOutcome read = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(read.ok()) << read.Describe();
  ASSERT_EQ(read->saved.size(), 3U);
  EXPECT_EQ(read->saved[1].exam_number, "0002");
  EXPECT_TRUE(read->saved[1].continued);
  EXPECT_EQ(read->saved[1].answers,
            std::vector<SavedAnswer>({{"a1.wov", Md5HexOf("second"), "1", "1", 6}}));
  const ResumeOutcome resumed =
      f.controller->Resume(*read, *f.core->TestLoading().DefaultKeyStore());
  ASSERT_TRUE(resumed.ok()) << resumed.Describe();
  EXPECT_EQ(resumed->saved_answers, 4);
  const CandidateRow first = *f.core->Candidates().Row("0001");
  EXPECT_EQ(first.saved_answers,
            std::vector<SavedAnswer>({{"a1.wav", Md5HexOf("first"), "1", "1", 5},
                                      {"a2.wav", Md5HexOf("unjournaled"), "", "", 11}}));
  EXPECT_FALSE(first.continued);
  EXPECT_TRUE(f.core->Candidates().Row("0002")->ShowsContinued());

  // The resumed journal has what the resume adopted: a second crash loses nothing either.
  const JournalReadOutcome again = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->saved[0].answers.size(), 2U);

  const auto ended = f.controller->End();
  ASSERT_TRUE(ended.ok()) << ended.Describe();
  // 0003 has its package; 0001 and 0002 have only their saved answers.
  ASSERT_EQ(ended->saved_rescues.size(), 2U);
  const fs::path zip = f.core->Paths().abnormal / "0001_saved.zip";
  EXPECT_EQ(ended->saved_rescues[0].zip, zip);
  EXPECT_EQ(ended->saved_rescues[0].answers, 2);
  EXPECT_TRUE(ended->saved_rescues[0].error.empty()) << ended->saved_rescues[0].error;
  EXPECT_EQ(EntryNames(zip), std::vector<std::string>({"SavedAnswers.txt", "a1.wav", "a2.wav"}));
  EXPECT_EQ(EntryNames(f.core->Paths().abnormal / "0002_saved.zip"),
            std::vector<std::string>({"SavedAnswers.txt", "a1.wov"}));
  EXPECT_FALSE(fs::exists(f.core->Paths().abnormal / "0003_saved.zip"));
  EXPECT_TRUE(
      f.MessageShown("以下考生没有答案包, 已存答案另存到异常考生目录:\n0001  2 个答案  "
                     "0001_saved.zip\n0002  1 个答案  0002_saved.zip"));
  const auto monitor = f.core->Logs().monitor.Lines();
  EXPECT_EQ(std::count_if(monitor.begin(), monitor.end(),
                          [](const std::string& line) {
                            return line.find("没有答案包, 已存答案") != std::string::npos;
                          }),
            2);
  // The sitting zip is as ever: signed packages, no saved answers.
  for (const std::string& name : EntryNames(ended->zip_file)) {
    EXPECT_EQ(name.find("_saved"), std::string::npos) << name;
  }
}

TEST(SavedAnswers, ANewSittingKeepsTheEarlierOnesAside) {
  SittingFixture f;
  f.Open("", 2);
  WriteFile(f.core->Paths().saved_answers / "0001" / "a1.wav", "earlier");
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  EXPECT_FALSE(fs::exists(f.core->Paths().saved_answers));
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(f.core->Paths().upload_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Saved.")) {
      ++kept;
      EXPECT_TRUE(fs::exists(entry.path() / "0001" / "a1.wav"));
    }
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace lumora::server::testing
