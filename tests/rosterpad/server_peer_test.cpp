// Files the editor writes, imported by the proctor's console (lumora-server --headless,
// import-roster), with the right rows.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "lumora/rosterpad/roster_editor.h"
#include "test_support.h"

namespace lumora {
namespace {

// A UDP port on loopback that nobody uses right now, for the console's client side.
int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// Runs the console on a script; its standard output.
std::string RunServer(const std::filesystem::path& home, const std::string& script_text,
                      const std::string& sitting) {
  const std::filesystem::path script = home / "script.txt";
  std::ofstream(script) << script_text << "quit\n";
  // Loopback only, on ports nobody else uses (port 0 for the server's own UDP side).
  const std::string command = std::string("'") + LUMORA_SERVER_PROGRAM + "' --headless --home '" +
                              home.string() + "' --script '" + script.string() +
                              "' --sitting " + sitting +
                              " --bind 127.0.0.1 --broadcast 127.255.255.255"
                              " --server-udp-port 0 --client-udp-port " +
                              std::to_string(FreeUdpPort()) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  size_t n = 0;
  while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pipe ? pclose(pipe) : -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  return out;
}

TEST(RosterServerPeerTest, ConsoleImportsSplitAndWholeFiles) {
  test::ScratchDir temp, out, home;
  test::ScriptedPrompts prompts;
  RosterEditor editor(prompts, test::ProgramFolder(), temp.path());
  ASSERT_TRUE(editor.New());
  ASSERT_TRUE(editor.FillSample("250"));  // rooms 001 (99 rows), 002 (100), 003 (51)
  editor.MutableTable()->SetString(0, "Xm", "张三 & <李四>");

  prompts.partitions = {PartitionChoice{SplitMode::kByCentreRoom, true, "2"}};
  prompts.folders = {out.path()};
  ASSERT_TRUE(editor.SaveAs());
  const std::string split =
      RunServer(home.path(), "import-roster " + (out / "01/01_002.xml").string() + "\nrows\n", "2");
  EXPECT_NE(split.find("imported 100 rows; 导入考生 100 人"), std::string::npos) << split;
  EXPECT_NE(split.find("0100\t姓名 0100\t01\t002\t2"), std::string::npos) << split;

  // The whole table, with the sitting of the first room changed, offers both sittings.
  for (size_t r = 0; r < 99; ++r) editor.MutableTable()->SetString(r, "Cc_h", "1");
  prompts.partitions = {PartitionChoice{SplitMode::kWhole, false, ""}};
  prompts.save_files = {out / "whole.xml"};
  ASSERT_TRUE(editor.SaveAs());
  const std::string whole =
      RunServer(home.path(), "import-roster " + (out / "whole.xml").string() + "\nrows\n", "1");
  EXPECT_NE(whole.find("{1, 2} -> 1"), std::string::npos) << whole;
  EXPECT_NE(whole.find("imported 99 rows; 导入考生  99 人"), std::string::npos) << whole;
  EXPECT_NE(whole.find("0001\t张三 & <李四>\t01\t001\t1"), std::string::npos) << whole;
}

}  // namespace
}  // namespace lumora
