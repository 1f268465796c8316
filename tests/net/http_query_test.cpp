#include "lumora/protocol/http_query.h"

#include <gtest/gtest.h>

#include "lumora/common/text_codec.h"
#include "lumora/protocol/http_command.h"

namespace lumora::protocol {
namespace {

TEST(HttpQuery, DecodesGbkPlusPercentAndFirstMatchIgnoringCase) {
  // "张三" in GBK is D5 C5 C8 FD.
  const QueryParameters q("USER=%D5%C5%C8%FD&user=second&hint=a+b%20c&empty=&flag&bad=%zz%4");
  EXPECT_EQ(q.Get("user"), "张三");
  EXPECT_EQ(q.Get("User"), "张三");
  EXPECT_EQ(q.Get("hint"), "a b c");
  EXPECT_EQ(q.Get("empty"), "");
  EXPECT_TRUE(q.Has("flag"));
  EXPECT_EQ(q.Get("missing"), "");
  EXPECT_FALSE(q.Has("missing"));
  EXPECT_EQ(q.Get("bad"), "%zz%4");
  EXPECT_EQ(q.GetRaw("user"), "\xD5\xC5\xC8\xFD");
}

TEST(HttpQuery, InvalidGbkIsAnError) {
  const QueryParameters q("user=%81");
  EXPECT_THROW(q.Get("user"), CodecError);
}

TEST(HttpQuery, BuildQueryRoundTrips) {
  const std::string query = BuildQuery({{"user", "张三 1&2"}, {"ip", "10.0.0.1"}});
  EXPECT_EQ(query, "user=%D5%C5%C8%FD%201%262&ip=10.0.0.1");
  const QueryParameters q(query);
  EXPECT_EQ(q.Get("user"), "张三 1&2");
  EXPECT_EQ(q.Get("IP"), "10.0.0.1");
}

TEST(HttpQuery, SplitTarget) {
  EXPECT_EQ(SplitTarget("/login?user=1").first, "/login");
  EXPECT_EQ(SplitTarget("/login?user=1").second, "user=1");
  EXPECT_EQ(SplitTarget("/a").second, "");
}

TEST(HttpCommand, PathsCompareInFullIgnoringCase) {
  struct Row {
    std::string_view path;
    HttpCommand expected;
  } rows[] = {
      {"/login", HttpCommand::kLogin},
      {"/LOGIN", HttpCommand::kLogin},
      {"/loginx", HttpCommand::kWebFolder},
      {"/Upload", HttpCommand::kUpload},
      {"/uploadfile", HttpCommand::kUploadFile},
      {"/UploadOver", HttpCommand::kUploadOver},
      {"/Session", HttpCommand::kSession},
      {"/sessions/x", HttpCommand::kSession},
      {"/", HttpCommand::kWebFolder},
      {"/getftpport", HttpCommand::kGetFtpPort},
      {"/Check", HttpCommand::kCheck},
      {"", HttpCommand::kWebFolder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ParseHttpCommand(row.path), row.expected);
  }
  EXPECT_EQ(HttpCommandPath(HttpCommand::kGetTqInfo), "/GetTQInfo");
}

}  // namespace
}  // namespace lumora::protocol
