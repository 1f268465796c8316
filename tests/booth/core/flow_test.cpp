// The login and packaging flows against a scripted server on the injected clock.
#include <gtest/gtest.h>

#include "booth_fixture.h"
#include "capture_server.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/common/ini_file.h"
#include "lumora/security/answer_package.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

// The core answers inline here, so once Login or Tick returns, the phase, windows, requests and
// files can be checked without waiting.
class FlowTest : public BoothFixture {
 protected:
  // A recorded line is the command followed by its query, so a prefix may leave out the later
  // fields. "/Upload user=0101" does not match a "/UploadFile" line. Only requests since server_
  // was last replaced are seen.
  bool Requested(std::string_view prefix) const {
    for (const auto& line : server_.requests) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Logs 0101 in and brings the booth to the start poll.
  void LoginToWait(int recordings = 3, int play_time = 2) {
    // The replies must be in place before Login, which runs through to the start poll before it
    // returns. The blanks around the number are deliberate: the requests must carry user=0101
    // without them.
    ServeLogin();
    server_.bodies["/TestFile"] = MakeTestPackage(recordings, play_time, "QID");
    core_->Login(" 0101 ");
    // A failed assertion leaves only this helper and the calling test goes on, so the last message
    // is printed to show where the login stopped.
    ASSERT_EQ(core_->Flow().Phase(), LoginPhase::kPollingStart) << windows_.LastMessage();
  }
  // Two polls are needed: the first takes the start, the second runs the exam. With no stagger and
  // no failure, packing and uploading are also finished when this returns.
  void StartExam() {
    server_.replies["/Start"] = Reply({{"Start", "OK"}});
    Tick(2000ms, 2);
  }
};

TEST_F(FlowTest, LoginStopsWithTheCandidatesMessages) {
  // Each row changes one thing in an otherwise good login and names the message that must end it.
  // Login is enabled again in all rows but the last, where the downloaded test cannot be
  // decrypted.
  struct Row {
    std::string name;
    std::function<void(FakeTransfer::Server&)> script;
    std::string message;
    bool login_enabled;
  } rows[] = {
      {"unreachable", [](auto& s) { s.reachable = false; },
       "不能连接http服务器(checkUser) ,  10.0.0.5", true},
      {"started", [](auto& s) { s.replies["/Check"] = Reply({{"id", "Star"}}); },
       "已经开始考试,不允许再登陆!  0101", true},
      {"unknown", [](auto& s) { s.replies["/Check"] = Reply({}); }, "准考证号输入有误  0101", true},
      {"logged in", [](auto& s) { s.replies["/Check"] = Reply({{"id", "0101"}, {"status", "已经登陆"}}); },
       "该考号已登陆！请找监考老师处理.   ", true},
      {"no file", [](auto& s) { s.replies["/login"] = Reply({{"Id", "0101"}}); },
       "不能确定试题文件名称   ", true},
      {"file outside", [](auto& s) {
         // A file name that climbs out of the folder is treated like a missing one and gets the
         // same message.
         s.replies["/login"] = Reply({{"Id", "0101"}, {"EFile", "..\\..\\x.dat"}});
       }, "不能确定试题文件名称   ", true},
      {"number climbs out", [](auto& s) { s.replies["/Check"] = Reply({{"id", "..\\evil-id"}}); },
       "服务器发来的考号 '..\\evil-id' 不能用作文件名, 请找监考老师处理!   ", true},
      {"login number climbs out", [](auto& s) {
         // The number in the /login reply is checked as well as the one from /Check, which was a
         // plain 0101 here.
         s.replies["/login"] = Reply({{"Id", "..\\..\\..\\..\\evil-id2"}, {"EFile", "t1.dat"}});
       }, "服务器发来的考号 '..\\..\\..\\..\\evil-id2' 不能用作文件名, 请找监考老师处理!   ", true},
      {"not decrypted", [](auto& s) { s.bodies["/TestFile"] = "garbage"; },
       "试题解密失败(Http下载)!  错误代码 -3 .       ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Server and windows start afresh but the core is kept, so every failed login must leave it
    // ready for the next one.
    server_ = {};
    windows_ = {};
    ServeLogin();
    // A body that cannot be decrypted: a row that got past its intended stop would end with the
    // decryption message and fail the comparison.
    server_.bodies["/TestFile"] = "garbage";
    row.script(server_);
    core_->Login("0101");
    EXPECT_EQ(windows_.LastMessage(), row.message);
    EXPECT_EQ(windows_.login_enabled, row.login_enabled);
    // Whatever the reason for stopping, no number may stay behind and the input lock must not be
    // on.
    EXPECT_EQ(core_->Shared().ExamNumber(), "");
    EXPECT_FALSE(platform_.locked);
  }
  // No folder was made for a number that climbs out of the save folder.
  for (const fs::path& where : {root_, root_ / "c", root_ / "d", root_ / "d" / "ZUKSave"}) {
    // Both climbing numbers contain "evil", so one search finds a folder made from either of them.
    for (const auto& entry : fs::directory_iterator(where)) {
      EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    }
  }
  // The failed decryption was retried over HTTP once.
  int downloads = 0;
  // server_ was replaced for the last row, so only its requests are counted: the first download
  // and one retry make 2. Each comparison adds 0 or 1.
  for (const auto& line : server_.requests) downloads += line.rfind("/TestFile", 0) == 0;
  EXPECT_EQ(downloads, 2);
  windows_ = {};
  // A number of blanks only counts as no number at all.
  core_->Login("   ");
  EXPECT_EQ(windows_.LastMessage(), "请输入 \"准考证号\"   ");
}

TEST_F(FlowTest, UpgradeTextOnlyForAnotherClientVersion) {
  const struct {
    const char* vision;
    // The field may list several versions parted by semicolons: "5.4;0.1" contains the station's
    // own and stays quiet. An empty or blank field asks for nothing. Only "5.5", which leaves the
    // station out, brings the text.
    bool upgrade;
  } rows[] = {{"0.1", false}, {"5.4;0.1", false}, {"", false}, {"   ", false}, {"5.5", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.vision);
    server_ = {};
    windows_ = {};
    ServeLogin();
    server_.replies["/Check"].headers["clientvision"] = row.vision;
    core_->Login("0101");
    // All messages are searched, because the login goes on after the upgrade text and may show
    // others later.
    bool upgrade = false;
    for (const auto& shown : windows_.messages) {
      upgrade = upgrade || shown.text.find("由于自动升级失败") != std::string::npos;
    }
    EXPECT_EQ(upgrade, row.upgrade);
    // Wherever this row's login stopped, the next row must start from idle.
    core_->ResetToIdle();
  }
}

TEST_F(FlowTest, AWorkFolderThatCannotBeMadeIsToldInChinese) {
  ServeLogin();
  // The server's work disk 2 is d:; a file where its equipment-check folder belongs.
  std::ofstream(root_ / "d" / "test") << "in the way";
  core_->Login("0101");
  // The message shows the folder as the station knows it, d:\test\, not the directory under the
  // test root that stands in for the disk.
  EXPECT_EQ(windows_.LastMessage(), "不能建立考试目录'd:\\test\\', 请找监考老师处理!");
  EXPECT_EQ(core_->Shared().ExamNumber(), "");
  EXPECT_TRUE(windows_.login_enabled);
}

TEST_F(FlowTest, DownloadDecryptUnpackAndStart) {
  core_->Shared().SetTexts({"第一部分", "请回答", "已录音"});  // left by a candidate reset earlier
  LoginToWait();
  // A new login must wipe the texts of the previous candidate before its own exam begins.
  EXPECT_EQ(core_->Shared().Snapshot().texts.section, "");
  EXPECT_EQ(core_->Shared().Snapshot().texts.result, "");
  EXPECT_TRUE(Requested("/Check user=0101"));
  EXPECT_TRUE(Requested("/login user=0101 ip=192.168.1.37"));
  EXPECT_TRUE(Requested("/TestFile file=t1.dat user=0101"));
  EXPECT_TRUE(Requested("/Wait user=0101"));
  // The state runs "3" while waiting for the start and "4" once it is given; after the upload it
  // is back at "0", as the packaging test checks.
  EXPECT_EQ(core_->Shared().State(), "3");
  EXPECT_TRUE(platform_.locked);
  // WorkDisk 2 selects d:, which exists.
  EXPECT_TRUE(fs::exists(root_ / "d" / "ZUKTemp" / "media" / "intro.mp3"));
  EXPECT_FALSE(fs::exists(root_ / "d" / "ZUKTest" / "ZUKTemp")) << "decrypted archive deleted";
  EXPECT_EQ(IniFile(root_ / "d" / "ZUKSave" / "0101" / "MoreInf.ini")
                .ReadString("UserInf", "ItemID", ""),
            "t1.dat");
  EXPECT_EQ(windows_.status_text, "请等待监考老师下达开考指令...");
  // Three polls without a start from the server must leave the exam alone.
  Tick(2000ms, 3);
  EXPECT_EQ(exam_.runs, 0);
  // A missing Start field counts as the start; the exam runs at the next tick.
  server_.replies["/Start"] = Reply({});
  // This poll only takes the start and changes the state. The countdown and the exam follow at the
  // next one, which is why StartExam ticks twice.
  Tick(2000ms);
  EXPECT_EQ(core_->Shared().State(), "4");
  EXPECT_EQ(exam_.runs, 0);
  Tick(2000ms);
  EXPECT_EQ(windows_.countdowns, 1);
  EXPECT_EQ(exam_.runs, 1);
  EXPECT_TRUE(Requested("/Work user=0101"));
}

TEST_F(FlowTest, WaitsForAQuietBroadcastWindow) {
  ServeLogin();
  // With this header the login does not download at once but waits for the server's broadcast to
  // fall silent.
  server_.replies["/login"].headers["udpsendtq"] = "true";
  server_.bodies["/TestFile"] = MakeTestPackage(1, 2, "QID");
  core_->Login("0101");
  ASSERT_EQ(core_->Flow().Phase(), LoginPhase::kAwaitBroadcast);
  Tick(1000ms, 3);
  // A complete file in a single block of 10 bytes. It is not the candidate's t1.dat, so the test
  // itself must still come from /TestFile afterwards.
  protocol::ChunkRecord chunk{"other.dat", 10, 1, 1, protocol::Bytes(10)};
  core_->Handler().OnDatagram(protocol::EncodeChunkRecord(chunk), "10.0.0.5");
  // The block arrived after 3 s. The login must still be waiting 2 s after it and have moved on 7
  // s after it.
  Tick(1000ms, 2);
  EXPECT_EQ(core_->Flow().Phase(), LoginPhase::kAwaitBroadcast) << "a block came in the window";
  Tick(1000ms, 5);
  EXPECT_EQ(core_->Flow().Phase(), LoginPhase::kPollingStart);
  // The broadcast file is stored even though this candidate did not ask for it.
  EXPECT_TRUE(fs::exists(root_ / "d" / "ZUKTest" / "other.dat"));
}

TEST_F(FlowTest, PackSignAndUploadByHttp) {
  LoginToWait(3, 2);
  StartExam();
  ASSERT_EQ(exam_.runs, 1);
  // Stagger: 192.168.1.37 with the default modulus 10 and step 0 uploads at once.
  ASSERT_TRUE(server_.uploads.count("0101.zip")) << windows_.LastMessage();
  EXPECT_EQ(core_->Shared().State(), "0");
  EXPECT_TRUE(windows_.login_enabled);
  // The candidate is told that the answers arrived; no failure box.
  EXPECT_TRUE(windows_.uploaded_announced);
  EXPECT_TRUE(windows_.messages.empty()) << windows_.LastMessage();
  const fs::path saved = root_ / "d" / "ZUKSave" / "0101.zip";
  const auto signature = ReadAnswerSignature(saved);
  ASSERT_TRUE(signature);
  // The signer is the exam number and the test id is the package's "QID". The digest is checked
  // with the part of the key text that starts at its 33rd character.
  EXPECT_EQ(signature->signer_name, "0101");
  EXPECT_EQ(signature->test_id, "QID");
  EXPECT_TRUE(AnswerDigestMatches(saved, *signature, std::string(kTestKey).substr(32)));
  std::vector<std::string> names;
  const ZipReader reader(saved);
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  // The order of the entries is part of the check: the two data files first, then the recordings
  // by item.
  EXPECT_EQ(names, (std::vector<std::string>{"MoreInf.ini", "ksda.xml", "1.wav", "2.wav",
                                             "3.wav"}));
  const IniFile more(root_ / "d" / "ZUKSave" / "0101" / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("Listen", "Answer", ""), "A;");
  // One code for each recording, three here, all 0X0 because the scripted audio check reports no
  // trouble.
  EXPECT_EQ(more.ReadString("CheckWave", "WaveStr", ""), "0X0,0X0,0X0");
  EXPECT_EQ(more.ReadString("UserInf", "check", "").substr(0, 5), "[DES]");
  // Only the presence of these requests is checked, not their order.
  for (const char* step : {"/ListenAnswer user=0101 answer=A;", "/Upload user=0101",
                           "/UploadFile file=0101.zip", "/UploadOver user=0101",
                           "/Over user=0101"}) {
    EXPECT_TRUE(Requested(step)) << step;
  }
  // After a successful upload the temp folder is emptied. The size check test shows the opposite:
  // a failure leaves the recording there.
  EXPECT_TRUE(fs::is_empty(root_ / "d" / "ZUKTemp"));
}

TEST_F(FlowTest, ReplayIsOfferedWhenTheServerAllowsIt) {
  struct Row {
    const char* name;
    const char* replay;  // the /login field
    // In the "off" row the scripted answer is yes, so a question asked by mistake would show up as
    // a second run.
    bool answer;
    // An accepted replay goes through the same exam runner, so it counts as a second run.
    int runs;
    bool asked;
  } rows[] = {{"off", "false", true, 1, false},
              {"declined", "true", false, 1, true},
              {"accepted", "true", true, 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_ = {};
    windows_ = {};
    exam_.runs = 0;
    ServeLogin();
    // Replaces the whole /login reply to add the replay field, so the other fields the login needs
    // must be repeated.
    server_.replies["/login"] =
        Reply({{"Id", "0101"}, {"Name", "张三"}, {"EFile", "t1.dat"}, {"QId", "QID"},
               {"DKey", kTestKey}, {"FileServer", "HTTP"}, {"Replay", row.replay}});
    server_.bodies["/TestFile"] = MakeTestPackage(2, 2, "QID");
    windows_.answers = {row.answer};
    core_->Login("0101");
    ASSERT_EQ(core_->Flow().Phase(), LoginPhase::kPollingStart) << windows_.LastMessage();
    StartExam();
    EXPECT_EQ(exam_.runs, row.runs);
    // Searches all questions, since the replay offer need not be the only one.
    const bool asked = std::find(windows_.questions.begin(), windows_.questions.end(),
                                 "是否从新播放一遍， 听一下自己的录音效果？   ") !=
                       windows_.questions.end();
    EXPECT_EQ(asked, row.asked);
    // The answers go up whether or not the candidate listened to them again.
    EXPECT_TRUE(server_.uploads.count("0101.zip"));
  }
}

TEST_F(FlowTest, ConvertedRecordingsTravelAsWov) {
  // Items 1 and 3 can be converted, item 2 cannot. Item 2 therefore travels as .wav and stands
  // before the two .wov files in the archive.
  audio_.convertible = {"1.wav", "3.wav"};
  LoginToWait(3, 2);
  StartExam();
  std::vector<std::string> names;
  const ZipReader reader(root_ / "d" / "ZUKSave" / "0101.zip");
  for (const auto& entry : reader.Entries()) {
    names.push_back(entry.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MoreInf.ini", "ksda.xml", "2.wav", "1.wov",
                                             "3.wov"}));
}

TEST_F(FlowTest, SizeCheckNeedsEightyPercent) {
  struct Row {
    // The share of the full recording that the fake exam writes. The limit itself passes: 0.8 is
    // enough, 0.79 is not.
    double shorten;
    bool passes;
  } rows[] = {{0.8, true}, {0.79, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shorten);
    server_ = {};
    windows_ = {};
    exam_.shorten = row.shorten;
    LoginToWait(1, 30);
    StartExam();
    EXPECT_EQ(server_.uploads.count("0101.zip") == 1, row.passes) << windows_.LastMessage();
    if (!row.passes) {
      // A failed check leaves three traces: the message on screen, the same text in the
      // candidate's MoreInf.ini, and the recording in the temp folder for the supervisor.
      EXPECT_EQ(windows_.LastMessage(), "答案文件大小检测不能通过,  请找监控老师处理!");
      EXPECT_EQ(IniFile(root_ / "d" / "ZUKSave" / "0101" / "MoreInf.ini")
                    .ReadString("Error", "CheckWaveSize", ""),
                "答案文件大小检测不能通过,  请找监控老师处理!");
      EXPECT_TRUE(fs::exists(root_ / "d" / "ZUKTemp" / "1.wav")) << "the recording stays";
    }
  }
}

TEST_F(FlowTest, NoSoundHintAboveTheRate) {
  struct Row {
    // How many of the ten recordings the audio check reports. Five of ten bring no hint, six bring
    // one that lists all six, so exactly half is still accepted.
    int silent;
    std::size_t lines;
  } rows[] = {{5, 0}, {6, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.silent);
    server_ = {};
    windows_ = {};
    // audio_ is not replaced with the server and windows, so the previous row's results must be
    // cleared or they would add up.
    audio_.check_results.clear();
    for (int i = 1; i <= row.silent; ++i) audio_.check_results.push_back({std::to_string(i) + ".wav", 0x7007});
    LoginToWait(10, 1);
    StartExam();
    EXPECT_EQ(windows_.hint_lines.size(), row.lines);
    if (row.lines) {
      EXPECT_EQ(windows_.hint_lines[0], "1.wav[第2大题第1小题](点击试听)");
    }
  }
}

TEST_F(FlowTest, StaggerDotsAndRewrites) {
  // Modulus 10 and step 3: the station address ends in 37, 37 % 10 = 7, and 7 * 3 = 21 seconds of
  // waiting before the upload.
  core_->Shared().SetStagger({10, 3});
  LoginToWait(1, 1);
  StartExam();
  ASSERT_TRUE(core_->Pack().Staggering());
  std::vector<std::string> hints;
  // Ticks once for each of the 21 seconds and keeps the hint after every tick, so hints[n] is the
  // text after n + 1 seconds.
  for (int second = 0; second < 21; ++second) {
    Tick(1000ms);
    hints.push_back(windows_.end_hint);
  }
  // A tick adds a dot, and at indexes 1 and 11 the text is written afresh without dots. Index 20
  // is nine ticks after the last rewrite and so ends in nine dots.
  EXPECT_EQ(hints[0], ".");
  EXPECT_EQ(hints[1], std::string(kLeaveHint));
  EXPECT_EQ(hints[2], std::string(kLeaveHint) + ".");
  EXPECT_EQ(hints[11], std::string(kLeaveHint));
  EXPECT_EQ(hints[20], std::string(kLeaveHint) + std::string(9, '.'));
  EXPECT_FALSE(server_.uploads.count("0101.zip"));
  // The wait is over after 21 ticks, and this 22nd one uploads.
  Tick(1000ms);
  EXPECT_TRUE(server_.uploads.count("0101.zip"));
}

TEST_F(FlowTest, UploadRetryAndGiveUp) {
  // The first attempt fails, the candidate says yes, and the second succeeds, so the question
  // appears exactly once.
  server_.upload_failures = 1;
  windows_.answers = {true};
  LoginToWait(1, 1);
  StartExam();
  EXPECT_EQ(windows_.questions, (std::vector<std::string>{"上传答案失败,  是否要再试一次?        "}));
  EXPECT_TRUE(server_.uploads.count("0101.zip"));
  // Cut off twice, No at the question: no /Over and no exam number.
  server_ = {};
  // This also clears the scripted answers, and the question then counts as answered with No.
  windows_ = {};
  server_.upload_failures = 5;
  LoginToWait(1, 1);
  StartExam();
  EXPECT_FALSE(Requested("/Over"));
  // The number is cleared although nothing was uploaded, so the station is free again. The saved
  // package is what the supervisor collects by hand.
  EXPECT_EQ(core_->Shared().ExamNumber(), "");
  EXPECT_EQ(windows_.LastMessage(), "上传答案失败, 请监考老师手动收集答案!         ");
  EXPECT_TRUE(fs::exists(root_ / "d" / "ZUKSave" / "0101.zip")) << "the package stays";
}

TEST_F(FlowTest, ResetByTheServerWhilePacking) {
  LoginToWait(1, 1);
  server_.replies["/Start"] = Reply({{"Start", "OK"}});
  // One tick, not the two of StartExam: the start has been taken but the exam has not run when the
  // server's reset arrives.
  Tick(2000ms);
  core_->Handler().OnDatagram(protocol::EncodeCommandDatagram("Shut*"), "10.0.0.5");
  Tick(1000ms);  // the shutdown timer clears the exam number
  Tick(1000ms);
  EXPECT_EQ(windows_.LastMessage(), "设备发生异常!");
  EXPECT_FALSE(server_.uploads.count("0101.zip"));
  // This reset drops the candidate and keeps the program open, unlike the exit request in the next
  // test.
  EXPECT_FALSE(windows_.closed);
}

TEST_F(FlowTest, ExitFromTheServerClosesWithTheMessage) {
  LoginToWait(1, 1);
  // The record carries the exam number, which must appear in the closing message.
  core_->Handler().OnControlRecord({256, "0101"}, "10.0.0.5");
  Tick(1000ms, 2);  // the tick that sees the request starts the 1-second timer
  EXPECT_TRUE(windows_.closed);
  EXPECT_EQ(windows_.LastMessage(), "该考号 '0101' 被服务器初始化!     ");
  // The lock was engaged by the login and has to be off when the program closes, or the machine
  // would be left locked.
  EXPECT_FALSE(platform_.locked);
}

TEST(OutsideNames, OnlyPlainNamesBecomeFolderAndFileNames) {
  // A name is refused if it is empty, a single dot, or holds "..", a slash, a backslash or a
  // colon. "a..b" climbs nowhere and is refused all the same. Other characters, Chinese ones
  // included, are accepted.
  const struct {
    const char* name;
    bool safe;
  } rows[] = {
      {"0101", true},
      {"2011010203", true},
      {"t1.dat", true},
      {"张三.dat", true},
      {"", false},
      {".", false},
      {"..", false},
      {"..\\evil-id", false},
      {"..\\..\\..\\..\\evil-id2", false},
      {"a..b", false},
      {"a/b", false},
      {"/etc", false},
      {"\\share", false},
      {"c:evil", false},
      {"d:\\x", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSafeOutsideName(row.name), row.safe);
  }
  // The length is given because the text has a zero byte inside. Built without it, the string
  // would end at "01" and be accepted; with it, the slash behind the zero byte must be noticed.
  EXPECT_FALSE(IsSafeOutsideName(std::string("01\0/", 4)));
}

// The test download through a real transfer from a server that trickles 2 bytes a second:
// the login ends with the download message once the size's time limit has run out.
class SlowServerTransfer : public FakeTransfer {
 public:
  // The configuration is a copy, so only this transfer is pointed at the local server. The options
  // keep the booth's usual address, which the final message shows.
  SlowServerTransfer(Server& server, CurlTransferConfig config) : FakeTransfer(server) {
    config.server_host = "127.0.0.1";
    real_ = std::make_unique<CurlTransfer>(config);
  }
  HttpReply Get(std::string_view command, const QueryList& query,
                const fs::path* body_file) override {
    // Only the test download goes over the real connection. The other fetches are answered by the
    // fake at once and take none of the measured time.
    if (command != "/TestFile") return FakeTransfer::Get(command, query, body_file);
    return real_->Get(command, query, body_file);
  }

 private:
  std::unique_ptr<CurlTransfer> real_;
};

TEST_F(FlowTest, TricklingTestFileEndsWithTheMessageWithinTheLimit) {
  // Promises 1000 bytes but sends 2 a second, at most 200 in all, so the download can never
  // complete. Bytes keep arriving, which puts the limit on the whole transfer to the test.
  CaptureServer trickle([](int fd, std::atomic<bool>& stopping) {
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 100 && !stopping; ++i) {
      Send(fd, "xx");
      Idle(1000ms, stopping);
    }
  });
  options_.server.http_port = std::to_string(trickle.Port());
  // The port is known only once the server is running, so the core is built again with it.
  core_ = std::make_unique<BoothCore>(
      options_,
      BoothServices{windows_, platform_, exam_, audio_, clock_,
                    [this](const CurlTransferConfig& config) -> std::unique_ptr<Transfer> {
                      return std::make_unique<SlowServerTransfer>(server_, config);
                    }},
      local_address_, "0.1");
  // 1 s without a byte, or 1 s plus 1000 bytes at 1000 bytes a second in all.
  core_->Session().transfer_limits.no_progress = 1000ms;
  core_->Session().transfer_limits.slowest_rate = 1000;
  ServeLogin();
  const auto start = std::chrono::steady_clock::now();
  core_->Login("0101");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(windows_.LastMessage(), "不能连接服务器(http://10.0.0.5" + options_.server.http_port);
  // The whole-transfer limit is 1 s + 1000 / 1000 s = 2 s, so it cannot end sooner. At 2 bytes a
  // second the full file would take 500 s.
  EXPECT_GE(took, 2000ms);
  EXPECT_LT(took, 4500ms);
  // A download that times out leaves the booth as before the login: open for another try, unlocked
  // and without a number.
  EXPECT_TRUE(windows_.login_enabled);
  EXPECT_FALSE(platform_.locked);
  EXPECT_EQ(core_->Shared().ExamNumber(), "");
}

// A station that died while 0101 recorded item 2 left 1.wav in both folders and 2.wav only
// in the temp folder. Started again, it keeps both aside under a dated name, gives the
// candidate folder the interrupted one, and says so in its debug log even with Debug off;
// the next login empties the temp folder without losing them.
TEST_F(FlowTest, AnswersOfAnUnfinishedExamAreKeptAside) {
  const fs::path temp = root_ / "d" / "ZUKTemp";
  const fs::path candidate = root_ / "d" / "ZUKSave" / "0101";
  fs::create_directories(temp);
  fs::create_directories(candidate);
  // Makes the temp folder look like an exam in progress: the item list, MoreInf.ini with the
  // candidate's number, and the recordings.
  ItemTable(3, 2).SaveToFile(temp / "Information.xml", PacketEncoding::kUtf8);
  IniWriteString(temp / "MoreInf.ini", "UserInf", "UserID", "0101");
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before Start looks at them.
  std::ofstream(temp / "1.wav") << "first";
  std::ofstream(candidate / "1.wav") << "first";
  std::ofstream(temp / "2.wav") << "interrupted";
  core_->Start();
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(root_ / "d" / "ZUKSave")) {
    // The underscore matters: it picks the dated copies and leaves out the candidate's own folder
    // 0101.
    if (entry.path().filename().string().rfind("0101_", 0) == 0) kept.push_back(entry.path());
  }
  // Stops the test here if the count is wrong, since kept[0] is used from now on.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0] / "1.wav"), "first");
  EXPECT_EQ(ReadFile(kept[0] / "2.wav"), "interrupted");
  EXPECT_TRUE(fs::exists(kept[0] / "MoreInf.ini"));
  EXPECT_EQ(ReadFile(candidate / "2.wav"), "interrupted");
  // The log lies on c:, not on the work disk d: that holds the answers.
  const std::string log = ReadFile(root_ / "c" / "ZUKLog" / "debug.txt");
  EXPECT_NE(log.find("0101"), std::string::npos) << log;
  EXPECT_NE(log.find(kept[0].filename().string()), std::string::npos) << log;
  // Nothing unfinished is left: a second start keeps nothing more.
  core_->Start();
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "d" / "ZUKSave")) {
    // Counts again instead of reusing the first list, so a second copy made by the second start
    // would be noticed.
    copies += entry.path().filename().string().rfind("0101_", 0) == 0;
  }
  EXPECT_EQ(copies, 1u);
  // A full login of the same candidate unpacks a new test into the temp folder; neither the dated
  // copy nor the recording in the candidate folder may be lost by it.
  LoginToWait();
  EXPECT_EQ(ReadFile(kept[0] / "2.wav"), "interrupted");
  EXPECT_EQ(ReadFile(candidate / "2.wav"), "interrupted");
}

}  // namespace
}  // namespace lumora::booth::testing
