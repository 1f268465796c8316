// The collection rules without a network: a fake connector plays the clients and records every
// connection and request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "lumora/archive/zip_writer.h"
#include "lumora/security/answer_archive.h"
#include "lumora/security/test_package.h"
#include "lumora/server/core/answer_collection.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingResetter;
using testing::RosterXml;
using testing::ServerHome;
using testing::WriteFile;

// The bytes of a zip holding the named entries, each with its content.
std::string ZipOf(const fs::path& scratch,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::remove_all(scratch);
  std::vector<fs::path> files;
  for (const auto& [name, content] : entries) {
    WriteFile(scratch / name, content);
    files.push_back(scratch / name);
  }
  WriteZip(scratch / "z.zip", files);
  return ReadFile(scratch / "z.zip");
}

// A booth's answers: MoreInf.ini and one recording.
std::string ZipBytes(const fs::path& scratch, const std::string& content) {
  return ZipOf(scratch, {{"MoreInf.ini", content}, {"1.wov", std::string(300, 'o')}});
}

constexpr std::string_view kKey =
    "0123456789ABCDEF0123456789ABCDEFFEDCBA9876543210FEDCBA9876543210";

// A package as a booth signs it: with the check text of its test's key (the second half), its
// exam number and the test id.
std::string SignedZip(const fs::path& scratch, const std::string& signer, std::string_view key,
                      const std::string& test_id, bool encrypted = false) {
  fs::remove_all(scratch);
  WriteFile(scratch / "1.wov", std::string(300, 'o'));
  WriteFile(scratch / "MoreInf.ini", "[UserInf]\r\n");
  AnswerPackageJob job;
  job.files = {{scratch / "1.wov", "1.wov"}, {scratch / "MoreInf.ini", "MoreInf.ini"}};
  job.key_text = std::string(key.substr(kTestKeyCipherChars));
  job.signer_name = signer;
  job.test_id = test_id;
  job.version = "8.34";
  job.use_password = encrypted;
  MakeAnswerPackage(scratch / "p.zip", job);
  return ReadFile(scratch / "p.zip");
}

// An address without an entry in replies acts as a client that cannot be reached. The attempt is
// recorded before the lookup, so failed connections show up in connects too.
struct FakeRoom : ClientConnector {
  std::map<std::string, std::string> replies;  // address -> bytes sent back
  std::vector<std::string> connects;
  std::vector<std::pair<std::int32_t, std::string>> requests;

  // Keeps a reference to the room, which must outlive the link, but its own copy of the reply:
  // changing replies later affects only new connections.
  struct Link : ClientLink {
    FakeRoom& room;
    std::string reply;
    Link(FakeRoom& r, std::string bytes) : room(r), reply(std::move(bytes)) {}
    Result Request(std::int32_t code, std::string_view text, const fs::path* into) override {
      // Refused before it is recorded, so an overlong path leaves no request behind. The path
      // c:\ZUKSave\0104.zip has 19 characters and passes.
      if (text.size() > 32) return Result::kPathTooLong;
      room.requests.emplace_back(code, std::string(text));
      // The target is null for requests that bring no file back. The bytes are written unchecked,
      // so judging a garbage reply is left to the collector.
      if (into) WriteFile(*into, reply);
      return Result::kDone;
    }
  };
  std::unique_ptr<ClientLink> Connect(const std::string& address) override {
    connects.push_back(address);
    const auto it = replies.find(address);
    if (it == replies.end()) return nullptr;
    return std::make_unique<Link>(*this, it->second);
  }
};

class CollectionTest : public ::testing::Test {
 protected:
  // Candidate 0101 has no address, so it can be collected only from a package already on disk; the
  // other three can also be asked over the connector.
  void SetUp() override {
    core_ = home_.Start();
    fs::create_directories(core_->Paths().abnormal);
    std::vector<CandidateRow> rows;
    for (const auto& [number, address] : std::vector<std::pair<std::string, std::string>>{
             {"0101", ""}, {"0102", "10.0.0.2"}, {"0103", "10.0.0.3"}, {"0104", "10.0.0.4"}}) {
      CandidateRow row;
      row.caption = number;
      row.sub_items[kSubAddress] = address;
      row.sub_items[kSubTestName] = "T1";
      rows.push_back(row);
    }
    core_->Candidates().Fill(rows);
    good_ = ZipBytes(home_.path() / "s", "good");
  }
  ServerHome home_;
  // Declared after home_, so it is destroyed first, while the home it was started from still
  // exists.
  std::unique_ptr<ServerCore> core_;
  ScriptedPrompts prompts_;
  FakeRoom room_;
  std::string good_;
};

