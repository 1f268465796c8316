#include "lumora/server/net/ftp_command.h"

#include <gtest/gtest.h>

#include "lumora/server/net/network_options.h"

namespace lumora::server {
namespace {

TEST(FtpCommand, ParsesVerbAndArgument) {
  struct Row {
    std::string_view line;
    bool valid;
    std::string verb;
    std::string argument;
  } rows[] = {
      {"USER anonymous\r\n", true, "USER", "anonymous"},
      {"retr test.zip&0101\r\n", true, "RETR", "test.zip&0101"},
      {"STOR name with blanks.zip\n", true, "STOR", "name with blanks.zip"},
      {"PASV\r\n", true, "PASV", ""},
      {"PASS \r\n", true, "PASS", ""},
      {"\r\n", false, "", ""},
      {"TOOLONG x\r\n", false, "", ""},
      {"RE1R x\r\n", false, "", ""},
      {" USER x\r\n", false, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const auto parsed = ParseFtpCommandLine(row.line);
    ASSERT_EQ(parsed.has_value(), row.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->verb, row.verb);
    EXPECT_EQ(parsed->argument, row.argument);
  }
  EXPECT_EQ(FtpVerbOf("XPWD"), FtpVerb::kPwd);
  EXPECT_EQ(FtpVerbOf("EPSV"), FtpVerb::kUnknown);
}

TEST(FtpCommand, PortArguments) {
  const auto where = ParsePortArgument("127,0,0,17,4,1");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->address, (std::array<std::uint8_t, 4>{127, 0, 0, 17}));
  EXPECT_EQ(where->port, 1025);
  for (const char* bad : {"127,0,0,1,4", "127,0,0,1,4,1,1", "256,0,0,1,4,1", "a,0,0,1,4,1",
                          "127,0,0,1,4,", "", "1,2,3,4,5,-6"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePortArgument(bad));
  }
  EXPECT_EQ(PassiveReply(*where), "227 Entering Passive Mode (127,0,0,17,4,1).");
}

TEST(FtpCommand, AnonymousUsersAndPorts) {
  EXPECT_TRUE(IsAnonymousUser("Anonymous"));
  EXPECT_TRUE(IsAnonymousUser("FTP"));
  EXPECT_TRUE(IsAnonymousUser("guest"));
  EXPECT_FALSE(IsAnonymousUser("admin"));
  EXPECT_FALSE(IsAnonymousUser(""));
  EXPECT_EQ(PortOrDefault("2121", 21), 2121);
  EXPECT_EQ(PortOrDefault(" 0 ", 21), 0);
  EXPECT_EQ(PortOrDefault("ftp", 21), 21);
  EXPECT_EQ(PortOrDefault("70000", 80), 80);
  EXPECT_EQ(PortOrDefault("", 80), 80);
}

}  // namespace
}  // namespace lumora::server
