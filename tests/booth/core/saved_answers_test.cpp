// Answers saved on the console as they are made, and fetched back for a continued exam: the
// flows' commands for each event, with the worker's jobs run in place and the transfers'
// answers scripted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "booth_fakes.h"
#include "lumora/booth/answer_restore.h"
#include "lumora/booth/answer_saver.h"
#include "lumora/booth/pack_jobs.h"
#include "lumora/security/file_digest.h"

namespace lumora::booth::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of the test's own, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

HttpReply Reply(long status) {
  HttpReply reply;
  reply.status = status;
  if (status != 200) reply.outcome = Fail(BoothErrc::kBadStatus, "HTTP " + std::to_string(status));
  return reply;
}

// The one command of `commands`, of type T.
template <typename T>
T Only(const FlowCommands& commands) {
  EXPECT_EQ(commands.size(), 1U);
  const T* command = commands.empty() ? nullptr : std::get_if<T>(&commands.front());
  if (!command) throw std::runtime_error("unexpected command");
  return *command;
}

std::string QueryValue(const QueryList& query, std::string_view name) {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return "(none)";
}

class AnswerSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_.convertible = {"1.wav", "2.wav"};
    WriteBytes(temp_.path() / "1.wav", "first recording");
    WriteBytes(temp_.path() / "2.wav", "second recording");
    WriteBytes(temp_.path() / "3.wav", "not convertible");
    saver_.Begin("0101", temp_.path());
  }

  // Runs the job the saver gave and hands its JobDone back.
  FlowCommands RunJob(const FlowCommands& commands) {
    const auto job = Only<booth::RunJob>(commands);
    return saver_.On(JobDone{job.ticket, job.work()});
  }

  TempDir temp_{"lumora-saver"};
  ScriptedAudio audio_;
  AnswerSaver saver_{audio_};
};

TEST_F(AnswerSaverTest, ConvertsSendsAndCountsEachAnswerInTurn) {
  const FlowCommands first = saver_.OnAnswerMade({"1.wav", 2, 1, false});
  // A second answer made while the first is under way waits for it.
  EXPECT_TRUE(saver_.OnAnswerMade({"3.wav", 2, 2, false}).empty());
  const auto post = Only<StartTransfer>(RunJob(first));
  EXPECT_EQ(post.request.kind, TransferRequest::Kind::kPostFile);
  EXPECT_EQ(post.request.command, "/SaveAnswer");
  EXPECT_EQ(post.request.file, temp_.path() / "1.wov");
  EXPECT_EQ(QueryValue(post.request.query, "user"), "0101");
  EXPECT_EQ(QueryValue(post.request.query, "file"), "1.wov");
  EXPECT_EQ(QueryValue(post.request.query, "item"), "2");
  EXPECT_EQ(QueryValue(post.request.query, "sub"), "1");
  EXPECT_EQ(QueryValue(post.request.query, "md5"), Md5HexOf("first recording"));
  // The packaging takes the packed form as it is.
  EXPECT_TRUE(WovUpToDate(temp_.path() / "1.wav"));

  // The next one starts when the first is saved; one that cannot be converted goes as WAV.
  const FlowCommands second = saver_.On(TransferDone{post.ticket, Reply(200)});
  const auto post_wav = Only<StartTransfer>(RunJob(second));
  EXPECT_EQ(QueryValue(post_wav.request.query, "file"), "3.wav");
  EXPECT_TRUE(saver_.On(TransferDone{post_wav.ticket, Reply(200)}).empty());
  EXPECT_EQ(saver_.SavedCount(), 2);
  EXPECT_TRUE(saver_.Idle());
  // A stale answer (a ticket already answered) changes nothing.
  EXPECT_TRUE(saver_.On(TransferDone{post.ticket, Reply(200)}).empty());
  EXPECT_EQ(saver_.SavedCount(), 2);
}

