#include "lumora/server/console/console.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "lumora/protocol/records.h"
#include "lumora/server/console/headless_server.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/server_core.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::RosterXml;
using testing::ServerHome;
using testing::WriteFile;

// The services on loopback with ports of their own, so that nothing outside is reached.
NetworkOptions LoopbackOptions() {
  NetworkOptions options;
  options.bind_address = "127.0.0.1";
  options.broadcast_address = "127.0.0.1";
  options.server_udp_port = 0;
  options.client_udp_port = 0;
  options.client_tcp_port = 0;
  options.threads = 1;
  return options;
}

// A socket of this test on 127.0.0.1 with a port of its own, closed at the end.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int type) : fd_(::socket(AF_INET, type, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  std::uint16_t Port() const { return port_; }

  // A listening socket: the control records of the next connections, until `count` were read
  // or nobody connects for five seconds.
  std::vector<protocol::ControlRecord> AcceptRecords(std::size_t count) {
    std::vector<protocol::ControlRecord> records;
    while (records.size() < count) {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) break;
      std::vector<std::byte> bytes(protocol::kControlRecordSize);
      std::size_t have = 0;
      while (have < bytes.size()) {
        const ssize_t got = ::recv(peer, bytes.data() + have, bytes.size() - have, 0);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
      }
      ::close(peer);
      if (have != bytes.size()) break;
      if (auto record = protocol::DecodeControlRecord(bytes)) records.push_back(*record);
    }
    return records;
  }

  // A datagram socket: the next datagram's bytes as text, empty after five seconds.
  std::string ReceiveText() {
    char buffer[512];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// One logged-in candidate 0101 on 127.0.0.1 (stage mark set) and one other, 0102.
void FillRoom(ServerCore& core) {
  CandidateRow taking_part;
  taking_part.caption = "0101";
  taking_part.sub_items[kSubStatus] = "正在考试";
  taking_part.sub_items[kSubAddress] = "127.0.0.1";
  taking_part.sub_items[kSubStageMark] = "3";
  CandidateRow other;
  other.caption = "0102";
  core.Candidates().Fill({taking_part, other});
  core.State().SetLoginCount(1);
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConsoleTest, SplitCommandLine) {
  using Words = std::vector<std::string>;
  const std::pair<const char*, std::optional<Words>> cases[] = {
      {"load-tests a.zip  b.zip", Words{"load-tests", "a.zip", "b.zip"}},
      {"  ", Words{}},
      {"import-roster \"/tmp/my roster.xml\"", Words{"import-roster", "/tmp/my roster.xml"}},
      {"x \"a\\\"b\" \"\"", Words{"x", "a\"b", ""}},
      {"search 考试完毕\r", Words{"search", "考试完毕"}},
      {"x \"open", std::nullopt},
  };
  for (const auto& [line, words] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SplitCommandLine(line), words);
  }
}

TEST(ConsoleTest, TableRunsCommandsAndCountsFailures) {
  ServerHome home;
  auto core = home.Start();
  ScriptedPrompts prompts;
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {}, LoopbackOptions());
  ConsoleCommandTable table = MakeConsoleCommands();
  int uses = 0;
  EXPECT_TRUE(table.Add({"test-echo", "test-echo WORD...", "echo the words",
                         [&uses](ConsoleContext& c, const std::vector<std::string>& args) {
                           ++uses;
                           for (const std::string& word : args) c.out << '<' << word << '>';
                           c.out << '\n';
                           return !args.empty();
                         }}));
  ConsoleContext context{core->ForProctor(), prompts, out, {}, headless.Runtime(), table, false};
  std::istringstream in(
      "# comment\n\ntest-echo a \"b c\"\ntest-echo\nno-such-command\ntest-echo x\nquit\n"
      "test-echo never\n");
  EXPECT_EQ(RunConsole(context, in), 2);
  EXPECT_TRUE(context.quit_requested);
  EXPECT_EQ(uses, 3);
  EXPECT_EQ(out.str(),
            "<a><b c>\n\nerror: unknown command \"no-such-command\" (try \"help\")\n<x>\n"
            "正在发送退出命令... (0)\ndone\n");
  EXPECT_FALSE(table.Add({"test-echo", "", "", {}}));
  const ConsoleCommandTable all = MakeConsoleCommands();
  for (const char* name :
       {"load-tests", "import-roster", "rows", "search", "init-selected", "init-all", "settings",
        "quit", "help", "exit-all", "pause", "allow-login", "start", "end", "toolbar"}) {
    EXPECT_NE(all.Find(name), nullptr) << name;
  }
}

