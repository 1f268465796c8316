// Many service threads updating the list at once: no lost ViewChanges count, no half-written
// row. Also run under ThreadSanitizer (label "tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/line_log.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

constexpr int kThreads = 8;
constexpr int kUpdatesPerThread = 10000;
constexpr int kRows = 250;

std::string ExamNumber(int row) { return "K" + std::to_string(1000 + row); }

TEST(CandidateListConcurrencyTest, ParallelUpdatesLoseNothing) {
  LineLog log;
  CandidateList list(log, testing::FixedTime);
  std::vector<CandidateRow> rows(kRows);
  for (int r = 0; r < kRows; ++r) rows[static_cast<std::size_t>(r)].caption = ExamNumber(r);
  list.Fill(std::move(rows));
  log.Clear();

  std::atomic<int> notifications{0};
  list.Subscribe([&](const ListChange&) { notifications.fetch_add(1); });

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // A reader that checks every row it sees: progress and behaviour are written together by
  // each update, so they must always agree.
  std::thread reader([&] {
    while (!done.load()) {
      for (const CandidateRow& row : list.Snapshot()) {
        if (row.sub_items[kSubProgress] != row.sub_items[kSubBehaviour]) torn.fetch_add(1);
      }
    }
  });

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&list, t] {
      for (int i = 0; i < kUpdatesPerThread; ++i) {
        const std::string stamp = std::to_string(t) + ":" + std::to_string(i);
        list.UpdateCandidateRow(
            i % 7, ExamNumber((i * kThreads + t) % kRows),
            {{kSubProgress, stamp}, {kSubBehaviour, stamp}, {kSubPollCount, std::to_string(t)}});
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  done = true;
  reader.join();

  constexpr int kTotal = kThreads * kUpdatesPerThread;
  EXPECT_EQ(list.ViewChanges(), kTotal);
  EXPECT_EQ(notifications.load(), kTotal);
  EXPECT_EQ(torn.load(), 0);
  // Every update changed its row, so each wrote one monitor line and one separator.
  EXPECT_EQ(log.Size(), static_cast<std::size_t>(2 * kTotal));
  for (const CandidateRow& row : list.Snapshot()) {
    EXPECT_EQ(row.sub_items[kSubProgress], row.sub_items[kSubBehaviour]) << row.caption;
    EXPECT_FALSE(row.sub_items[kSubProgress].empty()) << row.caption;
  }
}

}  // namespace
}  // namespace lumora::server