TEST_F(CollectionTest, EachRowTakesTheFirstSourceThatHoldsAReadableZip) {
  const ServerPaths& paths = core_->Paths();
  // 0102 uploaded: no traffic. 0103 already collected: not fetched again. 0104 sends garbage
  // over a package already there that is empty: nothing replaced, row stays uncollected.
  WriteFile(paths.upload_dir / "0102.zip", good_);
  WriteFile(paths.abnormal / "0103.zip", good_);
  WriteFile(paths.abnormal / "0104.zip", "");
  room_.replies = {{"10.0.0.2", good_}, {"10.0.0.3", good_}, {"10.0.0.4", "garbage"}};
  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_EQ(collector.CollectTicked({"0101", "0102", "0103", "0104"}, prompts_).collected, 2);
  EXPECT_EQ(room_.connects, std::vector<std::string>{"10.0.0.4"});
  EXPECT_EQ(room_.requests,
            (std::vector<std::pair<std::int32_t, std::string>>{{512, "c:\\ZUKSave\\0104.zip"}}));
  EXPECT_EQ(ReadFile(paths.abnormal / "0104.zip"), "");
  EXPECT_FALSE(fs::exists(paths.abnormal / "Temp0104.zip"));
  EXPECT_EQ(core_->Candidates().Row("0102")->Status(), "收集完毕");
  EXPECT_EQ(core_->Candidates().Row("0102")->StageMark(), "4");
  EXPECT_EQ(core_->Candidates().Row("0104")->Status(), "");
  EXPECT_EQ(core_->Status().Text(0), "收集完毕 2 人");
  // A good reply now fetches 0104; unticked rows are left alone.
  room_.replies["10.0.0.4"] = good_;
  EXPECT_EQ(collector.CollectTicked({"0104"}, prompts_).collected, 1);
  EXPECT_EQ(ReadFile(paths.abnormal / "0104.zip"), good_);
}

// A package that cannot be put in place (a folder of its name is in the abnormal folder) is
// not reported collected, whether it came from the upload folder or from the booth.
TEST_F(CollectionTest, APackageThatCannotBePlacedIsNotCollected) {
  const ServerPaths& paths = core_->Paths();
  WriteFile(paths.upload_dir / "0102.zip", good_);
  WriteFile(paths.abnormal / "0102.zip" / "in-the-way", "x");
  room_.replies = {{"10.0.0.2", good_}};
  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_EQ(collector.CollectTicked({"0102"}, prompts_).collected, 0);
  EXPECT_EQ(room_.connects, std::vector<std::string>{"10.0.0.2"});
  EXPECT_NE(core_->Candidates().Row("0102")->Status(), "收集完毕");
  EXPECT_FALSE(fs::exists(paths.abnormal / "0102.zip.part"));
  EXPECT_FALSE(fs::exists(paths.abnormal / "Temp0102.zip"));
}

