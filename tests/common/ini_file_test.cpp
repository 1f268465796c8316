#include "lumora/common/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lumora/common/text_codec.h"
#include "test_folder.h"

namespace lumora {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(IniFile, MissingFileGivesDefaults) {
  IniFile ini(TestFolder().path() / "none.ini");
  EXPECT_EQ(ini.ReadString("Server", "HttpPort", "80"), "80");
  EXPECT_EQ(ini.ReadInteger("Server", "HttpPort", 80), 80);
  EXPECT_TRUE(ini.ReadBool("Server", "UDPActive", true));
}

TEST(IniFile, ReadsNamesWithoutCaseAndValuesFromGbk) {
  TestFolder dir;
  Spit(dir.path() / "p.ini", "[server]\r\nhttpport=8080\r\n[Setting]\r\nPackTo=" +
                                 Utf8ToGbk("答案汇总目录") + "\r\n");
  IniFile ini(dir.path() / "p.ini");
  EXPECT_EQ(ini.ReadInteger("Server", "HttpPort", 80), 8080);
  EXPECT_EQ(ini.ReadString("SETTING", "packto", ""), "答案汇总目录");
}

TEST(IniFile, BooleanAndIntegerRules) {
  struct Case {
    const char* text;
    bool as_bool_default_false;
    bool as_bool_default_true;
    int64_t as_int_default_7;
  };
  const Case cases[] = {
      {"1", true, true, 1},    {"0", false, false, 0},   {"2", true, true, 2},
      {"-1", true, true, -1},  {" 5 ", true, true, 5},   {"yes", false, true, 7},
      {"", false, true, 7},    {"0x10", false, true, 7}, {"12ab", false, true, 7},
  };
  TestFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.text + "'");
    Spit(dir.path() / "b.ini", std::string("[A]\r\nK=") + c.text + "\r\n");
    IniFile ini(dir.path() / "b.ini");
    EXPECT_EQ(ini.ReadBool("A", "K", false), c.as_bool_default_false);
    EXPECT_EQ(ini.ReadBool("A", "K", true), c.as_bool_default_true);
    EXPECT_EQ(ini.ReadInteger("A", "K", 7), c.as_int_default_7);
  }
}

TEST(IniFile, WritingOneKeyKeepsEveryOtherByte) {
  TestFolder dir;
  const auto path = dir.path() / "Parameters.ini";
  const std::string original =
      "; exam room settings\r\n"
      "[Server]\r\n"
      "HttpPort = 80\r\n"
      "  FtpPort=21   \r\n"
      "\r\n"
      "[Client]\r\n"
      "MICPosition=50\r\n"
      "; trailing note\r\n";
  Spit(path, original);

  IniWriteString(path, "server", "ftpport", "2121");  // existing key, other case
  IniWriteBool(path, "Client", "Rewrite", true);       // new key in an existing section
  IniWriteString(path, "Setting", "WorkDisk", "D:");   // new section
  EXPECT_EQ(Slurp(path),
            "; exam room settings\r\n"
            "[Server]\r\n"
            "HttpPort = 80\r\n"
            "ftpport=2121\r\n"
            "\r\n"
            "[Client]\r\n"
            "MICPosition=50\r\n"
            "; trailing note\r\n"
            "Rewrite=1\r\n"
            "[Setting]\r\n"
            "WorkDisk=D:\r\n");
  EXPECT_TRUE(IniReadBool(path, "CLIENT", "rewrite", false));
  EXPECT_EQ(IniFile(path).ReadInteger("Server", "FtpPort", 21), 2121);
}

TEST(IniFile, CreatesFileAndStoresGbk) {
  TestFolder dir;
  const auto path = dir.path() / "new.ini";
  IniWriteString(path, "Setting", "Photo", "学生相片");
  EXPECT_EQ(Slurp(path), "[Setting]\r\nPhoto=" + Utf8ToGbk("学生相片") + "\r\n");
}

TEST(IniFile, UnwritableValueLeavesFileUnchanged) {
  TestFolder dir;
  const auto path = dir.path() / "k.ini";
  Spit(path, "[A]\nK=1\n");
  EXPECT_THROW(IniWriteString(path, "A", "K", "\xF0\x9F\x98\x80"), CodecError);
  EXPECT_EQ(Slurp(path), "[A]\nK=1\n");
  EXPECT_THROW(IniWriteString(dir.path() / "no" / "such" / "dir.ini", "A", "K", "1"),
               std::runtime_error);
}

}  // namespace
}  // namespace lumora
