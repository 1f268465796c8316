// The packaging flow as tables of (event, commands it answers with): the test plays the
// executor, running each job on its own thread and answering requests and boxes as the row
// says.
#include <gtest/gtest.h>

#include <variant>

#include "booth_fixture.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/pack_jobs.h"
#include "lumora/booth/packager.h"
#include "lumora/common/ini_file.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/security/answer_package.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

// What the test feeds the flow next.
struct Begin {};
struct Reply {
  enum Kind { kOk, kConnectFailed, kFailed } kind = kOk;
};
struct Job {};
struct Answer {
  bool accepted = true;
};
struct TickAt {
  std::chrono::milliseconds at;
};
using Input = std::variant<Begin, Reply, Job, Answer, TickAt>;

struct Row {
  Input input;
  std::vector<std::string> commands;
};

std::string Describe(const TransferRequest& request) {
  using Kind = TransferRequest::Kind;
  std::string text;
  switch (request.kind) {
    case Kind::kGet:
      text = "GET " + request.command;
      break;
    case Kind::kPostFile:
      text = "POST " + request.command;
      break;
    case Kind::kFtpRetrieve:
      text = "RETR " + request.remote_name;
      break;
    case Kind::kFtpStore:
      text = "STOR " + request.remote_folder + "/" + request.remote_name + " port " +
             std::to_string(request.ftp_port);
      break;
  }
  for (const auto& [name, value] : request.query) text += " " + name + "=" + value;
  return text;
}

class PackFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pack-flow-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* folder : {"c", "d/ZUKTemp", "d/ZUKSave/0101", "d/test"}) {
      fs::create_directories(root_ / folder);
    }
    drives_.Map("c:", root_ / "c");
    drives_.Map("d:", root_ / "d");
    shared_.SetExamNumber("0101");
    input_.folders.work_disk = "d:";
    input_.efile = "t1.dat";
    input_.check_key = std::string(kDefaultCheckKey);
    input_.check_text = std::string(kTestKey).substr(32);
    input_.qid = "QID";
    input_.version = "0.1";
    input_.check_zip_size = 100;
    input_.answers = EmptyAnswerListTable();
    input_.answers.AppendRow(
        {{"index", "1"}, {"filename", "7.htm"}, {"name", "q1"}, {"value", "A"}});
    Recordings(2, 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The item table and recordings of `count` rows of `seconds`, loud enough and long enough.
  void Recordings(int count, int seconds) {
    input_.items = ItemTable(count, seconds);
    for (int i = 1; i <= count; ++i) {
      WriteWav(Temp(std::to_string(i) + ".wav"), 16000, seconds, false);
    }
  }
  fs::path Temp(const std::string& name) const { return root_ / "d" / "ZUKTemp" / name; }
  fs::path Package() const { return root_ / "d" / "ZUKSave" / "0101.zip"; }
  std::string MoreInf(const char* section, const char* key) const {
    return IniFile(root_ / "d" / "ZUKSave" / "0101" / "MoreInf.ini").ReadString(section, key, "");
  }

  // Feeds each row's input and compares what the flow answers with.
  void Play(const std::vector<Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(Feed(rows[i].input), rows[i].commands);
    }
  }

  std::vector<std::string> Feed(const Input& input) {
    FlowCommands commands;
    if (std::holds_alternative<Begin>(input)) {
      commands = flow_.Begin(input_);
    } else if (const auto* reply = std::get_if<Reply>(&input)) {
      HttpReply answer;
      answer.status = 200;
      if (reply->kind == Reply::kConnectFailed) {
        answer.outcome = Fail(BoothErrc::kConnectFailed, "no route");
      } else if (reply->kind == Reply::kFailed) {
        answer.outcome = Fail(BoothErrc::kTransferFailed, "cut off");
      }
      commands = flow_.On(TransferDone{transfer_, answer});
    } else if (std::holds_alternative<Job>(input)) {
      // On a thread of its own, as the worker runs it.
      Status<BoothErrc> outcome;
      std::thread worker([&] { outcome = job_(); });
      worker.join();
      commands = flow_.On(JobDone{job_ticket_, outcome});
    } else if (const auto* answer = std::get_if<Answer>(&input)) {
      commands = flow_.On(WindowAnswered{window_, answer->accepted});
    } else {
      commands = flow_.On(TickEvent{BoothClock::TimePoint{} + std::get<TickAt>(input).at});
    }
    std::vector<std::string> shown;
    for (const FlowCommand& command : commands) shown.push_back(Describe(command));
    return shown;
  }

  std::string Describe(const FlowCommand& command) {
    return std::visit(
        [&](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, SetStateNumber>) return "state " + c.state;
          if constexpr (std::is_same_v<C, LogLine>) return "log " + c.text;
          if constexpr (std::is_same_v<C, ShowBox>) {
            if (c.answer) window_ = *c.answer;
            EXPECT_EQ(c.caption, kCaptionError);
            return (c.buttons == BoxButtons::kYesNo ? "ask " : "box ") + c.text;
          }
          if constexpr (std::is_same_v<C, ShowNoSoundHint>) {
            if (c.ticket) window_ = *c.ticket;
            return "no-sound hint " + c.problems.at(0);
          }
          if constexpr (std::is_same_v<C, StartTransfer>) {
            transfer_ = c.ticket;
            if (c.request.kind != TransferRequest::Kind::kGet) {
              EXPECT_EQ(c.request.file, Package());
            }
            return ::lumora::booth::testing::Describe(c.request);
          }
          if constexpr (std::is_same_v<C, RunJob>) {
            job_ = c.work;
            job_ticket_ = c.ticket;
            return "job";
          }
          if constexpr (std::is_same_v<C, ShowEndWindow>) return "end window";
          if constexpr (std::is_same_v<C, SetEndHint>) return "hint " + c.text;
          if constexpr (std::is_same_v<C, CloseEndWindow>) return "close end window";
          if constexpr (std::is_same_v<C, AnnounceUploaded>) return "announce";
          if constexpr (std::is_same_v<C, HideCheckLabel>) return "hide check label";
          if constexpr (std::is_same_v<C, ReleaseInputLock>) return "release lock";
          if constexpr (std::is_same_v<C, ClearExamNumber>) return "clear number";
          if constexpr (std::is_same_v<C, ResetToIdle>) return "idle";
          return "unexpected";
        },
        command);
  }

  // The rows from the checks to a package ready for upload, with `recordings` sound checks.
  static std::vector<Row> UpToTheUpload(int recordings) {
    std::vector<Row> rows = {
        {Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}},
        {Reply{}, {"job"}},
    };
    std::vector<std::string> checks(recordings, "log 0X0");
    checks.push_back("job");
    rows.push_back({Job{}, checks});
    rows.push_back({Job{}, {"job"}});                                           // converted
    rows.push_back({Job{}, {"log 答案打包完毕!", "hide check label", "job"}});  // packed
    return rows;
  }

  fs::path root_;
  DriveMap drives_;
  BoothShared shared_{"10.0.0.5", "192.168.1.37"};
  ScriptedAudio audio_;
  PackingInput input_;
  Packager flow_{PackContext{shared_, drives_, audio_, [] { return std::string("T"); }}};
  Ticket transfer_, window_, job_ticket_;
  std::function<Status<BoothErrc>()> job_;
};

TEST_F(PackFlowTest, PacksSignsUploadsAndAnnounces) {
  std::vector<Row> rows = UpToTheUpload(2);
  const std::vector<Row> upload = {
      {Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}},  // verified
      {Reply{}, {"POST /UploadFile file=0101.zip"}},
      {Reply{}, {"GET /UploadOver user=0101"}},
      {Reply{}, {"GET /Over user=0101"}},
      {Reply{}, {"state 6", "announce", "release lock", "job"}},
      {Job{}, {"idle"}},  // the temp folder removed
  };
  rows.insert(rows.end(), upload.begin(), upload.end());
  Play(rows);
  EXPECT_FALSE(flow_.Busy());
  EXPECT_TRUE(fs::is_empty(root_ / "d" / "ZUKTemp"));
  const auto signature = ReadAnswerSignature(Package());
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->signer_name, "0101");
  EXPECT_EQ(signature->test_id, "QID");
  EXPECT_TRUE(AnswerDigestMatches(Package(), *signature, input_.check_text));
  std::vector<std::string> names;
  const ZipReader reader(Package());
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MoreInf.ini", "ksda.xml", "1.wav", "2.wav"}));
  EXPECT_EQ(MoreInf("Listen", "Answer"), "A;");
  EXPECT_EQ(MoreInf("CheckWave", "WaveStr"), "0X0,0X0");
  EXPECT_EQ(MoreInf("UserInf", "ItemID"), "t1.dat");
}

