#include "lumora/common/diagnostic_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "file_test_util.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(DiagnosticLogTest, LinesGoToTheFileAndTheStream) {
  TestFolder dir;
  const fs::path file = dir.path() / "Diagnostics" / "server.log";
  std::ostringstream stream;
  DiagnosticLog log(file);
  log.SetStream(&stream);
  log.Write("http", "GET /x: 拒绝");
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[http\] GET /x: 拒绝\n)");
  EXPECT_TRUE(std::regex_match(stream.str(), line)) << stream.str();
  EXPECT_EQ(ReadFile(file), stream.str());  // the missing folder was made
}

TEST(DiagnosticLogTest, RotatesAtTheSizeLimitKeepingTheNewest) {
  TestFolder dir;
  const fs::path file = dir.path() / "d.log";
  DiagnosticLog log;
  log.SetFile(file, 100, 3);
  for (int i = 0; i < 20; ++i) log.Write("ftp", "line " + std::to_string(i) + " ..........");
  EXPECT_LE(fs::file_size(file), 100u);
  EXPECT_TRUE(fs::exists(dir.path() / "d.log.1"));
  EXPECT_TRUE(fs::exists(dir.path() / "d.log.2"));
  EXPECT_FALSE(fs::exists(dir.path() / "d.log.3"));
  EXPECT_NE(ReadFile(file).find("line 19 "), std::string::npos);
  EXPECT_EQ(ReadFile(file).find("line 0 "), std::string::npos);
}

TEST(DiagnosticLogTest, WithoutFileOrStreamLinesAreDropped) {
  DiagnosticLog log;
  log.Write("core", "nowhere");  // neither throws nor writes
  SUCCEED();
}

TEST(DiagnosticLogTest, ThreadsWriteWholeLines) {
  TestFolder dir;
  const fs::path file = dir.path() / "t.log";
  DiagnosticLog log(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) log.Write("udp", "thread " + std::to_string(t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(ReadFile(file));
  std::string text;
  int count = 0;
  const std::regex line(R"(\S+ \S+ \[udp\] thread [0-3])");
  while (std::getline(lines, text)) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    ++count;
  }
  EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace lumora
