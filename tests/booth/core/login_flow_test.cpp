// The login flow and the start poll as tables: each row feeds one event (a reply, a window's
// answer, a job's end, a tick) and lists every command the flow gives back, in order. The
// flow runs on a booth's session of its own; the test plays the executor (it runs the jobs
// the flow hands out) and the scripted windows stay untouched.
#include "lumora/booth/login_flow.h"

#include <gtest/gtest.h>

#include <functional>

#include "booth_fixture.h"
#include "lumora/protocol/records.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

// "<time>" stands for the date-time a request-failure line starts with.
std::string WithoutTime(const std::string& line) {
  const auto gap = line.find("  ");
  if (gap == 19) return "<time>" + line.substr(gap);
  return line;
}

std::string Describe(const FlowCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SetStateNumber>) {
          return "state " + c.state;
        } else if constexpr (std::is_same_v<C, LogLine>) {
          return "log " + WithoutTime(c.text);
        } else if constexpr (std::is_same_v<C, ShowBox>) {
          return std::string(c.answer ? "box(wait) " : "box ") + c.caption + ": " + c.text;
        } else if constexpr (std::is_same_v<C, SetLoginEnabled>) {
          return c.enabled ? "login on" : "login off";
        } else if constexpr (std::is_same_v<C, SetExamNumberField>) {
          return "field " + c.text;
        } else if constexpr (std::is_same_v<C, ConfirmExamNumber>) {
          return "confirm " + c.exam_number + " " + c.name + " " + c.photo + " [" + c.prefill + "]";
        } else if constexpr (std::is_same_v<C, RunEquipmentCheck>) {
          return "equipment check " + c.temp_folder;
        } else if constexpr (std::is_same_v<C, RunCountdown>) {
          return "countdown " + std::to_string(c.seconds);
        } else if constexpr (std::is_same_v<C, ShowStatusWindow>) {
          return "status window " + c.exam_number + " " + c.name;
        } else if constexpr (std::is_same_v<C, SetStatusText>) {
          return "status " + c.text;
        } else if constexpr (std::is_same_v<C, ShowTransferProgress>) {
          return "progress " + std::to_string(c.bytes) + "/" + std::to_string(c.total);
        } else if constexpr (std::is_same_v<C, RaiseStatusWindow>) {
          return "raise status";
        } else if constexpr (std::is_same_v<C, HideStatusWindow>) {
          return "hide status";
        } else if constexpr (std::is_same_v<C, EngageInputLock>) {
          return "lock";
        } else if constexpr (std::is_same_v<C, ReleaseInputLock>) {
          return "unlock";
        } else if constexpr (std::is_same_v<C, SetLocalClock>) {
          return "clock " + std::to_string(c.local.tm_hour) + ":" + std::to_string(c.local.tm_min);
        } else if constexpr (std::is_same_v<C, StartTransfer>) {
          const TransferRequest& r = c.request;
          std::string text = r.kind == TransferRequest::Kind::kFtpRetrieve
                                 ? "RETR " + r.remote_name + " :" + std::to_string(r.ftp_port)
                                 : "GET " + r.command;
          for (const auto& [name, value] : r.query) text += " " + name + "=" + value;
          if (r.file) text += " > " + r.file->filename().string();
          return text;
        } else if constexpr (std::is_same_v<C, RunJob>) {
          return "job";
        } else {
          return "other";
        }
      },
      command);
}

// The ticket a command waits with.
std::optional<Ticket> TicketOf(const FlowCommand& command) {
  return std::visit(
      [](const auto& c) -> std::optional<Ticket> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ShowBox>) {
          return c.answer;
        } else if constexpr (requires { c.ticket; }) {
          return c.ticket;
        } else {
          return std::nullopt;
        }
      },
      command);
}

using Lines = std::vector<std::string>;