TEST_F(PackFlowTest, RequestsThatFailOnlyGoToTheLog) {
  std::vector<Row> rows = {
      {Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}},
      {Reply{Reply::kFailed}, {"log T  0101  /ListenAnswer", "job"}},
      {Job{}, {"log 0X0", "log 0X0", "job"}},
      {Job{}, {"job"}},
      {Job{}, {"log 答案打包完毕!", "hide check label", "job"}},
      {Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}},
      {Reply{Reply::kFailed}, {"log T  0101  /Upload", "POST /UploadFile file=0101.zip"}},
      {Reply{}, {"GET /UploadOver user=0101"}},
      {Reply{Reply::kConnectFailed}, {"log T  0101  /UploadOver", "GET /Over user=0101"}},
      {Reply{Reply::kFailed}, {"log T  0101  /Over", "state 6", "announce", "release lock", "job"}},
      {Job{}, {"idle"}},
  };
  Play(rows);
}

TEST_F(PackFlowTest, StopsBeforeThePackage) {
  // No exam number: the end window, then the box.
  shared_.SetExamNumber("");
  Play({{Begin{}, {"end window", "box 设备发生异常!"}}});
  EXPECT_FALSE(flow_.Busy());
  // An exit from the server: nothing at all.
  shared_.SetExamNumber("0101");
  shared_.RequestExit(false);
  Play({{Begin{}, {}}});
  EXPECT_FALSE(fs::exists(Package()));
}

TEST_F(PackFlowTest, AShortRecordingStopsThePackingAfterTheBox) {
  WriteWav(Temp("2.wav"), 16000, 0.5, false);
  Play({
      {Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}},
      {Reply{}, {"job"}},
      {Job{},
       {"clear number", "log 0101 答案文件大小检测不能通过.", "release lock",
        "box 答案文件大小检测不能通过,  请找监控老师处理!"}},
      {Answer{}, {"close end window"}},
  });
  EXPECT_EQ(MoreInf("Error", "CheckWaveSize"), "答案文件大小检测不能通过,  请找监控老师处理!");
  EXPECT_FALSE(flow_.Busy());
  EXPECT_TRUE(fs::exists(Temp("2.wav")));
}

TEST_F(PackFlowTest, AFailedRecordingTravelsWithoutItsSizeCheck) {
  WriteWav(Temp("2.wav"), 16000, 0.1, false);  // cut short by the recorder's failure
  input_.failed_recordings = {{"2.wav", -5}};
  std::vector<Row> rows = UpToTheUpload(2);
  Play(rows);
  EXPECT_EQ(MoreInf("Error", "RecordError"), "第2大题第2小题 录音错误 -5");
  std::vector<std::string> names;
  const ZipReader reader(Package());
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MoreInf.ini", "ksda.xml", "1.wav", "2.wav"}));
}

TEST_F(PackFlowTest, TheNoSoundHintWaitsForTheCandidate) {
  audio_.check_results = {{"1.wav", 0x7007}, {"2.wav", 0x7001}};
  Play({
      {Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}},
      {Reply{}, {"job"}},
      {Job{}, {"log 0X7007", "log 0X7001", "job"}},
      {Job{}, {"job"}},
      {Job{},
       {"log 答案打包完毕!", "release lock", "no-sound hint 1.wav[第2大题第1小题](点击试听)"}},
      {Answer{}, {"job"}},
      {Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}},
  });
  EXPECT_EQ(flow_.Problems().size(), 2u);
  // In system-test mode nobody is there to read it.
  input_.system_test = true;
  Play({
      {Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}},
      {Reply{}, {"job"}},
      {Job{}, {"log 0X7007", "log 0X7001", "job"}},
      {Job{}, {"job"}},
      {Job{}, {"log 答案打包完毕!", "job"}},
  });
}

TEST_F(PackFlowTest, APackageBelowTheSizeLimitIsNotSent) {
  input_.check_zip_size = 100 * 1000 * 1000;
  std::vector<Row> rows = UpToTheUpload(2);
  rows.push_back({Job{},
                  {"log 0101 答案包大小检测不能通过.", "release lock",
                   "box 答案包大小检测不能通过,  请找监控老师处理!        "}});
  rows.push_back({Answer{}, {"close end window", "clear number"}});
  Play(rows);
  EXPECT_EQ(MoreInf("Error", "NoSound"), "答案包大小检测不能通过,  请找监控老师处理!");
}