TEST(ConsoleTest, BuiltInCommands) {
  ServerHome home;
  home.WriteIni("[Server]\nAdminPassword=TopSecret9\nHttpPort=8080\n");
  WriteFile(home.path() / "r.xml",
            RosterXml({{"0102", "乙", "1", ""}, {"0101", "甲", "2", ""}, {"0103", "丙", "1", ""}}));
  auto core = home.Start();
  ScriptedPrompts prompts;
  prompts.SetDefaultChoice("1");
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {}, LoopbackOptions());
  const std::string script = "import-roster " + (home.path() / "r.xml").string() +
                             "\nrows\nsearch 0103\nsettings\nload-tests\ninit-all\n";
  std::istringstream in(script);
  EXPECT_EQ(headless.Run(in), 1);  // load-tests without files
  const std::string text = out.str();
  EXPECT_NE(text.find("imported 2 rows; 导入考生   2 人\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0102\t乙\t01\t02\t1\t"), std::string::npos) << text;
  EXPECT_NE(text.find("found 2 0103\n"), std::string::npos) << text;
  EXPECT_NE(text.find("HttpPort=8080"), std::string::npos) << text;
  EXPECT_EQ(text.find("TopSecret9"), std::string::npos) << text;
  EXPECT_NE(text.find("error: usage: load-tests FILE..."), std::string::npos) << text;
}

// The console's client resetter is the network's: the machine hears the reset (256 with its
// exam number) and its row is emptied.
TEST(ConsoleTest, InitSelectedResetsTheListeningClient) {
  ServerHome home;
  auto core = home.Start();
  FillRoom(*core);
  LoopbackSocket client(SOCK_STREAM);
  NetworkOptions options = LoopbackOptions();
  options.client_tcp_port = client.Port();
  ScriptedPrompts prompts;
  prompts.SetDefaultAnswer(true);
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {true, {}, {}}, options);
  auto heard = std::async(std::launch::async, [&client] { return client.AcceptRecords(1); });
  std::istringstream in("init-selected 0101\n");
  EXPECT_EQ(headless.Run(in), 0);
  const auto records = heard.get();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, static_cast<std::int32_t>(protocol::ControlCode::kReset));
  EXPECT_EQ(records[0].argument, "0101");
  EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
  EXPECT_EQ(core->Candidates().Row("0101")->Address(), "");
  EXPECT_EQ(core->Candidates().Row("0101")->StageMark(), "");
  EXPECT_EQ(core->State().LoginCount(), 0);
}

TEST(ConsoleTest, InitAllResetsTheListeningClient) {
  ServerHome home;
  auto core = home.Start();
  FillRoom(*core);
  LoopbackSocket client(SOCK_STREAM);
  NetworkOptions options = LoopbackOptions();
  options.client_tcp_port = client.Port();
  ScriptedPrompts prompts;
  prompts.SetDefaultAnswer(true);
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {true, {}, {}}, options);
  auto heard = std::async(std::launch::async, [&client] { return client.AcceptRecords(1); });
  std::istringstream in("init-all\n");
  EXPECT_EQ(headless.Run(in), 0);
  const auto records = heard.get();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, static_cast<std::int32_t>(protocol::ControlCode::kReset));
  EXPECT_EQ(core->Candidates().Row("0101")->StageMark(), "");
}

// Pause and continue belong to a running exam; the toolbar's menu item follows them.
TEST(ConsoleTest, PauseAndContinueOnlyWhileTheExamRuns) {
  ServerHome home;
  auto core = home.Start();
  FillRoom(*core);
  LoopbackSocket client(SOCK_STREAM);
  NetworkOptions options = LoopbackOptions();
  options.client_tcp_port = client.Port();
  ScriptedPrompts prompts;
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {}, options);
  std::istringstream before("pause\ncontinue\n");
  EXPECT_EQ(headless.Run(before), 2);
  EXPECT_NE(out.str().find("error: \"暂停\" is not available"), std::string::npos) << out.str();

  headless.Sitting().Toolbar().SetPauseEnabled(true);  // as Start leaves it
  auto heard = std::async(std::launch::async, [&client] { return client.AcceptRecords(2); });
  out.str("");
  std::istringstream paused("pause\ntoolbar\n");
  EXPECT_EQ(headless.Run(paused), 0);
  EXPECT_NE(out.str().find("menu 继续\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\n继续 on\n"), std::string::npos) << out.str();
  out.str("");
  std::istringstream continued("continue\ntoolbar\n");
  EXPECT_EQ(headless.Run(continued), 0);
  EXPECT_NE(out.str().find("\n暂停 on\n"), std::string::npos) << out.str();
  const auto records = heard.get();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, static_cast<std::int32_t>(protocol::ControlCode::kPause));
  EXPECT_EQ(records[1].code, static_cast<std::int32_t>(protocol::ControlCode::kContinue));
}