// Plays the executor for one flow: keeps the tickets and jobs the flow hands out.
template <class Flow>
class Player {
 public:
  explicit Player(Flow& flow) : flow_(flow) {}
  Lines Take(FlowCommands commands) {
    Lines lines;
    for (FlowCommand& command : commands) {
      lines.push_back(Describe(command));
      if (auto ticket = TicketOf(command)) last_ = *ticket;
      if (auto* job = std::get_if<RunJob>(&command)) job_ = std::move(job->work);
    }
    return lines;
  }
  Lines Reply(HttpReply reply) { return Take(flow_.On(TransferDone{last_, std::move(reply)})); }
  Lines Fail() {
    HttpReply reply;
    reply.outcome = Fail(BoothErrc::kConnectFailed, "refused");
    return Reply(reply);
  }
  Lines Answer(bool accepted) { return Take(flow_.On(WindowAnswered{last_, accepted})); }
  // The worker runs the job, then the flow hears of it.
  Lines Job() {
    Status<BoothErrc> outcome = job_();
    return Take(flow_.On(JobDone{last_, outcome}));
  }
  Lines Progress(std::int64_t bytes, std::int64_t total) {
    return Take(flow_.On(TransferProgress{last_, bytes, total}));
  }
  Lines Tick(BoothClock::TimePoint now) { return Take(flow_.On(TickEvent{now})); }
  // A stop's box waits for the candidate: closed, it gives the stop's clean-ups, which are
  // listed after it.
  Lines Closed(Lines lines) {
    if (!lines.empty() && lines.back().rfind("box(wait) 错误信息", 0) == 0) {
      Lines after = Answer(true);
      lines.insert(lines.end(), after.begin(), after.end());
    }
    return lines;
  }
  Ticket last_;

 private:
  static Status<BoothErrc> Fail(BoothErrc code, const char* cause) {
    return lumora::Fail(code, cause);
  }
  Flow& flow_;
  std::function<Status<BoothErrc>()> job_;
};

struct Row {
  std::string label;
  std::function<Lines()> event;
  Lines expected;
};

void Play(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.event(), row.expected);
  }
}

class LoginFlowTable : public BoothFixture {
 protected:
  void SetUp() override {
    BoothFixture::SetUp();
    ServeLogin();
    flow_ = std::make_unique<LoginFlow>(core_->Session());
    player_ = std::make_unique<Player<LoginFlow>>(*flow_);
  }
  void TearDown() override {
    // Everything went out as commands: the flow itself showed nothing and locked nothing.
    EXPECT_TRUE(windows_.messages.empty());
    EXPECT_FALSE(platform_.locked);
    BoothFixture::TearDown();
  }
  Lines Login(std::string_view typed) { return player_->Take(flow_->Login(typed, t0_)); }
  std::function<Lines()> Served(const std::string& command) {
    return [this, command] { return player_->Reply(server_.replies[command]); };
  }
  std::function<Lines()> Failed() {
    return [this] { return player_->Fail(); };
  }
  std::function<Lines()> Answered(bool accepted) {
    return [this, accepted] { return player_->Answer(accepted); };
  }
  std::function<Lines()> Worked() {
    return [this] { return player_->Job(); };
  }
  std::function<Lines()> TickAt(std::chrono::milliseconds after) {
    return [this, after] { return player_->Tick(t0_ + after); };
  }
  // The package the server serves goes where the download would have put it.
  std::function<Lines()> Downloaded(const std::string& bytes) {
    return [this, bytes] {
      std::ofstream(root_ / "d" / "ZUKTest" / "t1.dat", std::ios::binary) << bytes;
      return player_->Reply(Reply({}));
    };
  }
  // Login rows up to the lock, for the number 0101 and the served replies.
  std::vector<Row> UpToTheLock() {
    return {
        {"login",
         [this] { return Login(" 0101 "); },
         {"login off", "unlock", "GET /Check user=0101"}},
        {"/Check", Served("/Check"), {"GET /Image user=0101 > 0101.jpg"}},
        {"/Image", Served("/Image"), {"confirm 0101 张三 d:\\ZUKTemp\\0101.jpg []"}},
        {"confirmed", Answered(true), {"GET /login user=0101 ip=192.168.1.37"}},
        {"/login",
         Served("/login"),
         {"state 1", "log -----0101 登陆系统-----", "equipment check d:\\ZUKTemp\\"}},
    };
  }

