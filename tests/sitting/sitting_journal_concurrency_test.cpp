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
}

}  // namespace
}  // namespace lumora::server::testing