TEST_F(AnswerSaverTest, AConsoleWithoutTheExtensionStopsTheSavingForTheExam) {
  const auto post = Only<StartTransfer>(RunJob(saver_.OnAnswerMade({"1.wav", 2, 1, false})));
  saver_.OnAnswerMade({"2.wav", 2, 2, false});
  Only<LogLine>(saver_.On(TransferDone{post.ticket, Reply(404)}));
  EXPECT_FALSE(saver_.Supported());
  // Nothing more is converted or sent in this exam...
  EXPECT_TRUE(saver_.OnAnswerMade({"3.wav", 3, 1, false}).empty());
  EXPECT_TRUE(saver_.On(TickEvent{BoothClock::TimePoint{} + 1h}).empty());
  // ...and the next exam asks again.
  saver_.Begin("0102", temp_.path());
  EXPECT_FALSE(saver_.OnAnswerMade({"1.wav", 2, 1, false}).empty());
}

TEST_F(AnswerSaverTest, AFailedSaveIsTriedAgainAfterAPauseThenLeftToThePackage) {
  const auto t0 = BoothClock::TimePoint{} + 1h;
  saver_.On(TickEvent{t0});
  auto post = Only<StartTransfer>(RunJob(saver_.OnAnswerMade({"1.wav", 2, 1, false})));
  for (int attempt = 1; attempt < kSaveAttempts; ++attempt) {
    EXPECT_TRUE(saver_.On(TransferDone{post.ticket, Reply(500)}).empty());
    EXPECT_TRUE(saver_.On(TickEvent{t0 + attempt * kSaveRetryPause - 1ms}).empty());
    post = Only<StartTransfer>(saver_.On(TickEvent{t0 + attempt * kSaveRetryPause}));
    EXPECT_EQ(QueryValue(post.request.query, "file"), "1.wov");  // not converted again
  }
  Only<LogLine>(saver_.On(TransferDone{post.ticket, Reply(500)}));
  EXPECT_TRUE(saver_.Idle());
  EXPECT_EQ(saver_.SavedCount(), 0);
  EXPECT_TRUE(saver_.Supported());
}

TEST_F(AnswerSaverTest, APageGoesAsItsSavedCopyAndNothingOutsideAnExam) {
  WriteBytes(temp_.path() / "p1.htm.w", "<p>page</p>");
  const auto post = Only<StartTransfer>(RunJob(saver_.OnAnswerMade({"p1.htm", 4, 1, true})));
  EXPECT_EQ(QueryValue(post.request.query, "file"), "p1.htm.w");
  EXPECT_EQ(QueryValue(post.request.query, "md5"), Md5HexOf("<p>page</p>"));
  // The next exam: the last one's answer no longer counts.
  saver_.Begin("0102", temp_.path());
  EXPECT_TRUE(saver_.On(TransferDone{post.ticket, Reply(200)}).empty());
  EXPECT_EQ(saver_.SavedCount(), 0);
  AnswerSaver idle(audio_);
  EXPECT_TRUE(idle.OnAnswerMade({"1.wav", 2, 1, false}).empty());
}

TRowItem Row(int type, std::string file = {}) {
  TRowItem row;
  row.file_type = type;
  row.file_path = std::move(file);
  return row;
}

TEST(ContinuationStartRow, StartsAfterTheLastAnswerBeforeTheFirstMissingOne) {
  // sound, record 1, sound, record 2, sound, record 3, wait, record 4
  const std::vector<TRowItem> rows = {Row(kRowSound, "q1.mp3"),
                                      Row(kRowRecord, "1.wav"),
                                      Row(kRowSound, "q2.mp3"),
                                      Row(kRowRecord, "2.wav"),
                                      Row(kRowSound, "q3.mp3"),
                                      Row(kRowRecord, "3.wav"),
                                      Row(kRowWait),
                                      Row(kRowRecord, "4.wav")};
  const struct {
    std::vector<std::string> restored;
    std::size_t start;
  } cases[] = {
      {{}, 0},
      {{"1.wov"}, 2},
      {{"1.WOV", "2.wav"}, 4},  // letter case and either form
      {{"2.wov"}, 0},           // the first one is missing: from the start
      {{"1.wov", "2.wov", "4.wov"}, 4},
      {{"1.wov", "2.wov", "3.wov", "4.wov"}, rows.size()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContinuationStartRow(rows, c.restored), c.start)
        << ::testing::PrintToString(c.restored);
  }
  // A page's radio answers are not kept by the console: it is given again.
  const std::vector<TRowItem> with_page = {Row(kRowRecord, "1.wav"), Row(kRowHtml, "p.htm"),
                                           Row(kRowRecord, "2.wav")};
  EXPECT_EQ(ContinuationStartRow(with_page, {"1.wov", "p.htm.w", "2.wov"}), 1U);
}