// What the booth sends decides whether the row is collected: a package without an answer
// recording (the station was killed while it recorded and zipped a folder holding MoreInf.ini
// alone) is kept, but never reported "收集完毕"; each line says what the package holds.
TEST_F(CollectionTest, ARowIsCollectedOnlyWhenItsPackageHoldsARecording) {
  const std::string test_id = NewTestId();
  core_->Tests().Set({{"T1.zip", test_id, std::string(kKey)}});
  const fs::path scratch = home_.path() / "s";
  const std::string other_key(64, '7');
  struct Case {
    const char* label;
    std::string bytes;
    bool collected;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"MoreInf.ini alone", ZipOf(scratch, {{"MoreInf.ini", "[UserInf]\r\n"}}), false,
       "0102  没有录音; 包内只有: MoreInf.ini; 未签名"},
      {"the equipment check's recording answers nothing",
       ZipOf(scratch, {{"MoreInf.ini", "x"}, {"Test.wav", std::string(5000, 'w')}}), false,
       "0102  没有录音; 包内只有: MoreInf.ini, Test.wav; 未签名"},
      {"a WAV header with nothing recorded",
       ZipOf(scratch, {{"MoreInf.ini", "x"}, {"3.wav", std::string(44, 'h')}}), false,
       "0102  没有录音; 空录音: 3.wav; 包内只有: MoreInf.ini; 未签名"},
      {"the finished recordings and the interrupted one",
       ZipOf(scratch, {{"1.wov", std::string(300, 'o')},
                       {"3.wav", std::string(4000, 'w')},
                       {"MoreInf.ini", "x"}}),
       true, "0102  录音 2 个: 1.wov, 3.wav; 未签名"},
      {"signed by the candidate", SignedZip(scratch, "0102", kKey, test_id), true,
       "0102  录音 1 个: 1.wov; 签名有效"},
      {"signed and encrypted (AnswerEncrypt)", SignedZip(scratch, "0102", kKey, test_id, true),
       true, "0102  录音 1 个: 1.wov; 签名有效"},
      {"signed by another candidate", SignedZip(scratch, "0103", kKey, test_id), true,
       "0102  录音 1 个: 1.wov; 签名的考号不是该考生"},
      {"signed for a test not loaded", SignedZip(scratch, "0102", kKey, NewTestId()), true,
       "0102  录音 1 个: 1.wov; 签名的试题未装入"},
      {"signed with another key", SignedZip(scratch, "0102", other_key, test_id), true,
       "0102  录音 1 个: 1.wov; 签名与内容不符"},
  };
  const fs::path kept = core_->Paths().abnormal / "0102.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(kept);
    core_->Candidates().ForEachRow([](std::size_t, CandidateRow& row) {
      row.sub_items[kSubStatus].clear();
      row.sub_items[kSubStageMark].clear();
    });
    room_.replies = {{"10.0.0.2", c.bytes}};
    room_.connects.clear();
    std::vector<std::string> lines;
    AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
    const CollectionTally tally = collector.CollectTicked(
        {"0102"}, prompts_, [&lines](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(tally.collected, c.collected ? 1 : 0);
    const std::string line = (c.collected ? "收集完毕: " : "未收集: ") + c.line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(ReadFile(kept), c.bytes) << "what the booth sent is kept either way";
    const auto row = core_->Candidates().Row("0102");
    EXPECT_EQ(row->Status(), c.collected ? "收集完毕" : "");
    EXPECT_EQ(row->StageMark(), c.collected ? "4" : "");
    if (c.collected) {
      EXPECT_TRUE(tally.without_recording.empty());
      EXPECT_EQ(prompts_.Messages().back().rfind("提示信息: 收集完毕 1 人", 0), 0u);
      continue;
    }
    EXPECT_EQ(tally.without_recording, std::vector<std::string>{c.line});
    const auto messages = prompts_.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "提示信息: 没收集到考生答案   ");
    EXPECT_EQ(messages.back(),
              "错误信息: 以下考生收到的答案包中没有录音, 未标记为收集完毕:\r\n" + c.line + "\r\n");
    // The package held without a recording does not count: the next collection asks again.
    collector.CollectTicked({"0102"}, prompts_);
    EXPECT_EQ(room_.connects, (std::vector<std::string>{"10.0.0.2", "10.0.0.2"}));
  }
}

