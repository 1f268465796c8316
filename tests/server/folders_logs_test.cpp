#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lumora/common/text_codec.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/server_paths.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::ReadFile;
using testing::ServerHome;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(ServerFoldersTest, StartUpCreatesFoldersAndTheRecordFailTable) {
  ServerHome home;
  home.WriteIni("[Setting]\nPackTo=" + (home.path() / "packed").string() +
                "\nPhoto=" + (home.path() / "pics").string() + "\n");
  auto core = home.Start();
  const ServerPaths& p = core->Paths();
  for (const fs::path& folder : {p.photos, p.speech_check, p.abnormal, p.roster_copies,
                                 p.upload_dir, home.path() / "packed", p.web, p.key_store}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(p.answer_summary));      // overridden by PackTo
  EXPECT_FALSE(fs::exists(home.path() / "pics"));  // an overriding photo path is not created

  const DataPacket table = DataPacket::LoadFromFile(p.record_fail_xml);
  EXPECT_EQ(table.SourceEncoding(), PacketEncoding::kUtf8);
  EXPECT_EQ(table.RowCount(), 0u);
  std::vector<std::string> fields;
  for (const FieldDef& field : table.Fields()) fields.push_back(field.name);
  EXPECT_EQ(fields, (std::vector<std::string>{"ID", "Ks_h", "Xm", "ip", "checkstr", "checkrst",
                                              "checktime"}));
  EXPECT_EQ(table.Fields()[0].type, "i4");
  EXPECT_EQ(table.Param("LCID"), "1033");

  // An existing table is left as it is.
  WriteFile(p.record_fail_xml, "kept");
  auto again = home.Start();
  EXPECT_EQ(ReadFile(p.record_fail_xml), "kept");
}

TEST(ServerFoldersTest, ExistingFoldersAreFoundWithoutRegardToCase) {
  ServerHome home;
  fs::create_directories(home.Home() / "FTP" / "uploaddir");
  fs::create_directories(home.Home() / "DATA");
  const ServerPaths paths = MakeServerPaths(home.Home());
  EXPECT_EQ(paths.ftp_root, home.Home() / "FTP");
  EXPECT_EQ(paths.upload_dir, home.Home() / "FTP" / "uploaddir");
  EXPECT_EQ(paths.parameters_ini, home.Home() / "DATA" / "Parameters.ini");
  EXPECT_EQ(paths.key_store, home.Home() / "DATA" / "Keys");
}

TEST(ServerFoldersTest, ProgramFolder) {
  ServerHome home;
  EXPECT_EQ(ProgramFolder(home.path() / "h", "/nonexistent"), home.path() / "h");
  EXPECT_EQ(ProgramFolder(std::nullopt, home.path()), home.path());
  fs::create_directories(home.path() / "ro");
  fs::permissions(home.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  if (::access((home.path() / "ro").c_str(), W_OK) != 0) {  // root may write anyway
    ::setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
    EXPECT_EQ(ProgramFolder(std::nullopt, home.path() / "ro"),
              home.path() / "xdg" / "lumora" / "server");
    ::unsetenv("XDG_DATA_HOME");
  }
  // An installed program's folder is no home, writable or not.
  fs::create_directories(home.path() / "usr" / "bin");
  fs::create_directories(home.path() / "usr" / "share" / "lumora" / "server");
  ::setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
  EXPECT_EQ(ProgramFolder(std::nullopt, home.path() / "usr" / "bin"),
            home.path() / "xdg" / "lumora" / "server");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(ServerFoldersTest, HomeThatCannotBeWrittenIsTold) {
  ServerHome home;
  const std::filesystem::path plain_file = home.Home() / "not-a-folder";
  WriteFile(plain_file, "x");
  struct Case {
    const char* label;
    std::filesystem::path folder;
    const char* cause;
  };
  // Root may write anywhere the permission bits forbid, so the cases are ones no user can
  // write in: a file where the folder should be, and a folder below that file.
  const Case cases[] = {
      {"writable", home.Home(), ""},
      {"a file in the folder's place", plain_file, "Not a directory"},
      {"below a file", plain_file / "sub", "Not a directory"},
      {"missing", home.Home() / "gone", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string problem = HomeWriteProblem(c.folder);
    if (*c.cause == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.folder.string()), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
    }
  }
  // The probe leaves nothing behind.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(home.Home())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{plain_file});
  EXPECT_EQ(
      HomeNotWritableText("/srv/exam"),
      "程序目录 /srv/exam 不能写入，系统设置、日志和考生答案都无法保存！请检查该目录后重新启动。");
}

TEST(LineLogTest, SaveLogsWritesGbkWithCrLf) {
  ServerHome home;
  auto core = home.Start();
  core->Logs().http.Add("08:05:09 命令 GET /login 来源于 10.0.0.1:5000 0101");
  core->Logs().http.Add("second");
  core->Logs().ftp.Add("ftp 😀 line");  // a character GBK cannot hold is kept as a reference
  SaveLogs(core->Logs(), core->Paths());
  EXPECT_EQ(ReadFile(core->Paths().http_log_file),
            Utf8ToGbk("08:05:09 命令 GET /login 来源于 10.0.0.1:5000 0101\r\nsecond\r\n"));
  EXPECT_EQ(ReadFile(core->Paths().ftp_log_file), "ftp &#x1F600; line\r\n");
  EXPECT_EQ(ReadFile(core->Paths().monitor_log_file), "");

  // Saving again replaces the files.
  core->Logs().ClearAll();
  core->Logs().monitor.Add("m");
  SaveLogs(core->Logs(), core->Paths());
  EXPECT_EQ(ReadFile(core->Paths().http_log_file), "");
  EXPECT_EQ(ReadFile(core->Paths().monitor_log_file), "m\r\n");
}

TEST(LineLogTest, SaveFailureIsReported) {
  ServerHome home;
  auto core = home.Start();
  fs::create_directories(core->Paths().http_log_file);  // a folder where the file should go
  core->Logs().ftp.Add("still written");
  EXPECT_THROW(SaveLogs(core->Logs(), core->Paths()), std::runtime_error);
  EXPECT_EQ(ReadFile(core->Paths().ftp_log_file), "still written\r\n");
}

TEST(LineLogTest, ParallelAppendsKeepEveryLine) {
  LineLog log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 2000; ++i) log.Add(std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.Size(), 8000u);
}

// The console's own logs live in spool files below the home, not in memory.
TEST(LineLogTest, SpooledLinesGoToTheFileAsTheyComeAndSurviveARestart) {
  ServerHome home;
  const fs::path spool = home.path() / "Data" / "LogSpool" / "http.txt";
  const std::string line(100, 'x');
  constexpr int kLines = 5000;  // 500 KB: well past the buffer
  {
    LineLog log(spool);
    log.Add("08:05:09 命令 GET /login 来源于 10.0.0.1:5000 0101");
    log.Add("bad\r\nforged line 😀");
    for (int i = 0; i < kLines; ++i) log.Add(line);
    // Most of it is on disk before anyone reads the log: the buffer stays small.
    EXPECT_GT(fs::file_size(spool), (kLines - 1000) * (line.size() + 1));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), kLines + 2u);
    EXPECT_EQ(lines[0], "08:05:09 命令 GET /login 来源于 10.0.0.1:5000 0101");
    EXPECT_EQ(lines[1], "bad  forged line 😀");
    EXPECT_EQ(lines.back(), line);
    log.Add("last before the crash");
  }
  // A console started again (a resumed sitting) finds every line, then a new sitting starts.
  LineLog again(spool);
  EXPECT_EQ(again.Size(), kLines + 3u);
  EXPECT_EQ(again.Lines().back(), "last before the crash");
  again.Add("after");
  EXPECT_EQ(again.Size(), kLines + 4u);
  again.Clear();
  EXPECT_EQ(again.Size(), 0u);
  EXPECT_EQ(again.Lines(), std::vector<std::string>{});
  again.Add("new sitting");
  EXPECT_EQ(again.Lines(), std::vector<std::string>{"new sitting"});
}

