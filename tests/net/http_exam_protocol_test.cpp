#include "lumora/server/net/http_exam_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "lumora/common/text_codec.h"
#include "lumora/common/version.h"
#include "lumora/protocol/http_query.h"
#include "lumora/server/core/candidate_row.h"
#include "net_fixture.h"

namespace lumora::server {
namespace {
namespace fs = std::filesystem;

class HttpExamProtocolTest : public ::testing::Test {
 protected:
  HttpExamProtocolTest()
      : protocol_(home_.ForHttp(),
                  [this](const std::string& exam) { scrolled_to_.push_back(exam); }) {
    home_.SetRows({{"0101", "张三", ""}, {"0102", "李四", "正在考试"}, {"0103", "王五", ""}});
  }

  HttpAnswer Get(const std::string& target, const std::string& address = "10.0.0.17",
                 const std::string& method = "GET", const std::string& body = {}) {
    return protocol_.Handle({method, target, body, address, 4321, {}, {}});
  }

  static std::vector<std::string> HeaderNames(const HttpAnswer& answer) {
    std::vector<std::string> names;
    for (const auto& [name, value] : answer.headers) names.push_back(name);
    return names;
  }
  static std::string Header(const HttpAnswer& answer, const std::string& name) {
    for (const auto& [n, value] : answer.headers) {
      if (n == name) return GbkToUtf8(value);
    }
    return "<missing>";
  }
  CandidateRow Row(const std::string& exam) { return *home_.Candidates().Row(exam); }