  BoothClock::TimePoint t0_ = BoothClock::TimePoint{} + 1h;
  std::unique_ptr<LoginFlow> flow_;
  std::unique_ptr<Player<LoginFlow>> player_;
};

TEST_F(LoginFlowTable, FromTheTypedNumberToTheWaitForTheStart) {
  server_.replies["/Check"].headers.erase("testing");
  server_.replies["/Check"].headers["servertime"] = "2027-1-0-3-8-30-0";
  std::vector<Row> rows = UpToTheLock();
  rows[1].expected.insert(rows[1].expected.begin(), "clock 8:30");
  const std::string package = MakeTestPackage(1, 2, "QID");
  rows.insert(
      rows.end(),
      {
          {"equipment ok",
           Answered(true),
           {"lock", "state 2", "status window 0101 张三", "status 正在下载试题.",
            "status 正在下载试题..", "GET /TestFile file=t1.dat user=0101 > t1.dat"}},
          {"half of it", [this] { return player_->Progress(500, 1000); }, {"progress 500/1000"}},
          {"/TestFile", Downloaded(package), {"status 正在装载试题....", "job"}},
          {"decrypted", Worked(), {"job"}},
          {"unpacked",
           Worked(),
           {"status 正在下载试题.....", "state 3", "status 请等待监考老师下达开考指令...",
            "GET /Wait user=0101"}},
      });
  Play(rows);
  EXPECT_EQ(flow_->Phase(), LoginPhase::kPollingStart);
  EXPECT_EQ(core_->Shared().ExamNumber(), "0101");
  EXPECT_FALSE(core_->Shared().Unpacking());
  EXPECT_TRUE(fs::exists(root_ / "d" / "ZUKTemp" / "media" / "intro.mp3"));
  EXPECT_FALSE(fs::exists(root_ / "d" / "ZUKTest" / "ZUKTemp"));
  EXPECT_EQ(core_->Session().items.RowCount(), 2u);
  EXPECT_FALSE(core_->Session().check_text.empty());
}

