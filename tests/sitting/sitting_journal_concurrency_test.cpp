// The sitting journal heard from the handler threads at once (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>

#include "sitting_fixture.h"

namespace lumora::server::testing {
namespace {

// The handler threads change rows at once: the last record of every row is its last state.
TEST(SittingJournal, ConcurrentReportsLeaveEachRowsLastState) {
  SittingFixture f;
  f.journaled = true;
  f.Open("", 4);
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string number = ExamNumber(1 + (t + i) % 4);
        f.core->Candidates().UpdateCandidateRow(
            -1, number, {{kSubRecordTime, std::to_string(t) + ":" + std::to_string(i)}});
        if (i % 5 == 0) f.core->State().AppendRecordFail(number + "," + std::to_string(i));
        // Saved answers arrive from the same threads: a new file, or again one already saved.
        if (i % 3 == 0) {
          f.core->Candidates().AddSavedAnswer(
              number, {"t" + std::to_string(t) + "_" + std::to_string(i % 6) + ".wav",
                       std::string(32, 'a' + static_cast<char>(i % 6)), "1", "1",
                       static_cast<std::uint64_t>(i)});
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const JournalReadOutcome read = ReadSittingJournal(f.core->Paths().sitting_journal);
  ASSERT_TRUE(read.ok()) << read.Describe();
  EXPECT_FALSE(read->torn_tail);
  EXPECT_EQ(read->record_fails.size(), 20u);
  ASSERT_EQ(read->rows.size(), 4u);
  for (const JournaledRow& row : read->rows) {
    EXPECT_EQ(row.values[3], f.core->Candidates().Row(row.exam_number)->sub_items[kSubRecordTime])
        << row.exam_number;
  }
  ASSERT_EQ(read->saved.size(), 4u);
  for (const JournaledSavedAnswers& saved : read->saved) {
    EXPECT_EQ(saved.answers, f.core->Candidates().Row(saved.exam_number)->saved_answers)
        << saved.exam_number;
  }
}

}  // namespace
}  // namespace lumora::server::testing