  NetFixtureHome home_;
  std::vector<std::string> scrolled_to_;
  HttpExamProtocol protocol_;
};

TEST_F(HttpExamProtocolTest, CheckHeadersInOrderWithoutEmptyOnes) {
  home_.ChangeSettings([](ServerSettings& s) { s.check_list = "a;b"; });
  const auto answer = Get("/check?USER=0101");
  EXPECT_EQ(answer.status, 200U);
  EXPECT_EQ(answer.content_type, "text/invalid");
  // status (empty) and CheckWave (empty) are left out.
  const std::vector<std::string> expected = {"id",
                                             "name",
                                             "WorkDisk",
                                             "ServerTime",
                                             "Debug",
                                             "Testing",
                                             "CheckSize",
                                             "CheckZipSize",
                                             "ClientVision",
                                             "MICPosition",
                                             "AdminPassword",
                                             "CheckMode",
                                             "AnswerEncrypt",
                                             "CheckList"};
  EXPECT_EQ(HeaderNames(answer), expected);
  EXPECT_EQ(Header(answer, "name"), "张三");
  EXPECT_EQ(Header(answer, "CheckSize"), "102400");
  EXPECT_EQ(Header(answer, "AnswerEncrypt"), "false");
  // Without [Version] Client the booths of this release are told their own version, so that
  // none of them shows the upgrade text; a set value goes out as it stands.
  EXPECT_EQ(Header(answer, "ClientVision"),
            std::to_string(LUMORA_VERSION_MAJOR) + "." + std::to_string(LUMORA_VERSION_MINOR));
  home_.ChangeSettings([](ServerSettings& s) { s.client_version = "5.4;5.5"; });
  EXPECT_EQ(Header(Get("/Check?user=0101"), "ClientVision"), "5.4;5.5");

  EXPECT_EQ(Header(Get("/Check?user=9999"), "id"), "<missing>");
  home_.State().SetExamStarted(true);
  const auto started = Get("/Check?user=0101");
  EXPECT_EQ(Header(started, "id"), "Star");
  EXPECT_EQ(Header(started, "name"), "<missing>");
}

TEST_F(HttpExamProtocolTest, LoginAssignsTestsByMode) {
  auto& tests = home_.Tests();
  struct Row {
    const char* label;
    LoadedTestSet set;
    std::string mode;
    int login_count;
    std::string address;
    std::string efile;  // "<missing>" when the login fails
  } rows[] = {
      {"two tests, odd address",
       {{"a.zip", "A", "KA"}, {"b.zip", "B", "KB"}},
       "0",
       0,
       "10.0.0.17",
       "b.zip"},
      {"two tests, even address",
       {{"a.zip", "A", "KA"}, {"b.zip", "B", "KB"}},
       "0",
       5,
       "10.0.0.18",
       "a.zip"},
      {"three tests rotate",
       {{"a.zip", "A", "KA"}, {"b.zip", "B", "KB"}, {"c.zip", "C", "KC"}},
       "0",
       4,
       "10.0.0.18",
       "b.zip"},
      {"client chooses",
       {{"a.zip", "A", "KA"}, {"b.zip", "B", "KB"}},
       "1",
       0,
       "10.0.0.1",
       "a.zip;b.zip"},
      {"no test", {}, "0", 0, "10.0.0.1", "<missing>"},
      {"unknown mode", {{"a.zip", "A", "KA"}}, "2", 0, "10.0.0.1", "<missing>"},
      {"blank key", {{"a.zip", "A", ""}}, "0", 0, "10.0.0.1", "<missing>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    tests.Set(row.set);
    home_.ChangeSettings([&](ServerSettings& s) { s.client_xuanti = row.mode; });
    home_.State().SetLoginCount(row.login_count);
    // 0102 already has a status, so the login changes neither row nor count.
    const auto answer = Get("/login?user=0102&ip=x", row.address);
    EXPECT_EQ(Header(answer, "EFile"), row.efile);
    if (row.efile == "<missing>") {
      for (const char* name : {"Id", "Name", "Status", "QId", "DKey"}) {
        EXPECT_EQ(Header(answer, name), "<missing>") << name;
      }
    } else {
      EXPECT_EQ(Header(answer, "Status"), "正在考试");
    }
    EXPECT_EQ(home_.State().LoginCount(), row.login_count);
    EXPECT_EQ(Header(answer, "FileServer"), "FTP");
  }
}

TEST_F(HttpExamProtocolTest, FirstLoginUpdatesRowOnce) {
  home_.Tests().Set({{"exam1.2.zip", "Q1", "K1"}});
  const auto answer = Get("/login?user=0101", "10.0.0.9");
  const std::vector<std::string> expected = {"Id",
                                             "Name",
                                             "EFile",
                                             "QId",
                                             "DKey",
                                             "Replay",
                                             "Rewrite",
                                             "UDPActive",
                                             "UDPSendTQ",
                                             "FileServer",
                                             "FtpPort",
                                             "Usemp3format",
                                             "ConvertFormat",
                                             "SampleRate",
                                             "nosoundrate",
                                             "Random",
                                             "AllServerResponse"};
  EXPECT_EQ(HeaderNames(answer), expected);  // Status was empty, so it is left out
  const auto row = Row("0101");
  EXPECT_EQ(row.sub_items[kSubAddress], "10.0.0.9");
  EXPECT_EQ(row.Status(), "已经登陆");
  EXPECT_EQ(row.sub_items[kSubTestName], "exam1");
  EXPECT_EQ(row.sub_items[kSubRecordTime], "<DHMS>");
  EXPECT_EQ(row.StageMark(), "1");
  EXPECT_EQ(home_.State().LoginCount(), 1);
  EXPECT_EQ(scrolled_to_, std::vector<std::string>{"0101"});

  const auto again = Get("/login?user=0101", "10.0.0.10");
  EXPECT_EQ(Header(again, "Status"), "已经登陆");
  EXPECT_EQ(Row("0101").sub_items[kSubAddress], "10.0.0.9");
  EXPECT_EQ(home_.State().LoginCount(), 1);
  EXPECT_EQ(scrolled_to_.size(), 1U);
}

TEST_F(HttpExamProtocolTest, StageReportsAndClosedSitting) {
  struct Step {
    std::string target;
    int sub_item;
    std::string expected;
  } steps[] = {
      {"/ShowMicAdjustHint?user=0101&hint=yES", kSubProgress, "协助调节录音音量"},
      {"/ShowMicAdjustHint?user=0101&hint=no", kSubProgress, " "},
      {"/Wait?user=0101", kSubStatus, "等待开始"},
      {"/Wait?user=0101", kSubStageMark, "2"},
      {"/Work?user=0101", kSubStageMark, "3"},
      {"/Upload?user=0101", kSubStatus, "上传答案"},
      {"/UploadOver?user=0101", kSubStatus, "上传完毕"},
      {"/ListenAnswer?user=0101&answer=A+B%2CC", kSubAnswer, "A B,C"},
      {"/Over?user=0101", kSubStageMark, "4"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.target);
    EXPECT_EQ(Get(step.target).status, 200U);
    EXPECT_EQ(Row("0101").sub_items[step.sub_item], step.expected);
  }
  home_.Candidates().SetSittingClosed(true);
  Get("/Wait?user=0101");
  EXPECT_EQ(Row("0101").Status(), "考试完毕");
}

TEST_F(HttpExamProtocolTest, SmallCommands) {
  home_.Tests().Set({{"a.zip", "A", "KA"}, {" ", "X", "KX"}, {"b.zip", "B", "KB"}});
  EXPECT_EQ(Header(Get("/GetTQInfo"), "TQInfo"), "a.zip;b.zip;");
  EXPECT_EQ(Header(Get("/GetTestKey?FileName=A.ZIP"), "Key"), "KA");
  EXPECT_EQ(Header(Get("/GetTestKey?FileName=c.zip"), "Key"), "<missing>");
  EXPECT_EQ(Header(Get("/GetFTPPort"), "FTPPort"), "21");
  EXPECT_EQ(Header(Get("/WorkDisk"), "WorkDisk"), "0");
  EXPECT_EQ(Header(Get("/Start"), "Start"), "NO");
  home_.State().SetExamStarted(true);
  EXPECT_EQ(Header(Get("/start"), "Start"), "OK");
  const auto session = Get("/sessions?action=CLOSE");
  EXPECT_EQ(session.content_type, "text/HTML");
  EXPECT_NE(session.body.find("<h1>Session cleared</h1>"), std::string::npos);
}

TEST_F(HttpExamProtocolTest, FreeUserTakesQueueAndSwitchesOff) {
  home_.ChangeSettings([](ServerSettings& s) { s.system_test = true; });
  home_.State().FillFreeUserQueue({"0101"});
  EXPECT_EQ(Header(Get("/FreeUser"), "FreeUserID"), "0101");
  EXPECT_TRUE(home_.Settings().Get()->system_test);
  EXPECT_EQ(Header(Get("/FreeUser"), "FreeUserID"), "<missing>");
  EXPECT_FALSE(home_.Settings().Get()->system_test);
}

TEST_F(HttpExamProtocolTest, RequestLogLineAndRecordFail) {
  Get("/RecordFail?user=0101&username=%D5%C5%C8%FD&checkstr=s1&checkrst=r1", "10.0.0.5");
  Get("/RecordFail?user=0102&username=b&checkstr=s2&checkrst=r2", "10.0.0.6");
  EXPECT_EQ(home_.State().RecordFailText(),
            "0101,张三,10.0.0.5,s1,r1,<YMDHM>;0102,b,10.0.0.6,s2,r2,<YMDHM>");
  Get("/Start");
  const auto lines = home_.Logs().http.Lines();
  ASSERT_EQ(lines.size(), 2U);  // /Start is not logged
  EXPECT_EQ(lines[0], "<DHMS> 命令 GET /RecordFail 来源于 10.0.0.5:4321 0101");
}

// The report is split at ";" and ",": separators inside a field become their full-width forms
// (GBK A3BB and A3AC) instead of breaking records apart.
TEST_F(HttpExamProtocolTest, RecordFailFieldsCannotSplitTheReport) {
  Get("/RecordFail?user=01;02&username=%D5%C5,%C8%FD&checkstr=a,b&checkrst=bad;r", "10.0.0.5");
  Get("/RecordFail?user=0103&username=%A3%AC&checkstr=s&checkrst=r", "10.0.0.6");
  EXPECT_EQ(home_.State().RecordFailText(),
            "01；02,张，三,10.0.0.5,a，b,bad；r,<YMDHM>;0103,，,10.0.0.6,s,r,<YMDHM>");
}

TEST_F(HttpExamProtocolTest, UploadWritesBodyExactlyAndRefusesEscapes) {
  const std::string body("0123\0\x01\x02\xFF\r\n", 10);
  EXPECT_EQ(Get("/UploadFile?file=0101.zip", "10.0.0.1", "POST", body).status, 200U);
  const fs::path target = home_.Home() / "Ftp" / "UploadDir" / "0101.zip";
  EXPECT_EQ(NetFixtureHome::ReadFile(target), body);
  EXPECT_EQ(Get("/UploadFile?file=0101.zip", "10.0.0.1", "POST", "x").status, 200U);
  EXPECT_EQ(NetFixtureHome::ReadFile(target), "x");
  // A folder in the way: the write fails, 500 with the reason, nothing half written.
  fs::create_directories(home_.Home() / "Ftp" / "UploadDir" / "dir.zip" / "inner");
  const auto failed = Get("/UploadFile?file=dir.zip", "10.0.0.1", "POST", "y");
  EXPECT_EQ(failed.status, 500U);
  EXPECT_FALSE(failed.body.empty());
  for (const auto& entry : fs::directory_iterator(home_.Home() / "Ftp" / "UploadDir")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".upload-", 0), std::string::npos);
  }
  EXPECT_EQ(Get("/UploadFile?file=", "10.0.0.1", "POST", "z").status, 200U);
}

// Logins arriving together are decided one at a time: one candidate from many machines is
// counted once, and many candidates get the rotating tests evenly.
TEST_F(HttpExamProtocolTest, ConcurrentLoginsDecideOneAtATime) {
  home_.ChangeSettings([](ServerSettings& s) { s.client_xuanti = "0"; });
  home_.Tests().Set({{"a.zip", "A", "KA"}, {"b.zip", "B", "KB"}, {"c.zip", "C", "KC"}});
  const auto run = [](std::size_t count, const std::function<void(std::size_t)>& login) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(login, i);
    for (std::thread& thread : threads) thread.join();
  };
  run(16, [this](std::size_t i) { Get("/login?user=0101", "10.0.0." + std::to_string(i + 1)); });
  EXPECT_EQ(home_.State().LoginCount(), 1);

