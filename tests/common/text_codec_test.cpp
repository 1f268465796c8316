#include "lumora/common/text_codec.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(TextCodec, StatusTextsRoundTripThroughGbk) {
  // The status texts of a sitting, the captions and a mixed line: each is two bytes per
  // Chinese character in GBK and comes back unchanged.
  const char* texts[] = {"已经登陆", "下载试题", "等待开始", "正在考试",       "上传答案",
                         "上传完毕", "考试完毕", "提示信息", "Ks0101 张三 ok", ""};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::string gbk = Utf8ToGbk(t);
    EXPECT_EQ(GbkToUtf8(gbk), t);
  }
  EXPECT_EQ(Utf8ToGbk("考试"), "\xBF\xBC\xCA\xD4");
}

TEST(TextCodec, RejectsWhatGbkCannotHold) {
  struct Case {
    const char* label;
    std::string input;
    std::string message_part;
  };
  const Case cases[] = {
      {"emoji", "ok \xF0\x9F\x98\x80", "U+1F600"},
      {"hangul syllable outside GBK", "\xEA\xB0\x80", "U+AC00"},
      {"broken utf-8", "ab\xC3", "invalid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Utf8ToGbk(c.input);
      FAIL() << "accepted";
    } catch (const CodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(TextCodec, FailuresCarryTheirCode) {
  try {
    Utf8ToGbk("\xEA\xB0\x80");
    ADD_FAILURE() << "accepted";
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), CommonErrc::kUnencodable);
  }
  try {
    GbkToUtf8("a\xFF");
    ADD_FAILURE() << "accepted";
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), CommonErrc::kNotGbk);
  }
  EXPECT_NE(ErrcText(CommonErrc::kUnencodable), ErrcText(CommonErrc::kNotGbk));
}

TEST(TextCodec, RejectsBytesThatAreNotGbk) {
  EXPECT_THROW(GbkToUtf8("\xBF"), CodecError);  // lead byte without its trail
  EXPECT_THROW(GbkToUtf8("a\xFF"
                         "b"),
               CodecError);  // never a GBK byte
}

TEST(TextCodec, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("考试 ok"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xBF\xBC"));      // GBK bytes
}

}  // namespace
}  // namespace lumora
