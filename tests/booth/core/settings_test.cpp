// Start-up and settings: the command line, the flag and number rules of the server's replies,
// the work disk, the upload stagger, MoreInf.ini.
#include <gtest/gtest.h>

#include "booth_fixture.h"
#include "lumora/booth/booth_settings.h"
#include "lumora/booth/command_handler.h"
#include "lumora/booth/command_line.h"
#include "lumora/booth/curl_transfer.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/packager.h"
#include "lumora/booth/work_folders.h"
#include "lumora/common/ini_file.h"
#include "lumora/security/des64.h"

namespace lumora::booth {
namespace {

TEST(CommandLine, ServerIpForms) {
  struct Row {
    std::vector<std::string> args;
    std::string host, port;
    std::uint16_t port_number;
  } rows[] = {
      {{"ServerIP=10.0.0.5:8080"}, "10.0.0.5", "8080", 8080},
      {{"ServerIP=10.0.0.5"}, "10.0.0.5", "80", 80},
      {{}, "127.0.0.1", "80", 80},
      {{"ServerIP="}, "127.0.0.1", "80", 80},
      // One character in front of the name still matches; the value starts at position 10.
      {{"xServerIP=1.2.3.4"}, "=1.2.3.4", "80", 80},
      {{"ServerIP=host:abc"}, "host", "abc", 80},
      {{"other", "ServerIP=a:1", "ServerIP=b:2"}, "a", "1", 1},
      {{"--drive", "d:=/tmp", "ServerIP=10.1.1.1:81", "--bind", "127.0.0.2"}, "10.1.1.1", "81", 81},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args.back());
    // The last row mixes both kinds of argument, so neither the switches nor their separate values
    // may be taken for the server address.
    const BoothOptions options = ParseBoothCommandLine(row.args);
    EXPECT_EQ(options.server.host, row.host);
    EXPECT_EQ(options.server.http_port, row.port);
    // The port stays as the text that was typed and becomes a number only here: "abc" is kept as
    // it is, yet yields the fallback 80.
    EXPECT_EQ(PortNumber(options.server.http_port, 80), row.port_number);
    // Drive c: is mapped without any switch, and mapping d: as in the last row does not displace
    // it.
    EXPECT_TRUE(options.drives.IsMapped("c:"));
  }
  // A switch takes its value after "=" or as the next argument. The drive value holds an "=" of
  // its own, between the letter and the folder.
  const BoothOptions ours = ParseBoothCommandLine(
      {"--bind=127.0.0.9", "--udp-port", "4333", "--tcp-port=9001", "--drive", "d:=/tmp"});
  EXPECT_EQ(ours.bind, "127.0.0.9");
  EXPECT_EQ(ours.ports.udp_listen, 4333);
  EXPECT_EQ(ours.ports.tcp_listen, 9001);
  EXPECT_TRUE(ours.drives.IsMapped("d:"));
  // Unlike the port in ServerIP, a switch with a bad number or no value stops the start-up with an
  // exception.
  EXPECT_THROW(ParseBoothCommandLine({"--udp-port", "x"}), std::invalid_argument);
  EXPECT_THROW(ParseBoothCommandLine({"--bind"}), std::invalid_argument);
}

// Two flag rules exist side by side. One compares the whole text in any letter case without
// trimming, so " true" fails; the other looks for lower-case "true" anywhere, so "xtruex" passes
// and "TRUE" fails.
TEST(ReplyFields, FlagsAndNumbers) {
  struct Row {
    std::string text;
    bool equals, contains;
  } flags[] = {{"true", true, true},   {"TRUE", true, false}, {"True", true, false},
               {"false", false, false}, {"", false, false},   {"xtruex", false, true},
               {" true", false, true}};
  for (const Row& row : flags) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FlagEqualsTrue(row.text), row.equals);
    EXPECT_EQ(FlagContainsTrue(row.text), row.contains);
  }
  ExamSettings settings;
  // An empty or non-numeric field must end in a usable number: CheckZipSize gives 10240 and
  // MICPosition gives -1. The password loses its outer blanks.
  HttpReply check = testing::Reply({{"Debug", "TRUE"}, {"CheckZipSize", ""}, {"MICPosition", "x"},
                                    {"AdminPassword", "  pw  "}, {"CheckSize", "500"}});
  ApplyCheckReply(check, settings);
  EXPECT_TRUE(settings.debug);
  EXPECT_EQ(settings.check_zip_size, 10240);
  EXPECT_EQ(settings.check_size, 500);
  EXPECT_EQ(settings.mic_position, -1);
  EXPECT_EQ(settings.admin_password, "pw");
  HttpReply login = testing::Reply({{"Replay", "True"}, {"Rewrite", "true"}, {"SampleRate", "abc"},
                                    {"EFile", "t.dat"}});
  // Filled beforehand so that the check below can tell a cleared value from one that was never
  // set.
  settings.file_server = "FTP";
  const LoginResult result = ApplyLoginReply(login, settings);
  // "True" does not count here because Replay follows the lower-case rule, whereas "TRUE" did
  // switch Debug on above.
  EXPECT_FALSE(settings.replay);
  EXPECT_TRUE(settings.rewrite);
  EXPECT_EQ(settings.sample_rate, 16000);
  EXPECT_EQ(settings.file_server, "");  // replaced even when empty
  EXPECT_EQ(settings.no_sound_rate, "");
  EXPECT_EQ(result.efile, "t.dat");
}

