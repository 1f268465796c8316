// A service that cannot start: the proctor's message comes from the failure's code, the cause
// (for the diagnostic log) names what the system refused.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <string>

#include "lumora/server/net/ftp_service.h"
#include "lumora/server/net/http_service.h"
#include "net_fixture.h"

namespace lumora::server {
namespace {

TEST(ServiceToggle, AFailedStartShowsTheProctorsMessageAndKeepsTheCause) {
  struct Case {
    const char* label;
    bool http;
    const char* bind_address;  // 192.0.2.1 is no address of this machine
    const char* folder;        // removed before the start, or nothing
    NetErrc code;
    const char* message;
    const char* cause_part;
  } cases[] = {
      {"http, no web folder", true, "127.0.0.1", "Web", NetErrc::kWebFolderMissing,
       "HTTP启动目录 Web 没有找到!", "Web"},
      {"ftp, no ftp folder", false, "127.0.0.1", "Ftp", NetErrc::kFtpFolderMissing,
       "FTP 启动目录 Ftp 没找到.", "Ftp"},
      {"http, address not ours", true, "192.0.2.1", nullptr, NetErrc::kBindFailed, "",
       "HTTP 192.0.2.1:"},
      {"ftp, address not ours", false, "192.0.2.1", nullptr, NetErrc::kBindFailed, "",
       "FTP 192.0.2.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NetFixtureHome home;
    home.ChangeSettings([](ServerSettings& s) {
      s.http_port = "0";
      s.ftp_port = "0";
    });
    if (c.folder) std::filesystem::remove_all(home.Home() / c.folder);
    boost::asio::io_context io;
    NetworkOptions options;
    options.bind_address = c.bind_address;
    HttpService http(io, home.ForHttp(), options);
    FtpService ftp(io, home.ForFtp(), options);
    const ToggleOutcome outcome = c.http ? http.Toggle() : ftp.Toggle();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(ServiceStartMessage(outcome.code()), c.message);
    EXPECT_NE(outcome.cause().find(c.cause_part), std::string::npos) << outcome.cause();
    EXPECT_FALSE(c.http ? http.Running() : ftp.Running());
  }
}

// Stopping must not depend on the folder a start needs: a running service whose "Web" folder was
// removed under it still stops, and only the next start is refused.
TEST(ServiceToggle, HttpStopsAfterItsFolderVanished) {
  NetFixtureHome home;
  home.ChangeSettings([](ServerSettings& s) { s.http_port = "0"; });
  boost::asio::io_context io;
  HttpService http(io, home.ForHttp(), NetworkOptions{});
  ASSERT_TRUE(http.Toggle().ok());
  ASSERT_TRUE(http.Running());
  std::filesystem::remove_all(home.Home() / "Web");
  const ToggleOutcome stop = http.Toggle();
  ASSERT_TRUE(stop.ok()) << stop.Describe();
  EXPECT_EQ(stop.value(), ServiceToggle::kStopped);
  EXPECT_FALSE(http.Running());
  const ToggleOutcome again = http.Toggle();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(ServiceStartMessage(again.code()), "HTTP启动目录 Web 没有找到!");
}

}  // namespace
}  // namespace lumora::server