class AnswerRestoreTest : public ::testing::Test {
 protected:
  // Plays the console's part for the fetch `start`: writes `bytes` where the reply goes.
  FlowCommands Answer(const StartTransfer& start, std::string_view bytes, long status = 200) {
    WriteBytes(*start.request.file, bytes);
    FlowCommands out = restore_.On(TransferDone{start.ticket, Reply(status)});
    if (out.size() == 1 && std::holds_alternative<RunJob>(out.front())) {
      const auto& job = std::get<RunJob>(out.front());
      return restore_.On(JobDone{job.ticket, job.work()});
    }
    return out;
  }

  TempDir temp_{"lumora-restore"};
  fs::path candidate_ = temp_.path() / "candidate";
  ScriptedAudio audio_;
  AnswerRestore restore_{audio_};
};

TEST_F(AnswerRestoreTest, FetchesChecksAndPlacesEachSavedAnswer) {
  const std::vector<protocol::SavedAnswerEntry> saved = {{"1.wov", Md5HexOf("packed one")},
                                                         {"2.wov", Md5HexOf("packed two")},
                                                         {"3.wov", Md5HexOf("packed three")}};
  FlowCommands out = restore_.Begin("0101", saved, temp_.path(), candidate_);
  const auto first = Only<StartTransfer>(out);
  EXPECT_EQ(first.request.kind, TransferRequest::Kind::kGet);
  EXPECT_EQ(first.request.command, "/SavedAnswer");
  EXPECT_EQ(first.request.query, (QueryList{{"user", "0101"}, {"file", "1.wov"}}));

  // The first arrives whole, the second damaged, the third not at all.
  const FlowCommands after_first = Answer(first, "packed one");
  ASSERT_EQ(after_first.size(), 2U);
  const auto second = std::get<StartTransfer>(after_first.back());
  const FlowCommands after_second = Answer(second, "packed tw0");
  const auto third = std::get<StartTransfer>(after_second.back());
  Answer(third, "", 404);
  EXPECT_TRUE(restore_.Done());
  EXPECT_EQ(restore_.Restored(), std::vector<std::string>{"1.wov"});

  // The packed form keeps its bytes, its WAV is back beside it, copies in the candidate
  // folder, and the packaging will not convert it again.
  EXPECT_EQ(ReadBytes(temp_.path() / "1.wov"), "packed one");
  EXPECT_EQ(ReadBytes(temp_.path() / "1.wav"), "packed one");  // the fake decoder copies
  EXPECT_EQ(ReadBytes(candidate_ / "1.wov"), "packed one");
  EXPECT_TRUE(fs::exists(candidate_ / "1.wav"));
  EXPECT_TRUE(WovUpToDate(temp_.path() / "1.wav"));
  // Nothing of the damaged or missing ones is left to be taken for an answer.
  for (const char* name : {"2.wov", "2.wov.part", "3.wov", "3.wov.part"}) {
    EXPECT_FALSE(fs::exists(temp_.path() / name)) << name;
  }
}

TEST_F(AnswerRestoreTest, NothingSavedIsDoneAtOnce) {
  EXPECT_TRUE(restore_.Begin("0101", {}, temp_.path(), candidate_).empty());
  EXPECT_TRUE(restore_.Done());
}

}  // namespace
}  // namespace lumora::booth::testing
