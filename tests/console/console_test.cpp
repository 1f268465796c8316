#include "lumora/server/console/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lumora/server/console/headless_server.h"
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
  ConsoleContext context{*core, prompts, out, {}, headless.Network(), headless.Sitting(),
                         table, false};
  std::istringstream in(
      "# comment\n\ntest-echo a \"b c\"\ntest-echo\nno-such-command\ntest-echo x\nquit\n"
      "test-echo never\n");
  EXPECT_EQ(RunConsole(context, in), 2);
  EXPECT_TRUE(context.quit_requested);
  EXPECT_EQ(uses, 3);
  EXPECT_EQ(out.str(),
            "<a><b c>\n\nerror: unknown command \"no-such-command\" (try \"help\")\n<x>\n");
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

}  // namespace
}  // namespace lumora::server