  std::vector<CandidateRow> rows(99);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].caption = "2" + std::to_string(1000 + i);
  home_.Candidates().Fill(rows);
  home_.State().SetLoginCount(0);
  std::mutex mutex;
  std::map<std::string, int> handed_out;
  run(rows.size(), [&](std::size_t i) {
    const auto answer = Get("/login?user=" + rows[i].caption, "10.0.1." + std::to_string(i + 1));
    const std::lock_guard lock(mutex);
    ++handed_out[Header(answer, "EFile")];
  });
  EXPECT_EQ(home_.State().LoginCount(), 99);
  EXPECT_EQ(handed_out, (std::map<std::string, int>{{"a.zip", 33}, {"b.zip", 33}, {"c.zip", 33}}));
}

// A failed answer names no file of the server; its cause goes to the diagnostic log.
TEST_F(HttpExamProtocolTest, FailureBodiesCarryNoServerPaths) {
  fs::create_directories(home_.Home() / "Ftp" / "UploadDir" / "dir.zip" / "inner");
  const auto failed = Get("/UploadFile?file=dir.zip", "10.0.0.1", "POST", "y");
  EXPECT_EQ(failed.status, 500U);
  EXPECT_EQ(failed.body, kInternalErrorBody);
  const std::string log = NetFixtureHome::ReadFile(home_.Paths().diagnostic_log);
  EXPECT_NE(log.find("[http] POST /UploadFile?file=dir.zip from 10.0.0.1: "), std::string::npos)
      << log;
}

