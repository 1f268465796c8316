#include "lumora/server/net/test_broadcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "../common/test_folder.h"
#include "net_fixture.h"

namespace lumora::server {
namespace {
using Kind = BroadcastAction::Kind;
namespace p = protocol;

std::vector<Kind> Kinds(const BroadcastActions& actions) {
  std::vector<Kind> kinds;
  for (const auto& a : actions) kinds.push_back(a.kind);
  return kinds;
}

std::vector<p::ChunkRecord> Chunks(const BroadcastActions& actions) {
  std::vector<p::ChunkRecord> chunks;
  for (const auto& a : actions) {
    if (a.kind == Kind::kSend) chunks.push_back(*p::DecodeChunkRecord(a.datagram));
  }
  return chunks;
}

class TestBroadcastTest : public ::testing::Test {
 protected:
  BroadcastFile File(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    NetFixtureHome::WriteFile(folder_.path() / name, bytes);
    return {name, folder_.path() / name};
  }
  // The chunks of a whole broadcast of `file` cut at `chunk_bytes`, then its completion.
  void CheckChunks(std::size_t size, const std::vector<std::size_t>& chunk_bytes,
                   const std::vector<p::ChunkRecord>& chunks, const BroadcastFile& file);
  TestFolder folder_;
  TestBroadcast broadcast_;
};

TEST(TestBroadcastRate, StartsAboveTheRate) {
  EXPECT_FALSE(TestBroadcast::RateReached(8, 10, 80));
  EXPECT_TRUE(TestBroadcast::RateReached(9, 10, 80));
  EXPECT_FALSE(TestBroadcast::RateReached(5, 0, 80));  // no expected count, no rate
}

TEST_F(TestBroadcastTest, ChunkSizesAtTheBoundary) {
  struct Row {
    std::size_t size;
    std::vector<std::size_t> chunk_bytes;
  } rows[] = {{30001, {30001}},
              {30002, {30001, 1}},
              {60000, {30001, 29999}},
              {90004, {30001, 30001, 30001, 1}}};
  // Chunks read ahead while the answers are awaited, as the service does, or read when due.
  for (const bool read_ahead : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.size << (read_ahead ? " read ahead" : ""));
      auto file = File("t.zip", row.size);
      std::vector<p::ChunkRecord> chunks;
      auto take = [&](const BroadcastActions& actions) {
        auto sent = Chunks(actions);
        chunks.insert(chunks.end(), sent.begin(), sent.end());
        const bool asked = std::any_of(actions.begin(), actions.end(),
                                       [](const auto& a) { return a.kind == Kind::kPrepareNext; });
        EXPECT_EQ(asked, broadcast_.CurrentState() == TestBroadcast::State::kAwaitingAcks);
        if (asked && read_ahead) broadcast_.PrepareNext();
      };
      take(broadcast_.Begin({file}, 1));
      while (broadcast_.CurrentState() == TestBroadcast::State::kAwaitingAcks) {
        take(broadcast_.OnAnswer("SendNext"));
      }
      CheckChunks(row.size, row.chunk_bytes, chunks, file);
    }
  }
}

void TestBroadcastTest::CheckChunks(std::size_t size, const std::vector<std::size_t>& chunk_bytes,
                                    const std::vector<p::ChunkRecord>& chunks,
                                    const BroadcastFile& file) {
  ASSERT_EQ(chunks.size(), chunk_bytes.size());
  std::string joined;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].chunk_number, static_cast<int>(i + 1));
    EXPECT_EQ(chunks[i].chunk_count, static_cast<int>(chunk_bytes.size()));
    EXPECT_EQ(chunks[i].total_size, static_cast<int>(size));
    EXPECT_EQ(chunks[i].file_name, "t.zip");
    joined.append(reinterpret_cast<const char*>(chunks[i].data.data()), chunk_bytes[i]);
    // What follows a short chunk's data is zeros, never the bytes of the chunk before.
    const auto tail = std::span(chunks[i].data).subspan(chunk_bytes[i]);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), std::byte{0}),
              static_cast<std::ptrdiff_t>(tail.size()));
  }
  EXPECT_EQ(joined, NetFixtureHome::ReadFile(file.path));
  EXPECT_EQ(broadcast_.CurrentState(), TestBroadcast::State::kAwaitingCompletion);
  broadcast_.OnAnswer("SendSuccess");
  EXPECT_EQ(Kinds(broadcast_.OnSettled()).back(), Kind::kFinished);
  EXPECT_FALSE(broadcast_.Active());
}

TEST_F(TestBroadcastTest, TimeoutLowersTheExpectationOrGivesUp) {
  auto file = File("t.zip", 100000);  // four chunks
  broadcast_.Begin({file}, 40);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Chunks(broadcast_.OnAnswer("SendNext")).empty());
  // Ten of forty answered: after the time-out the broadcast goes on expecting ten.
  auto actions = broadcast_.OnTimeout();
  ASSERT_EQ(Chunks(actions).size(), 1U);
  EXPECT_EQ(broadcast_.ExpectedAcks(), 10);
  for (int i = 0; i < 9; ++i) broadcast_.OnAnswer("SendNext");
  EXPECT_EQ(broadcast_.ChunkNumber(), 2);
  EXPECT_EQ(Chunks(broadcast_.OnAnswer("SendNext")).at(0).chunk_number, 3);
  // Nobody answers chunk 3: the broadcast ends.
  const auto kinds = Kinds(broadcast_.OnTimeout());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kStopTimeout, Kind::kCloseProgress, Kind::kFinished}));
  EXPECT_FALSE(broadcast_.Active());
}

TEST_F(TestBroadcastTest, LateCompletionAnswersNeverCutTheNextFileShort) {
  auto first = File("a.zip", 10);
  auto second = File("b.zip", 40000);
  broadcast_.Begin({first, second}, 3);
  EXPECT_EQ(broadcast_.CurrentState(), TestBroadcast::State::kAwaitingCompletion);
  EXPECT_EQ(Kinds(broadcast_.OnAnswer("SendSuccess")),
            (std::vector<Kind>{Kind::kStopTimeout, Kind::kArmSettle}));
  // The other clients' answers for a.zip arrive while settling and change nothing.
  EXPECT_TRUE(broadcast_.OnAnswer("SendSuccess").empty());
  const auto next = broadcast_.OnSettled();
  ASSERT_EQ(Chunks(next).size(), 1U);
  EXPECT_EQ(Chunks(next)[0].file_name, "b.zip");
  EXPECT_EQ(broadcast_.FileIndex(), 1U);
  // A stray completion answer while b.zip waits for its acknowledgements is ignored.
  EXPECT_TRUE(broadcast_.OnAnswer("SendSuccess").empty());
  EXPECT_EQ(broadcast_.CurrentState(), TestBroadcast::State::kAwaitingAcks);
  EXPECT_EQ(broadcast_.ExpectedAcks(), 3);
}

TEST_F(TestBroadcastTest, MissingFileEndsTheBroadcast) {
  const auto kinds = Kinds(broadcast_.Begin({{"gone.zip", folder_.path() / "gone.zip"}}, 1));
  EXPECT_EQ(kinds.front(), Kind::kOpenProgress);
  EXPECT_EQ(kinds.back(), Kind::kFinished);
  EXPECT_FALSE(broadcast_.Active());
}

}  // namespace
}  // namespace lumora::server