TEST(ReplyFields, HeaderLinesByNameGbkAndFolded) {
  std::map<std::string, std::string> headers;
  std::string last;
  // The same map and the same last go into each call, which lets a folded line, having no name,
  // join the header before it.
  AddHeaderLine("Name: \xd5\xc5\xc8\xfd", headers, last);  // GBK
  AddHeaderLine("EFile: a.dat", headers, last);
  AddHeaderLine("  ;b.dat", headers, last);  // folded continuation
  // A repeated name in another letter case must not replace the first value.
  AddHeaderLine("efile: ignored", headers, last);
  HttpReply reply;
  reply.headers = headers;
  // The GBK bytes come out as UTF-8, and the name is matched in any letter case.
  EXPECT_EQ(reply.Field("name"), "张三");
  EXPECT_EQ(reply.Field("EFILE"), "a.dat ;b.dat");
  // An absent header reads like an empty one, so callers cannot tell the two apart by the value.
  EXPECT_EQ(reply.Field("Missing"), "");
}

// The setting counts drives from C, so 2 is d: and 24 is z:. Outside 1 to 24, or without a number,
// there is no drive. Only 1 gives a capital letter, and the comparison is case-sensitive.
TEST(WorkDisk, SettingSelectsDrive) {
  struct Row {
    std::string setting;
    std::optional<std::string> drive;
  } rows[] = {{"1", "C:"}, {"2", "d:"}, {"3", "e:"}, {"24", "z:"}, {"25", std::nullopt},
              {"0", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt}, {"-3", std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    EXPECT_EQ(WorkDiskFromSetting(row.setting), row.drive);
  }
}

// The wait is the address's last part modulo the modulus, times the step: 37 % 10 = 7, and 7 * 3 =
// 21 seconds. A last part that is no number counts as 1, and a modulus of zero or less means no
// wait.
TEST(UploadStagger, WaitFromAddress) {
  struct Row {
    std::string address;
    int modulus, step, wait;
  } rows[] = {{"192.168.1.37", 10, 3, 21}, {"10.1.1.23", 10, 5, 15}, {"10.1.1.23", 10, 0, 0},
              {"", 10, 3, 3},              {"10.1.1.x", 10, 2, 2},   {"10.1.1.23", 0, 5, 0},
              {"10.1.1.23", -4, 5, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address + " " + std::to_string(row.modulus));
    EXPECT_EQ(StaggerSeconds(row.address, row.modulus, row.step), row.wait);
  }
  EXPECT_EQ(CheckCodeText(0x7007), "0X7007");
  // The prefix is a capital "0X", but the digits are lower case and not padded.
  EXPECT_EQ(CheckCodeText(0xabc), "0Xabc");
}

TEST(MoreInfFile, WritesAndMirrorsInGbk) {
  // The process id in the name keeps parallel runs out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("moreinf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "cand");
  MoreInf more(dir / "MoreInf.ini", dir / "cand" / "MoreInf.ini");
  more.WriteUserInf("t1.dat", "0101", kDefaultCheckKey, true, kCollectionFrom);
  // Only the second path is read back, which proves that the write reached the mirror too.
  const IniFile mirror(dir / "cand" / "MoreInf.ini");
  EXPECT_EQ(mirror.ReadString("UserInf", "ItemID", ""), "t1.dat");
  EXPECT_EQ(mirror.ReadString("UserInf", "check", ""),
            "[DES]" + DesEncryptHex("0101", kDefaultCheckKey));
  // Skips the five characters of the "[DES]" mark; what follows is the hex text that decrypts to
  // the number.
  EXPECT_EQ(DesDecryptHex(mirror.ReadString("UserInf", "check", "").substr(5), kDefaultCheckKey),
            "0101");
  EXPECT_EQ(mirror.ReadString("UserInf", "from", ""), "答案收集");
  // Looks at the raw bytes, since reading through IniFile returns UTF-8 and would hide the
  // encoding on disk.
  EXPECT_NE(testing::ReadFile(dir / "cand" / "MoreInf.ini").find("\xb4\xf0\xb0\xb8"),
            std::string::npos);  // "答案" in GBK
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumora::booth