TEST_F(HttpExamProtocolTest, PathEscapesAreRefusedEverywhere) {
  const fs::path home = home_.Home();
  NetFixtureHome::WriteFile(home / "Data" / "Parameters.ini", "[Server]\n");
  NetFixtureHome::WriteFile(home / "secret.txt", "secret");
  NetFixtureHome::WriteFile(home / "Ftp" / "test.zip", "test");
  NetFixtureHome::WriteFile(home / "Web" / "index.html", "<html>index</html>");
  NetFixtureHome::WriteFile(home / "photos" / "sub" / "0101.jpg", "jpeg");
  fs::create_symlink(home / "secret.txt", home / "Ftp" / "link.zip");
  fs::create_symlink(home / "secret.txt", home / "Web" / "link.html");
  fs::create_symlink(home / "Data", home / "Web" / "datalink");
  home_.ChangeSettings([&](ServerSettings& s) { s.photo = home / "photos"; });

  struct Row {
    std::string target;
    std::string method;
    unsigned status;
    std::string body;  // "" for an empty answer
  } rows[] = {
      {"/TestFile?file=test.zip", "GET", 200, "test"},
      {"/TestFile?file=../secret.txt", "GET", 200, ""},
      {"/TestFile?file=%2e%2e%2fsecret.txt", "GET", 200, ""},
      {"/TestFile?file=..%5Csecret.txt", "GET", 200, ""},
      {"/TestFile?file=" + (home / "secret.txt").string(), "GET", 200, ""},
      {"/TestFile?file=c:%5Csecret.txt", "GET", 200, ""},
      {"/TestFile?file=link.zip", "GET", 200, ""},
      {"/Image?user=0101", "GET", 200, "jpeg"},
      {"/Image?user=sub/0101", "GET", 200, ""},
      {"/Image?user=..%5Csecret", "GET", 200, ""},
      {"/", "GET", 200, "<html>index</html>"},
      {"/index.html", "GET", 200, "<html>index</html>"},
      {"/../secret.txt", "GET", 403, "Access denied"},
      {"/%2e%2e/secret.txt", "GET", 403, "Access denied"},
      {"/..%5Csecret.txt", "GET", 403, "Access denied"},
      {"/link.html", "GET", 403, "Access denied"},
      {"/datalink/Parameters.ini", "GET", 403, "Access denied"},
      {"/missing.html", "GET", 404, "Not Found"},
      {"/UploadFile?file=../escape.zip", "POST", 403, "Refused"},
      {"/UploadFile?file=..%5C..%5Cescape.zip", "POST", 403, "Refused"},
      {"/UploadFile?file=/tmp/escape.zip", "POST", 403, "Refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const auto answer = Get(row.target, "10.0.0.1", row.method, "escape");
    EXPECT_EQ(answer.status, row.status);
    const std::string body = answer.file ? NetFixtureHome::ReadFile(*answer.file) : answer.body;
    if (row.body.empty()) {
      EXPECT_EQ(body, "");
    } else {
      EXPECT_NE(body.find(row.body), std::string::npos) << body;
    }
  }
  EXPECT_FALSE(fs::exists(home / "Ftp" / "escape.zip"));
  EXPECT_FALSE(fs::exists(home / "escape.zip"));
  EXPECT_FALSE(fs::exists("/tmp/escape.zip"));
  EXPECT_EQ(home_.State().WebClientIPs(), "10.0.0.1,");
}

// Schools name files on Windows: a request finds its file whatever the letter case of either
// side, and a name that differs only in case still never leads out of the folder.
TEST_F(HttpExamProtocolTest, NamesFromTheNetworkIgnoreLetterCase) {
  const fs::path home = home_.Home();
  NetFixtureHome::WriteFile(home / "secret.txt", "secret");
  NetFixtureHome::WriteFile(home / "photos" / "sub" / "0103.JPG", "photo");
  NetFixtureHome::WriteFile(home / "Ftp" / "TQA.ZIP", "package");
  NetFixtureHome::WriteFile(home / "Web" / "Pages" / "Index.HTML", "<html>pages</html>");
  NetFixtureHome::WriteFile(home / "Web" / "Logo.PNG", "png");
  fs::create_symlink(home / "secret.txt", home / "Ftp" / "Link.ZIP");
  fs::create_symlink(home / "secret.txt", home / "Web" / "Outside.HTML");
  home_.ChangeSettings([&](ServerSettings& s) { s.photo = home / "photos"; });

  struct Row {
    std::string target;
    std::string method;
    unsigned status;
    std::string body;  // "" for an empty answer
  } rows[] = {
      {"/Image?user=0103", "GET", 200, "photo"},
      {"/TestFile?file=tqa.zip", "GET", 200, "package"},
      {"/TestFile?file=TqA.Zip", "GET", 200, "package"},
      {"/TestFile?file=link.zip", "GET", 200, ""},
      {"/TestFile?file=..%5CSECRET.TXT", "GET", 200, ""},
      {"/logo.png", "GET", 200, "png"},
      {"/pages/", "GET", 200, "<html>pages</html>"},
      {"/PAGES/index.html", "GET", 200, "<html>pages</html>"},
      {"/outside.html", "GET", 403, "Access denied"},
      // Outside the folder nothing is looked up by case: no such file there.
      {"/../SECRET.TXT", "GET", 404, "Not Found"},
      {"/nothing.png", "GET", 404, "Not Found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const auto answer = Get(row.target, "10.0.0.1", row.method);
    EXPECT_EQ(answer.status, row.status);
    const std::string body = answer.file ? NetFixtureHome::ReadFile(*answer.file) : answer.body;
    if (row.body.empty()) {
      EXPECT_EQ(body, "");
    } else {
      EXPECT_NE(body.find(row.body), std::string::npos) << body;
    }
  }
}

// HEAD answers with the headers and length a GET would get, never with a body.
TEST_F(HttpExamProtocolTest, HeadNeverCarriesABody) {
  NetFixtureHome::WriteFile(home_.Home() / "Ftp" / "test.zip", "package bytes");
  NetFixtureHome::WriteFile(home_.Home() / "Web" / "index.html", "<html/>");
  struct Row {
    std::string target;
    unsigned status;
    std::uint64_t length;
  } rows[] = {
      {"/TestFile?file=test.zip", 200, 13}, {"/index.html", 200, 7},
      {"/missing.html", 404, 77},           {"/../secret.txt", 404, 77},
      {"/session?action=close", 200, 127},  {"/Start", 200, 0},
      {"/Wait?user=%81", 500, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const auto head = Get(row.target, "10.0.0.1", "HEAD");
    EXPECT_EQ(head.status, row.status);
    EXPECT_TRUE(head.head_only);
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(head.log_file_sent);
    if (row.length != 0) {
      EXPECT_EQ(head.file_size, row.length);
    }
  }
}

TEST_F(HttpExamProtocolTest, WebFolderHeadAndHeaders) {
  NetFixtureHome::WriteFile(home_.Home() / "Web" / "a.css", "body{}");
  const auto head = Get("/a.css", "10.0.0.1", "HEAD");
  EXPECT_TRUE(head.head_only);
  EXPECT_EQ(head.file_size, 6U);
  EXPECT_EQ(head.content_type, "text/css");
  const auto get = Get("/a.css");
  EXPECT_FALSE(get.head_only);
  EXPECT_TRUE(get.log_file_sent);
  EXPECT_EQ(Header(get, "FTPAcount"), "USER");
  EXPECT_EQ(Get("/x", "10.0.0.1", "DELETE").status, 501U);
  EXPECT_EQ(home_.Logs().http.Lines().back(), "Command other: DELETE");
}

TEST_F(HttpExamProtocolTest, BadInputAnswers500AndHeaderValuesCannotBreakLines) {
  const auto bad = Get("/Wait?user=%81");
  EXPECT_EQ(bad.status, 500U);
  EXPECT_FALSE(bad.body.empty());
  home_.SetRows({{"01\r\nX-Evil: 1", "n", ""}});
  const auto answer = Get("/Check?user=01%0D%0AX-Evil:%201");
  ASSERT_FALSE(answer.headers.empty());
  for (const auto& [name, value] : answer.headers) {
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace lumora::server