// "当前考生" empties the row of a candidate whose station died, but the collection still reaches
// that station and the end still names the candidate; "全部考生" starts over.
TEST_F(CollectionTest, InitSelectedKeepsTheAddressForCollectionAndInitAllForgetsIt) {
  core_->Candidates().UpdateCandidateRow(-1, "0102",
                                         {{kSubStageMark, "3"}, {kSubStatus, "正在考试"}});
  core_->Candidates().ForEachRow([](std::size_t, CandidateRow& row) {
    if (row.caption != "0102") row.sub_items[kSubAddress].clear();
  });
  RecordingResetter resetter;
  for (int run = 0; run < 2; ++run) {  // a second "当前考生" keeps what the first one kept
    prompts_.QueueAnswer(true);
    core_->List().InitSelectRows({"0102"}, resetter, prompts_);
  }
  auto row = core_->Candidates().Row("0102");
  EXPECT_EQ(row->Address(), "");
  EXPECT_EQ(row->StageMark(), "");
  EXPECT_EQ(row->CollectionAddress(), "10.0.0.2");
  EXPECT_TRUE(row->TookPart());

  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_TRUE(collector.MayCollect(prompts_));
  room_.replies = {{"10.0.0.2", good_}};
  EXPECT_EQ(collector.CollectTicked({"0102"}, prompts_).collected, 1);
  EXPECT_EQ(room_.connects, std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(core_->Candidates().Row("0102")->Status(), "收集完毕");

  prompts_.QueueAnswer(true);
  core_->List().InitAllRows(resetter, prompts_);
  row = core_->Candidates().Row("0102");
  EXPECT_EQ(row->CollectionAddress(), "");
  EXPECT_FALSE(row->TookPart());
  EXPECT_FALSE(collector.MayCollect(prompts_));
}

// The roster of the collected candidates cannot be written (a folder holds its name): the
// proctor reads what failed in Chinese, the system's words go to the diagnostic log.
TEST_F(CollectionTest, CollectedRosterThatCannotBeSavedIsToldInChinese) {
  const fs::path copy = home_.path() / "KS01.xml";
  WriteFile(copy, RosterXml({{"0101", "甲", "01", ""}}));
  const auto restored = core_->Roster().Restore(copy, "");
  ASSERT_TRUE(restored.ok()) << restored.Describe();
  const fs::path target = core_->Paths().abnormal / "KS01" / "KS01.xml";
  // Writing a file below the target turns KS01.xml itself into a folder, so saving a file of that
  // name must fail.
  WriteFile(target / "in-the-way", "x");
  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_EQ(collector.CollectAndPackage(prompts_, [](std::string_view) {}), 0);
  const auto messages = prompts_.Messages();
  // The failed save does not end the run: the closing message with the number of candidates still
  // follows.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "错误信息: 收集考生的信息表不能保存！");
  EXPECT_EQ(messages[1], "提示信息: 信息表中有0个考生");
  const std::string log = ReadFile(core_->Paths().diagnostic_log);
  EXPECT_NE(log.find("[post-exam] cannot save the collected roster: "), std::string::npos) << log;
}

TEST_F(CollectionTest, RefusalsBeforeAnythingIsContacted) {
  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_EQ(collector.CollectTicked({}, prompts_).collected, 0);
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 没收集到考生答案   ");
  core_->Candidates().ForEachRow(
      [](std::size_t, CandidateRow& row) { row.sub_items[kSubAddress].clear(); });
  EXPECT_FALSE(collector.MayCollect(prompts_));
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 因缺乏考生IP， 无法利用该考生信息表收集到答案!");
  core_->Candidates().Clear();
  EXPECT_FALSE(collector.MayCollect(prompts_));
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 请先导入相应的考生信息表!");
  EXPECT_TRUE(room_.connects.empty());
}

TEST_F(CollectionTest, CleaningSendsTheDriveRootOfTheWorkDisk) {
  struct Row {
    const char* work_disk;
    const char* root;
  } rows[] = {{"0", "c:\\"}, {"1", "c:\\"}, {"2", "d:\\"}, {"24", "z:\\"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.work_disk);
    ServerSettings settings = *core_->Settings();
    settings.work_disk = row.work_disk;
    core_->SetSettings(settings);
    room_.requests.clear();
    room_.replies = {{"10.0.0.2", ""}};
    prompts_.QueueAnswer(true);
    AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
    EXPECT_EQ(collector.CleanClients({"10.0.0.2", "10.0.0.9"}, prompts_),
              (std::vector<std::string>{"已处理", "未处理"}));
    EXPECT_EQ(room_.requests,
              (std::vector<std::pair<std::int32_t, std::string>>{{2457, row.root}}));
    const auto shown = prompts_.History();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2].text, std::string("将清除客户端 ") + row.root +
                                                " 盘下的ZUKSave,ZUKTest,ZUKTemp目录 , 确认删除? ");
    EXPECT_EQ(prompts_.Messages().back(),
              "提示信息: 清除命令已发送：1 台客户端已处理，1 台客户端无法连接，未处理。");
  }
  // No known clients: an empty list, nothing asked or sent, and the proctor told why.
  room_.requests.clear();
  prompts_.ClearHistory();
  AnswerCollector collector(CoreAnswerCollectionParts(*core_), room_);
  EXPECT_TRUE(collector.CleanClients(SplitClientAddresses(""), prompts_).empty());
  EXPECT_TRUE(room_.requests.empty());
  EXPECT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.Messages().back(),
            "提示信息: 没有找到需要清除的客户端：本次运行中还没有客户端访问过服务器。");
  // Every client reached: nothing said of unreachable ones.
  EXPECT_EQ(CleaningSummary({"已处理", "已处理"}), "清除命令已发送：2 台客户端已处理。");
}

}  // namespace
}  // namespace lumora::server