// Quitting while the exam runs asks first; on Yes every candidate is told to leave, by TCP
// (257) and by UDP ("Exit*").
TEST(ConsoleTest, QuitWhileTheExamRunsAsksAndSendsTheExit) {
  ServerHome home;
  auto core = home.Start();
  FillRoom(*core);
  core->State().SetExamStarted(true);
  LoopbackSocket client(SOCK_STREAM);
  LoopbackSocket client_udp(SOCK_DGRAM);
  NetworkOptions options = LoopbackOptions();
  options.client_tcp_port = client.Port();
  options.client_udp_port = client_udp.Port();
  ScriptedPrompts prompts;
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {}, options);
  headless.OpenUdp();

  std::istringstream declined("quit\n");
  EXPECT_EQ(headless.Run(declined), 1);
  EXPECT_FALSE(headless.Context().quit_requested);
  ASSERT_EQ(prompts.History().size(), 1u);
  EXPECT_EQ(prompts.History()[0].text, "考试已经开始！确认关闭服务器？");

  auto heard = std::async(std::launch::async, [&client] { return client.AcceptRecords(1); });
  prompts.QueueAnswer(true);
  std::istringstream accepted("quit\nstate\n");
  EXPECT_EQ(headless.Run(accepted), 0);
  EXPECT_TRUE(headless.Context().quit_requested);
  const auto records = heard.get();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, static_cast<std::int32_t>(protocol::ControlCode::kExit));
  // The argument of code 257 is read by no client; nothing is sent in it.
  // The status poll may have gone out before the command.
  std::string datagram;
  for (int i = 0; i < 5 && datagram.find("Exit*") == std::string::npos; ++i) {
    datagram = client_udp.ReceiveText();
  }
  EXPECT_NE(datagram.find("Exit*"), std::string::npos);
  EXPECT_EQ(out.str().find("TestsLoaded="), std::string::npos);  // nothing ran after quit
}

// With the HTTP port taken, allow login shows the proctor's summary only; the system's
// reason goes to the diagnostic log.
TEST(ConsoleTest, AllowLoginWithTheHttpPortInUse) {
  ServerHome home;
  LoopbackSocket taken(SOCK_STREAM);
  home.WriteIni("[Server]\nHttpPort=" + std::to_string(taken.Port()) +
                "\nFtpPort=0\nUDPSendTQ=false\n");
  std::filesystem::create_directories(home.Home() / "Web");
  auto core = home.Start();
  FillRoom(*core);
  core->State().SetTestsLoaded(true);
  core->State().SetRosterImported(true);
  ScriptedPrompts prompts;
  std::ostringstream out;
  HeadlessServer headless(*core, prompts, out, {}, LoopbackOptions());
  std::istringstream in("allow-login --yes\n");
  EXPECT_EQ(headless.Run(in), 1);
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"错误提示:   Http 服务启动失败 "});
  const std::string log = ReadText(core->Paths().diagnostic_log);
  // "[sitting] <the code's text>: HTTP 127.0.0.1:<port>: <the socket's error>"
  const std::size_t line = log.find("[sitting] ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find(": HTTP 127.0.0.1:" + std::to_string(taken.Port()) + ": ", line),
            std::string::npos)
      << log;
}

// A --resume that cannot resume shows the box the window shows, word for word; the console's
// own line adds the cause.
TEST(ConsoleTest, NothingToResumeShowsTheWindowsBox) {
  const struct {
    const char* label;
    const char* journal;  // nullptr: none
    const char* box;
  } cases[] = {
      {"no journal", nullptr, "错误信息: 没有可以恢复的考试：没有考试记录！"},
      {"not a journal", "this is not a journal\n",
       "错误信息: 没有可以恢复的考试：考试记录已损坏！"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ServerHome home;
    auto core = home.Start();
    if (row.journal) WriteFile(core->Paths().sitting_journal, row.journal);
    ScriptedPrompts prompts;
    std::ostringstream out;
    HeadlessServer headless(*core, prompts, out, {}, LoopbackOptions());
    EXPECT_FALSE(headless.ResumeAtStart(true));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{row.box});
    EXPECT_NE(out.str().find("error: nothing to resume: "), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace lumora::server