TEST_F(PackFlowTest, UploadRetriesAndGivesUp) {
  std::vector<Row> rows = UpToTheUpload(2);
  const std::vector<Row> upload = {
      {Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}},
      {Reply{}, {"POST /UploadFile file=0101.zip"}},
      // Unreachable twice: the question names the connection.
      {Reply{Reply::kConnectFailed}, {"POST /UploadFile file=0101.zip"}},
      {Reply{Reply::kConnectFailed},
       {"log no route", "release lock", "ask 不能连接ftp服务器,  是否要再试一次?        "}},
      {Answer{true},
       {"log 不能连接ftp服务器,  是否要再试一次?        ", "POST /UploadFile file=0101.zip"}},
      // Cut off: asked at once, without a second try.
      {Reply{Reply::kFailed},
       {"log cut off", "release lock", "ask 上传答案失败,  是否要再试一次?        "}},
      {Answer{false},
       {"clear number", "log 上传答案失败, 请监考老师手动收集答案!         ",
        "box 上传答案失败, 请监考老师手动收集答案!         "}},
  };
  rows.insert(rows.end(), upload.begin(), upload.end());
  Play(rows);
  EXPECT_FALSE(flow_.Busy());
  EXPECT_TRUE(fs::exists(Package()));
}

TEST_F(PackFlowTest, FtpStoresIntoTheUploadFolder) {
  input_.ftp = true;
  input_.ftp_port = 2121;
  std::vector<Row> rows = UpToTheUpload(2);
  rows.push_back({Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}});
  rows.push_back({Reply{}, {"STOR UploadDir/0101.zip port 2121"}});
  rows.push_back({Reply{}, {"GET /UploadOver user=0101"}});
  Play(rows);
}

TEST_F(PackFlowTest, TheStaggerCountsOnTicksWithTheFlowsOwnHint) {
  // 192.168.1.37 with modulus 10 and step 2: 14 seconds.
  shared_.SetStagger({10, 2});
  flow_.SetOpeningEndHint("H");
  const std::string leave(kLeaveHint);
  std::vector<Row> rows = {{TickAt{0ms}, {}}};
  const std::vector<Row> before = UpToTheUpload(2);
  rows.insert(rows.end(), before.begin(), before.end());
  rows.push_back({Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}});
  rows.push_back({Reply{}, {}});
  rows.push_back({TickAt{999ms}, {}});
  rows.push_back({TickAt{1000ms}, {"hint H."}});  // 14
  rows.push_back({TickAt{1500ms}, {}});
  rows.push_back({TickAt{2000ms}, {"hint H.."}});       // 13
  rows.push_back({TickAt{3000ms}, {"hint H..."}});      // 12
  rows.push_back({TickAt{4000ms}, {"hint H...."}});     // 11
  rows.push_back({TickAt{5000ms}, {"hint " + leave}});  // 10
  for (int second = 6, dots = 1; second <= 14; ++second, ++dots) {
    rows.push_back(
        {TickAt{std::chrono::seconds(second)}, {"hint " + leave + std::string(dots, '.')}});
  }
  rows.push_back({TickAt{15000ms}, {"POST /UploadFile file=0101.zip"}});
  Play(rows);
  EXPECT_FALSE(flow_.Staggering());
}

TEST_F(PackFlowTest, AResetDuringTheStaggerKeepsThePackageAtHome) {
  shared_.SetStagger({10, 1});  // 7 seconds
  std::vector<Row> rows = UpToTheUpload(2);
  rows.push_back({Job{}, {"state 5", "log 0101 等待上传答案.", "GET /Upload user=0101"}});
  rows.push_back({Reply{}, {}});
  Play(rows);
  EXPECT_TRUE(flow_.Staggering());
  // No tick before the stagger began: it counts from the first one.
  Play({{TickAt{10s}, {}}});
  shared_.SetExamNumber("");
  for (int second = 11; second <= 17; ++second) Feed(TickAt{std::chrono::seconds(second)});
  Play({{TickAt{18s}, {"box 该考生已经被服务器初始化, 禁止上传答案！        "}}});
  EXPECT_FALSE(flow_.Busy());
}