TEST_F(LoginFlowTable, StopsWithTheCandidatesMessage) {
  const std::string host = "10.0.0.5";
  const std::string error = "box(wait) 错误信息: ";
  struct Case {
    std::string label;
    std::size_t rows_before;  // rows of UpToTheLock played first
    std::function<void(FakeTransfer::Server&)> script;
    std::function<Lines()> event;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"/Check unreachable",
       1,
       {},
       Failed(),
       {"log <time>    /Check", "box(wait) 错误信息: 不能连接http服务器(checkUser) ,  10.0.0.5",
        "login on"}},
      {"started",
       1,
       [](auto& s) {
         s.replies["/Check"] = Reply({{"id", "Star"}});
       },
       Served("/Check"),
       {error + "已经开始考试,不允许再登陆!  0101", "login on"}},
      {"unknown",
       1,
       [](auto& s) { s.replies["/Check"] = Reply({}); },
       Served("/Check"),
       {error + "准考证号输入有误  0101", "login on"}},
      {"logged in",
       1,
       [](auto& s) {
         s.replies["/Check"] = Reply({{"id", "0101"}, {"status", "已经登陆"}});
       },
       Served("/Check"),
       {error + "该考号已登陆！请找监考老师处理.   ", "login on"}},
      {"/Image unreachable",
       2,
       {},
       Failed(),
       {"log <time>  0101  /Image", error + "不能连接http服务器(getImage),   10.0.0.5",
        "login on"}},
      {"not confirmed", 3, {}, Answered(false), {"login on"}},
      {"/login unreachable",
       4,
       {},
       Failed(),
       {"log <time>  0101  /login", error + "不能连接http服务器(userLogin)10.0.0.5\r\n  错位代码:0",
        "login on"}},
      {"/login without a number",
       4,
       [](auto& s) { s.replies["/login"] = Reply({}); },
       Served("/login"),
       {error + "准考证号输入有误   ", "login on"}},
      {"/login: logged in",
       4,
       [](auto& s) {
         s.replies["/login"] = Reply({{"Id", "0101"}, {"Status", "1"}});
       },
       Served("/login"),
       {"box 错误信息: 该考号已登陆！请找监考老师处理.   "}},
      {"no file name",
       4,
       [](auto& s) {
         s.replies["/login"] = Reply({{"Id", "0101"}});
       },
       Served("/login"),
       {error + "不能确定试题文件名称   ", "login on"}},
      {"equipment check failed", 5, {}, Answered(false), {"login on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server_ = {};
    ServeLogin();
    server_.replies["/Check"].headers.erase("testing");
    if (c.script) c.script(server_);
    flow_ = std::make_unique<LoginFlow>(core_->Session());
    player_ = std::make_unique<Player<LoginFlow>>(*flow_);
    const std::vector<Row> rows = UpToTheLock();
    for (std::size_t i = 0; i < c.rows_before; ++i) rows[i].event();
    EXPECT_EQ(player_->Closed(c.event()), c.expected);
    EXPECT_EQ(flow_->Phase(), LoginPhase::kIdle);
    EXPECT_EQ(core_->Shared().ExamNumber(), "");
    // The flow has moved on: a late answer to the stopped step is ignored.
    EXPECT_EQ(player_->Answer(true), Lines{});
  }
  EXPECT_EQ(player_->Closed(Login("  ")),
            (Lines{"login off", "unlock", error + "请输入 \"准考证号\"   ", "login on"}));
}

TEST_F(LoginFlowTable, BoxesOfTheCheckAreAnsweredBeforeTheFlowGoesOn) {
  server_.replies["/Check"].headers["clientvision"] = "5.5";
  server_.replies["/Check"].headers["workdisk"] = "5";  // g: is not mapped
  Play({
      {"login", [this] { return Login("0101"); }, {"login off", "unlock", "GET /Check user=0101"}},
      {"/Check",
       Served("/Check"),
       {"box(wait) 提示信息: \n由于自动升级失败，需要手动升级当前客户端版本到'5.5' \n\n"
        "升级方法： 先关闭客户端(ie浏览器)，然后到目录'系统盘->Windows/Winnt->Downloaded Program "
        "Files'，删除该目录下的 'KWQActiveX Control' "
        "文件后，打开客户端(ie浏览器)，连接服务器便可自动升级。"}},
      {"upgrade box closed",
       Answered(true),
       {"box(wait) 错误信息: 服务器制定目录不存在'g:' , 客户机将指定到系统盘下'c:' . "
        "请检查服务器设置 ."}},
      {"work disk box closed", Answered(true), {"GET /Image user=0101 > 0101.jpg"}},
  });
  EXPECT_EQ(core_->Session().folders.work_disk, "c:");
}

TEST_F(LoginFlowTable, DownloadByFtpThenAFailedDecryptionIsRetriedOverHttpOnce) {
  server_.replies["/login"].headers["fileserver"] = "FTP";
  std::vector<Row> rows = UpToTheLock();
  rows.back().expected.pop_back();  // Testing: no equipment check
  rows.back().expected.insert(rows.back().expected.end(),
                              {"lock", "state 2", "status window 0101 张三", "status 正在下载试题.",
                               "status 正在下载试题..", "RETR t1.dat&0101 :2121 > t1.dat"});
  rows.insert(rows.end(),
              {
                  {"RETR",
                   Downloaded("garbage"),
                   {"status 正在下载试题...", "status 正在装载试题....", "job"}},
                  {"not decrypted", Worked(), {"GET /TestFile file=t1.dat user=0101 > t1.dat"}},
                  {"/TestFile", Downloaded("garbage"), {"job"}},
                  {"not decrypted again",
                   Worked(),
                   {"unlock", "box 错误信息: 试题解密失败(Http下载)!  错误代码 -3 .       "}},
              });
  Play(rows);
  EXPECT_EQ(core_->Shared().ExamNumber(), "");
}

TEST_F(LoginFlowTable, FtpAndHttpDownloadFailures) {
  struct Case {
    std::string file_server, expected_log, expected_box;
  } cases[] = {
      {"FTP", "log ftp refused", "box(wait) 错误信息: 不能连接服务器(ftp://10.0.0.52121"},
      {"HTTP", "log <time>  0101  /TestFile",
       "box(wait) 错误信息: 不能连接服务器(http://10.0.0.580"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_server);
    server_.replies["/login"].headers["fileserver"] = c.file_server;
    flow_ = std::make_unique<LoginFlow>(core_->Session());
    player_ = std::make_unique<Player<LoginFlow>>(*flow_);
    for (const Row& row : UpToTheLock()) row.event();
    Lines expected = {"unlock", c.expected_box, "login on", "hide status"};
    if (c.file_server == "FTP") expected.insert(expected.begin(), "status 正在下载试题...");
    HttpReply reply;
    reply.outcome = Fail(BoothErrc::kConnectFailed, "ftp refused");
    Lines got = player_->Closed(player_->Reply(reply));
    auto log = std::find(got.begin(), got.end(), c.expected_log);
    ASSERT_NE(log, got.end());
    got.erase(log);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(LoginFlowTable, TheBroadcastIsAwaitedUntilFiveQuietSeconds) {
  server_.replies["/login"].headers["udpsendtq"] = "true";
  std::vector<Row> rows = UpToTheLock();
  rows.back().expected.pop_back();
  rows.back().expected.insert(
      rows.back().expected.end(),
      {"lock", "state 2", "status window 0101 张三", "status 正在下载试题."});
  BroadcastReceiver& receiver = core_->Receiver();
  const protocol::ChunkRecord chunk{"other.dat", 10, 1, 1, protocol::Bytes(10)};
  rows.insert(rows.end(),
              {
                  {"4.9 s", TickAt(4900ms), {}},
                  {"a block", [&] { return Lines{receiver.OnChunk(chunk)}; }, {"SendSuccess"}},
                  {"5 s: a block came", TickAt(5000ms), {}},
                  {"9.9 s", TickAt(9900ms), {}},
                  {"10 s: quiet",
                   TickAt(10000ms),
                   {"status 正在下载试题..", "GET /TestFile file=t1.dat user=0101 > t1.dat"}},
              });
  Play(rows);
  EXPECT_FALSE(receiver.Accepting());
}

TEST_F(LoginFlowTable, SystemTestLoginAndItsRetries) {
  server_.replies["/FreeUser"] = Reply({{"FreeUserID", "0101"}});
  const HttpReply no_number = Reply({});
  Play({
      {"start", [this] { return player_->Take(flow_->AutoLogin(t0_)); }, {"GET /FreeUser"}},
      {"no candidate", [&] { return player_->Reply(no_number); }, {"field "}},
      {"no retry after the start's attempt", TickAt(5s), {}},
      {"back at idle",
       [this] {
         flow_->RetryAutoLogin(t0_ + 10s);
         return Lines{};
       },
       {}},
      {"0.9 s", TickAt(10900ms), {}},
      {"1 s", TickAt(11s), {"GET /FreeUser"}},
      {"unreachable", Failed(), {}},
      {"1.9 s", TickAt(11900ms), {}},
      {"2 s", TickAt(12s), {"GET /FreeUser"}},
      {"a number",
       Served("/FreeUser"),
       {"field 0101", "login off", "unlock", "GET /Check user=0101"}},
      {"/Check", Served("/Check"), {"GET /Image user=0101 > 0101.jpg"}},
      {"/Image", Served("/Image"), {"confirm 0101 张三 d:\\ZUKTemp\\0101.jpg [0101]"}},
      {"no more attempts", TickAt(20s), {}},
  });
}

class StartPollTable : public BoothFixture {
 protected:
  void SetUp() override {
    BoothFixture::SetUp();
    core_->Shared().SetExamNumber("0101");
    poll_ = std::make_unique<StartPoll>(core_->Session());
    player_ = std::make_unique<Player<StartPoll>>(*poll_);
  }
  std::function<Lines()> TickAt(std::chrono::milliseconds after) {
    return [this, after] { return player_->Tick(t0_ + after); };
  }
  std::function<Lines()> Start(std::string value) {
    return [this, value] {
      HttpReply reply = Reply({});
      if (value != "-") reply.headers["start"] = value;
      return player_->Reply(reply);
    };
  }
  BoothClock::TimePoint t0_ = BoothClock::TimePoint{} + 1h;
  std::unique_ptr<StartPoll> poll_;
  std::unique_ptr<Player<StartPoll>> player_;
};

TEST_F(StartPollTable, PollsEveryTwoSecondsUntilTheStartThenCountsDown) {
  Play({
      {"begin",
       [this] { return player_->Take(poll_->Begin(t0_)); },
       {"state 3", "status 请等待监考老师下达开考指令...", "GET /Wait user=0101"}},
      {"tick before /Wait answered", TickAt(500ms), {}},
      {"/Wait", Start("-"), {}},
      {"2.4 s", TickAt(2400ms), {}},
      {"2.5 s", TickAt(2500ms), {"raise status", "GET /Start"}},
      {"4.5 s: /Start still on its way", TickAt(4500ms), {}},
      {"NO", Start("NO"), {}},
      {"4.6 s", TickAt(4600ms), {"raise status", "GET /Start"}},
      {"unreachable", [this] { return player_->Fail(); }, {"log <time>  0101  /Start"}},
      {"6.6 s", TickAt(6600ms), {"raise status", "GET /Start"}},
      {"no Start field: started", Start("-"), {"state 4"}},
      {"7 s", TickAt(7s), {}},
      {"8.6 s", TickAt(8600ms), {"state 4", "GET /Work user=0101"}},
      {"/Work unreachable",
       [this] { return player_->Fail(); },
       {"log <time>  0101  /Work", "hide status", "countdown 10"}},
      {"ticks during the countdown", TickAt(20s), {}},
      {"countdown over",
       [this] {
         Lines lines = player_->Answer(true);
         if (poll_->TakeExamStart()) lines.push_back("the exam is due");
         return lines;
       },
       {"the exam is due"}},
      {"after the exam started", TickAt(30s), {}},
  });
  EXPECT_FALSE(poll_->Polling());
  EXPECT_FALSE(poll_->TakeExamStart()) << "once only";
}

TEST_F(StartPollTable, AnExitDuringTheCountdownStartsNoExam) {
  Play({
      {"begin",
       [this] { return player_->Take(poll_->Begin(t0_)); },
       {"state 3", "status 请等待监考老师下达开考指令...", "GET /Wait user=0101"}},
      {"/Wait", Start("-"), {}},
      {"2 s", TickAt(2s), {"raise status", "GET /Start"}},
      {"OK", Start("OK"), {"state 4"}},
      {"4 s", TickAt(4s), {"state 4", "GET /Work user=0101"}},
      {"/Work", Start("-"), {"hide status", "countdown 10"}},
      {"exit",
       [this] {
         core_->Shared().RequestExit(false);
         return Lines{};
       },
       {}},
      {"countdown cancelled", [this] { return player_->Answer(false); }, {}},
  });
  EXPECT_FALSE(poll_->TakeExamStart());
  // A cancelled poll ignores what was still on its way.
  player_->Take(poll_->Begin(t0_));
  poll_->Cancel();
  EXPECT_EQ(player_->Reply(Reply({})), Lines{});
  EXPECT_EQ(player_->Tick(t0_ + 1min), Lines{});
}

}  // namespace
}  // namespace lumora::booth::testing