TEST(LineLogTest, ALineCutShortByACrashIsStillRead) {
  ServerHome home;
  const fs::path spool = home.path() / "LogSpool" / "ftp.txt";
  fs::create_directories(spool.parent_path());
  WriteFile(spool, "whole\ncut sho");
  LineLog log(spool);
  EXPECT_EQ(log.Size(), 2u);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"whole", "cut sho"}));
}

TEST(LineLogTest, TheSavedLogsComeFromTheSpoolFiles) {
  ServerHome home;
  auto core = home.Start();
  for (int i = 0; i < 20000; ++i) core->Logs().http.Add("Connect");
  core->Logs().http.Add("08:05:09 命令 GET /Start 来源于 10.0.0.1:5000 ");
  core->Logs().monitor.Add("m 😀");
  const fs::path spool = core->Paths().log_spool;
  EXPECT_TRUE(fs::is_regular_file(spool / "http.txt"));
  SaveLogs(core->Logs(), core->Paths());
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "Connect\r\n";
  want += Utf8ToGbk("08:05:09 命令 GET /Start 来源于 10.0.0.1:5000 \r\n");
  EXPECT_EQ(ReadFile(core->Paths().http_log_file), want);
  EXPECT_EQ(ReadFile(core->Paths().monitor_log_file), "m &#x1F600;\r\n");
  EXPECT_EQ(ReadFile(core->Paths().ftp_log_file), "");
}

TEST(SittingStateTest, GroupedCounters) {
  SittingState state;
  EXPECT_EQ(state.AddLogin(), 0);
  EXPECT_EQ(state.AddLogin(), 1);
  state.LowerLoginCount();
  state.LowerLoginCount();
  state.LowerLoginCount();
  EXPECT_EQ(state.LoginCount(), 0);
  state.AppendRecordFail("a,b");
  state.AppendRecordFail("c,d");
  EXPECT_EQ(state.RecordFailText(), "a,b;c,d");
  EXPECT_TRUE(state.AddWebClientIP("10.0.0.11"));
  EXPECT_TRUE(state.AddWebClientIP("10.0.0.1"));
  EXPECT_FALSE(state.AddWebClientIP("10.0.0.1"));
  EXPECT_EQ(state.WebClientIPs(), "10.0.0.11,10.0.0.1,");
  state.FillFreeUserQueue({"01", "02"});
  EXPECT_EQ(state.TakeFreeUser(), "01");
  EXPECT_EQ(state.TakeFreeUser(), "02");
  EXPECT_EQ(state.TakeFreeUser(), "");
}

}  // namespace
}  // namespace lumora::server