TEST_F(PackFlowTest, AnswersToAnEarlierPackingAreIgnored) {
  Play({{Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}}});
  const Ticket old = transfer_;
  Play({{Begin{}, {"end window", "GET /ListenAnswer user=0101 answer=A;"}}});
  EXPECT_TRUE(flow_.On(TransferDone{old, {}}).empty());
  EXPECT_TRUE(flow_.On(WindowAnswered{old, true}).empty());
  Play({{Reply{}, {"job"}}});
}

TEST_F(PackFlowTest, ConvertedAnswersTravelAsWovAndAreNotConvertedTwice) {
  audio_.convertible = {"1.wav"};
  // 2.wav was converted ahead of the packing; the converter would not manage it now.
  fs::copy_file(Temp("2.wav"), Temp("2.wov"));
  Play(UpToTheUpload(2));
  std::vector<std::string> names;
  const ZipReader reader(Package());
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MoreInf.ini", "ksda.xml", "1.wov", "2.wov"}));
}

TEST(PackJobs, AWovOlderThanItsRecordingIsMadeAgain) {
  const fs::path folder = fs::temp_directory_path() / ("pack-jobs-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path wav = folder / "1.wav";
  WriteWav(wav, 16000, 0.2, false);
  std::ofstream(folder / "1.wov") << "from an earlier recording";
  fs::last_write_time(folder / "1.wov", fs::last_write_time(wav) - 1h);
  ScriptedAudio audio;
  EXPECT_FALSE(WovUpToDate(wav));
  EXPECT_EQ(ConvertAnswer(audio, wav), AnswerForm::kWav) << "the converter refuses it";
  EXPECT_FALSE(fs::exists(folder / "1.wov")) << "nothing half made stays behind";
  audio.convertible = {"1.wav"};
  EXPECT_EQ(ConvertAnswer(audio, wav), AnswerForm::kWov);
  EXPECT_TRUE(WovUpToDate(wav));
  std::ofstream(folder / "1.wov", std::ios::trunc).close();
  EXPECT_FALSE(WovUpToDate(wav)) << "an empty one";
  EXPECT_EQ(ConvertAnswer(audio, folder / "2.wav"), AnswerForm::kMissing);
  fs::remove_all(folder);
}

TEST(PackJobs, PackageChecksInOrder) {
  const fs::path folder = fs::temp_directory_path() / ("pack-verify-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path answer = folder / "1.wav";
  WriteWav(answer, 16000, 0.5, false);
  const std::string key = std::string(kTestKey).substr(32);
  auto corrupt = [](const fs::path& package) {
    std::fstream(package, std::ios::in | std::ios::out | std::ios::binary).seekp(40) << "XXXX";
  };
  struct Case {
    const char* name;
    std::function<void(PackageToCheck&)> job;    // before the archive is written
    std::function<void(const fs::path&)> after;  // to the written archive
    PackageCheck check;
  } cases[] = {
      {"good", {}, {}, PackageCheck::kOk},
      {"encrypted",
       [](PackageToCheck& job) {
         job.encrypted = true;
         job.package_id = "12345678";
         job.password = ZipPasswordOf(job.package_id);
       },
       {},
       PackageCheck::kOk},
      {"incomplete", [](PackageToCheck& job) { job.expected = 2; }, {}, PackageCheck::kIncomplete},
      {"missing", {}, [](const fs::path& package) { fs::remove(package); }, PackageCheck::kMissing},
      {"small",
       [](PackageToCheck& job) { job.minimum_size = 1 << 30; },
       {},
       PackageCheck::kTooSmall},
      {"damaged", {}, corrupt, PackageCheck::kDamaged},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PackageToCheck job;
    job.package = folder / "0101.zip";
    job.files = {answer};
    job.added = 1;
    job.expected = 1;
    job.minimum_size = 100;
    job.check_text = key;
    job.exam_number = "0101";
    job.test_id = "QID";
    job.version = "0.1";
    if (row.job) row.job(job);
    const ZipOutcome zip = WritePackage(job.package, job.files, job.password);
    ASSERT_EQ(zip.added, 1) << zip.error;
    if (row.after) row.after(job.package);
    const PackageVerdict verdict = VerifyPackage(job);
    EXPECT_EQ(verdict.check, row.check);
    if (row.check != PackageCheck::kOk) continue;
    const auto signature = ReadAnswerSignature(job.package);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(AnswerDigestMatches(job.package, *signature, key));
    if (job.encrypted) {
      EXPECT_EQ(ReadIdTail(job.package).id, "12345678");
      EXPECT_TRUE(TestZip(job.package, job.password).ok());
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumora::booth::testing
