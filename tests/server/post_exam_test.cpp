// The post-exam tools of the core: package decryption, the package check with its check record,
// the answer export and clearing the history. Packages are made at test time; Python's zipfile
// and configparser read what we write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lumora/archive/zip_writer.h"
#include "lumora/common/ini_file.h"
#include "lumora/security/answer_package.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/history_clear.h"
#include "lumora/server/core/package_check.h"
#include "lumora/server/core/package_decrypt.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ServerHome;
using testing::WriteFile;

// A zip of the given (name, content) entries, written with our writer.
void MakeZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& password = {}) {
  const fs::path staging = zip.parent_path() / (zip.filename().string() + ".src");
  std::vector<ZipSource> sources;
  for (const auto& [name, content] : entries) {
    WriteFile(staging / name, content);
    sources.push_back({staging / name, name});
  }
  fs::create_directories(zip.parent_path());
  ZipWriteOptions options;
  options.password = password;
  WriteZip(zip, sources, options);
  fs::remove_all(staging);
}

// Damages the stored bytes of the first entry so that its CRC test fails, the directory still
// reads.
void DamageFirstEntry(const fs::path& zip) {
  std::string bytes = ReadFile(zip);
  const std::size_t data = 30 + static_cast<unsigned char>(bytes[26]) + bytes[28];
  for (std::size_t i = data; i < data + 8 && i < bytes.size(); ++i) bytes[i] ^= 0x5a;
  WriteFile(zip, bytes);
}

std::string Python(const std::string& script) {
  const std::string command = "python3 -c '" + script + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

class PostExamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = home_.Start();
    fs::create_directories(Paths().data);
  }
  const ServerPaths& Paths() { return core_->Paths(); }

  ServerHome home_;
  std::unique_ptr<ServerCore> core_;
  ScriptedPrompts prompts_;
};

// ---- Decryption -----------------------------------------------------------------------------

TEST_F(PostExamTest, DecryptsThePasswordPackageLikePythonZipfile) {
  const fs::path package = home_.path() / "0101.zip";
  const PackageId id{"12345678", ZipPasswordOf("12345678")};
  MakeZip(package,
          {{"MoreInf.ini", "[Info]\r\nKs_h=0101\r\n"},
           {"a1.mp3", std::string(5000, 'x')},
           {"ksda.xml", "<DATAPACKET/>"}},
          id.password);
  ASSERT_EQ(AppendIdTail(package, id.id, "8.34"), "ok");
  const fs::path ours = home_.path() / "ours";
  const fs::path theirs = home_.path() / "theirs";
  fs::create_directories(ours);

  PackageDecryptor decryptor;
  ASSERT_TRUE(decryptor.Read(package, ours, prompts_));
  EXPECT_EQ(decryptor.Entries(), (std::vector<std::string>{"MoreInf.ini", "a1.mp3", "ksda.xml"}));
  EXPECT_TRUE(IsReadableZip(package));  // collected packages may carry a password too
  EXPECT_EQ(decryptor.Extract({0, 1}, prompts_), 2);
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 导出 2 个文件 ");
  EXPECT_FALSE(fs::exists(ours / "ksda.xml"));

  const std::string out = Python("import zipfile,sys; z=zipfile.ZipFile(\"" + package.string() +
                                 "\"); z.extractall(\"" + theirs.string() +
                                 "\", members=[\"MoreInf.ini\",\"a1.mp3\"], pwd=b\"" + id.password +
                                 "\"); print(\"ok\")");
  ASSERT_EQ(out, "ok\n");
  for (const char* name : {"MoreInf.ini", "a1.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(ours / name), ReadFile(theirs / name));
  }
  // Nothing ticked: nothing extracted, and the count says so.
  EXPECT_EQ(decryptor.Extract({}, prompts_), 0);
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 导出 0 个文件 ");
}

TEST_F(PostExamTest, DecryptionRefusesWhatItCannotRead) {
  const fs::path folder = home_.path() / "out";
  fs::create_directories(folder);
  const fs::path plain = home_.path() / "plain.zip";  // no id tail: written without a password
  MakeZip(plain, {{"a.txt", "a"}});
  const fs::path garbage = home_.path() / "garbage.zip";
  WriteFile(garbage, std::string(40, 'g'));
  struct Row {
    const char* label;
    fs::path package;
    fs::path folder;
    const char* message;
  } rows[] = {
      {"missing package", home_.path() / "none.zip", folder, "提示信息: 请选择加密文件！"},
      {"missing folder", plain, home_.path() / "nofolder", "提示信息: 请指定导出目录！"},
      {"no id tail", plain, folder, "提示信息: 读取错误，可能是该答案包未加密。"},
      {"not a zip", garbage, folder, "提示信息: 读取错误，可能是该答案包未加密。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PackageDecryptor decryptor;
    prompts_.ClearHistory();
    EXPECT_FALSE(decryptor.Read(row.package, row.folder, prompts_));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{row.message});
    EXPECT_TRUE(decryptor.Entries().empty());
    EXPECT_EQ(decryptor.Extract({0}, prompts_), -1);  // empty list: nothing happens
    EXPECT_EQ(prompts_.Messages().size(), 1u);
  }
  EXPECT_TRUE(fs::exists(plain));
  EXPECT_TRUE(fs::is_empty(folder));
}

// ---- Package check ----------------------------------------------------------------------

TEST_F(PostExamTest, PackageCheckCases) {
  const fs::path drive = home_.path() / "drive";
  const fs::path log = drive / "CheckLog.ini";
  fs::create_directories(drive);
  ASSERT_TRUE(EnsureCheckLog(log));
  const PackageCheckContext context{log, false, Paths().upload_dir, Paths().abnormal};
  const fs::path work = home_.path() / "work";
  MakeZip(work / "0101.zip", {{"MoreInf.ini", "0101"}});
  MakeZip(work / "0102.zip", {{"MoreInf.ini", "0102"}});
  const std::string good_inner = ReadFile(work / "0101.zip");
  std::string bad_inner = ReadFile(work / "0102.zip");
  // A damaged inner package: its stored bytes changed.
  bad_inner[41] ^= 0x33;
  bad_inner[42] ^= 0x33;
  WriteFile(work / "bad" / "0102.zip", bad_inner);

  struct Row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    bool damage_outer;
    bool uploaded;  // 0102.zip in the upload folder
    bool inner;
    bool passes;
    const char* error_part;
  } rows[] = {
      {"sound", {{"0101.zip", good_inner}, {"ksda.xml", "x"}}, false, false, true, true, ""},
      {"outer damaged", {{"0101.zip", good_inner}}, true, false, true, false, "已损坏"},
      {"inner damaged, uploaded copy stands in",
       {{"0101.zip", good_inner}, {"sub/0102.zip", bad_inner}},
       false,
       true,
       true,
       true,
       ""},
      {"inner damaged, no copy",
       {{"0101.zip", good_inner}, {"0102.zip", bad_inner}},
       false,
       false,
       true,
       false,
       "文件'0102.zip'损坏，请到客户机收集该卡生答案到异常考生目录。"},
      {"inner damaged, inner not checked",
       {{"0101.zip", good_inner}, {"0102.zip", bad_inner}},
       false,
       false,
       false,
       true,
       ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path package = drive / ("p" + std::to_string(n++) + ".zip");
    MakeZip(package, row.entries);
    if (row.damage_outer) DamageFirstEntry(package);
    fs::remove_all(Paths().upload_dir);
    fs::remove_all(Paths().abnormal);
    fs::create_directories(Paths().abnormal);
    if (row.uploaded) MakeZip(Paths().upload_dir / "0102.zip", {{"MoreInf.ini", "0102 up"}});
    const auto checked = CheckPackage(package, row.inner, context);
    const std::string error = checked ? "" : PackageCheckMessage(package, checked.failure());
    EXPECT_EQ(checked.ok(), row.passes) << error;
    EXPECT_NE(error.find(row.error_part), std::string::npos) << error;
    EXPECT_EQ(IniReadBool(log, "CheckList", package.string(), false), row.passes);
    EXPECT_EQ(fs::exists(Paths().abnormal / "0102.zip"), row.uploaded);
    if (row.uploaded) {
      EXPECT_EQ(ReadFile(Paths().abnormal / "0102.zip"), ReadFile(Paths().upload_dir / "0102.zip"));
    }
  }
  // A package recorded as passed is not opened again.
  WriteFile(drive / "p0.zip", "no longer a zip");
  EXPECT_TRUE(CheckPackage(drive / "p0.zip", true, context).ok());
  // The record is an INI file that configparser reads: [CheckList] Check=1 and one key per
  // passed package, a section per package with its passed inner files.
  const std::string out = Python(
      "import configparser; c=configparser.ConfigParser(); c.optionxform=str; "
      "c.read_string(open(\"" +
      log.string() +
      "\",encoding=\"gbk\").read()); "
      "print(c[\"CheckList\"][\"Check\"], c[\"CheckList\"][\"" +
      (drive / "p0.zip").string() + "\"], c[\"" + (drive / "p0.zip").string() +
      "\"][\"0101.zip\"])");
  EXPECT_EQ(out, "1 1 1\n");
}

TEST_F(PostExamTest, SinglePackageCheckTakesZipInAnyCase) {
  const fs::path upper = home_.path() / "a.ZIP";
  MakeZip(upper, {{"x.txt", "x"}});
  fs::copy_file(upper, home_.path() / "a.rar");
  const PackageCheckContext context{{}, false, Paths().upload_dir, Paths().abnormal};
  bool passed = false;
  EXPECT_EQ(CheckSinglePackageText(upper, context, passed), "文件经过检测正常！");
  EXPECT_TRUE(passed);
  EXPECT_EQ(CheckSinglePackageText(home_.path() / "a.rar", context, passed),
            "只支持检测扩展名为.zip的文件！");
  EXPECT_FALSE(passed);
  WriteFile(home_.path() / "b.zip", "junk");
  EXPECT_EQ(CheckSinglePackageText(home_.path() / "b.zip", context, passed), "文件损坏！");
}

// A damaged inner package counts as mended only when its uploaded copy really lands in the
// abnormal folder: a copy that cannot be put there (a folder of that name is in the way) leaves
// the check failed and names the entry.
TEST_F(PostExamTest, PackageCheckFailsWhenTheUploadedCopyCannotBePlaced) {
  const PackageCheckContext context{{}, false, Paths().upload_dir, Paths().abnormal};
  const fs::path work = home_.path() / "work";
  MakeZip(work / "0102.zip", {{"MoreInf.ini", "0102"}});
  std::string bad_inner = ReadFile(work / "0102.zip");
  bad_inner[41] ^= 0x33;
  bad_inner[42] ^= 0x33;
  const fs::path package = home_.path() / "p.zip";
  MakeZip(package, {{"0102.zip", bad_inner}});
  MakeZip(Paths().upload_dir / "0102.zip", {{"MoreInf.ini", "0102 up"}});
  WriteFile(Paths().abnormal / "0102.zip" / "in-the-way", "x");
  const auto checked = CheckPackage(package, true, context);
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(PackageCheckMessage(package, checked.failure()).find("文件'0102.zip'损坏"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Paths().abnormal / "0102.zip.part"));
}

// A failed check keeps what the archive layer found (its code's words and the entry), while the
// proctor's text still names only the package or the entry.
TEST_F(PostExamTest, PackageCheckKeepsTheArchiveFinding) {
  const PackageCheckContext context{{}, false, Paths().upload_dir, Paths().abnormal};
  const fs::path work = home_.path() / "work";
  MakeZip(work / "0103.zip", {{"MoreInf.ini", "0103 answers"}});
  const fs::path damaged = work / "damaged.zip";
  fs::copy_file(work / "0103.zip", damaged);
  DamageFirstEntry(damaged);
  WriteFile(work / "junk.zip", "no zip at all");

  const auto missing = TestZipFile(work / "none.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.code(), CoreErrc::kPackageMissing);
  const auto damaged_entry = TestZipFile(damaged);
  ASSERT_FALSE(damaged_entry.ok());
  EXPECT_EQ(damaged_entry.code(), CoreErrc::kPackageDamaged);
  EXPECT_NE(damaged_entry.cause().find("damaged data"), std::string::npos) << damaged_entry.cause();
  EXPECT_NE(damaged_entry.cause().find("MoreInf.ini"), std::string::npos) << damaged_entry.cause();
  const auto junk = TestZipFile(work / "junk.zip");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.code(), CoreErrc::kPackageUnreadable);
  EXPECT_FALSE(IsReadableZip(damaged));
  EXPECT_TRUE(TestZipFile(work / "0103.zip").ok());

  const fs::path sitting = home_.path() / "drive" / "sitting.zip";
  MakeZip(sitting, {{"0103.zip", ReadFile(damaged)}, {"0104.zip", "not a package"}});
  const auto checked = CheckPackage(sitting, true, context);
  ASSERT_FALSE(checked.ok());
  ASSERT_EQ(checked.code(), CoreErrc::kInnerPackagesDamaged);
  EXPECT_NE(checked.cause().find(std::string("0103.zip") + kDamagedEntrySeparator + "damaged data"),
            std::string::npos)
      << checked.cause();
  EXPECT_NE(checked.cause().find(std::string("0104.zip") + kDamagedEntrySeparator),
            std::string::npos)
      << checked.cause();
  EXPECT_EQ(PackageCheckMessage(sitting, checked.failure()),
            "文件'0103.zip'损坏，请到客户机收集该卡生答案到异常考生目录。\n"
            "文件'0104.zip'损坏，请到客户机收集该卡生答案到异常考生目录。");
}

// ---- Export -----------------------------------------------------------------------------

class ExportTest : public PostExamTest {
 protected:
  void SetUp() override {
    PostExamTest::SetUp();
    MakeZip(Paths().upload_dir / "0101.zip", {{"MoreInf.ini", "0101"}});
    MakeZip(Paths().answer_summary / "s1" / "room1.zip",
            {{"0101.zip", ReadFile(Paths().upload_dir / "0101.zip")}, {"ksda.xml", "k"}});
    MakeZip(Paths().answer_summary / "room2.zip", {{"x.txt", "x"}});
    MakeZip(Paths().abnormal / "0105.zip", {{"MoreInf.ini", "0105"}});
    WriteFile(Paths().roster_copies / "roster.xml", "<DATAPACKET/>");
    drive_ = home_.path() / "usb";
    fs::create_directories(drive_);
  }
  ExportRequest Request(bool copy1, bool copy2) {
    ExportRequest request;
    request.drive = drive_;
    request.packages = ExportablePackages(core_->Settings()->pack_to);
    request.copy1 = copy1;
    request.copy2 = copy2;
    request.check_inner = true;
    return request;
  }
  ExportOutcome Run(const ExportRequest& request) {
    return AnswerExporter(Paths(), [] { return std::string("2011-03-02 08:05:09"); })
        .Run(request, prompts_);
  }
  fs::path drive_;
};

TEST_F(ExportTest, WritesTheExportTreeAndUnzipPassesEveryCopy) {
  ASSERT_EQ(Request(true, true).packages.size(), 2u);
  const ExportOutcome outcome = Run(Request(true, true));
  EXPECT_EQ(outcome.copy_result, 100);
  EXPECT_EQ(outcome.check_result, 100) << ::testing::PrintToString(outcome.check_errors);
  EXPECT_EQ(prompts_.Messages().back(), "提示信息: 答案包导出完毕！！！！");
  for (const char* set : {"Test", "Back"}) {
    SCOPED_TRACE(set);
    const fs::path t = drive_ / set;
    EXPECT_TRUE(fs::exists(t / "考生信息表目录" / "roster.xml"));
    EXPECT_TRUE(fs::exists(t / "异常考生目录" / "0105.zip"));
    for (const char* name : {"room1.zip", "room2.zip"}) {
      const fs::path copy = t / "答案汇总目录" / name;
      EXPECT_EQ(std::system(("unzip -tq '" + copy.string() + "' >/dev/null").c_str()), 0) << name;
      EXPECT_TRUE(IniReadBool(drive_ / "CheckLog.ini", "CheckList", copy.string(), false));
    }
  }
  EXPECT_TRUE(fs::exists(drive_ / "FTP" / "0101.zip"));
  EXPECT_EQ(outcome.log_file, drive_ / "导出日志_2011-03-0208_05_09.txt");
  const std::string log = ReadFile(outcome.log_file);
  EXPECT_EQ(log.rfind("[2011-03-02 08:05:09]", 0), 0u);
  EXPECT_NE(log.find("\r\n"), std::string::npos);
}

TEST_F(ExportTest, BothSetsUntickedWritesOnlyTheBackupAndTheLog) {
  const ExportOutcome outcome = Run(Request(false, false));
  EXPECT_EQ(outcome.copy_result, 100);
  EXPECT_FALSE(fs::exists(drive_ / "Test"));
  EXPECT_FALSE(fs::exists(drive_ / "Back"));
  EXPECT_TRUE(fs::exists(drive_ / "FTP" / "0101.zip"));
  EXPECT_TRUE(fs::exists(outcome.log_file));
}

TEST_F(ExportTest, SecondExportCopiesNothingAndSkipsRecordedChecks) {
  ASSERT_EQ(Run(Request(true, false)).check_result, 100);
  const fs::path copy = drive_ / "Test" / "答案汇总目录" / "room2.zip";
  const auto written = fs::last_write_time(copy);
  // Were the package tested again, the changed copy would fail; were it copied again, its
  // content would come back.
  WriteFile(copy, "changed on the drive");
  fs::last_write_time(copy, written);
  const ExportOutcome second = Run(Request(true, false));
  EXPECT_EQ(second.copy_result, 100);
  EXPECT_EQ(second.check_result, 100);
  EXPECT_EQ(ReadFile(copy), "changed on the drive");
}

TEST_F(ExportTest, FailedCopyListsWhatWasNotCopiedAndKeepsTheSources) {
  // The drive's package folder cannot be written: a file stands where the folder goes.
  WriteFile(drive_ / "Test" / "答案汇总目录", "in the way");
  const ExportOutcome outcome = Run(Request(true, false));
  EXPECT_EQ(outcome.copy_result, -1);
  ASSERT_EQ(outcome.copy_errors.size(), 1u);
  EXPECT_NE(outcome.copy_errors[0].find("导出正本出错！"), std::string::npos);
  EXPECT_NE(outcome.copy_errors[0].find("room2.zip"), std::string::npos);
  EXPECT_EQ(prompts_.Messages().back(), "错误信息: 答案包导出出错！！！！");
  EXPECT_TRUE(fs::exists(Paths().answer_summary / "room2.zip"));
  EXPECT_TRUE(fs::exists(outcome.log_file));
  // Once the way is clear a second export completes it.
  fs::remove(drive_ / "Test" / "答案汇总目录");
  EXPECT_EQ(Run(Request(true, false)).check_result, 100);
  EXPECT_TRUE(fs::exists(drive_ / "Test" / "答案汇总目录" / "room2.zip"));
}

// Nothing copied: the failure says why, in the box and in the export's progress log.
TEST_F(ExportTest, NothingCopiedSaysWhy) {
  ExportRequest no_drive = Request(true, false);
  no_drive.drive.clear();
  std::vector<std::string> lines;
  const ExportOutcome outcome =
      AnswerExporter(Paths(), [] { return std::string("2011-03-02 08:05:09"); })
          .Run(no_drive, prompts_,
               {[&lines](std::string_view line) { lines.emplace_back(line); }, {}});
  EXPECT_EQ(outcome.copy_result, 0);
  const std::string reason = "没有选择答案导出盘：请插入移动盘，在“答案导出盘：”中选择它后再导出。";
  EXPECT_EQ(prompts_.Messages().back(), "错误信息: 答案包导出出错！！！！\n" + reason);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[2011-03-02 08:05:09]" + reason);
  EXPECT_TRUE(outcome.log_file.empty());

  fs::remove_all(Paths().abnormal);
  const ExportOutcome unlisted = Run(Request(true, false));
  EXPECT_EQ(unlisted.copy_result, 0);
  EXPECT_EQ(prompts_.Messages().back(),
            "错误信息: 答案包导出出错！！！！\n不能读取异常考生目录：" + Paths().abnormal.string());
}

TEST_F(ExportTest, ChoicesPersistAndFlagsOnlyWithADrive) {
  const fs::path ini = Paths().parameters_ini;
  SaveExportChoices(ini, {-1, false, true, true, false});
  ExportChoices read = ReadExportChoices(ini);
  EXPECT_EQ(read.disk, -1);
  EXPECT_TRUE(read.copy1);  // not written without a drive
  SaveExportChoices(ini, {2, false, true, false, true});
  read = ReadExportChoices(ini);
  EXPECT_EQ(read.disk, 2);
  EXPECT_FALSE(read.copy1);
  EXPECT_TRUE(read.copy2);
  EXPECT_FALSE(read.check1);
  EXPECT_TRUE(read.check2);
}

// ---- Clearing the history ---------------------------------------------------------------

TEST_F(PostExamTest, ClearHistoryWaitsSevenDays) {
  const auto now = std::chrono::system_clock::now();
  using Days = std::chrono::duration<int, std::ratio<86400>>;
  struct Row {
    const char* label;
    std::string clear_date;
    bool allowed;
    const char* refusal;
  } rows[] = {
      {"never cleared", "", true, ""},
      {"unreadable", "02/03/2011 8:05", true, ""},
      {"3 days ago", ClearDateText(now - Days(3)), false, " 4 天后方可再次清除!  "},
      {"6 days 23 hours ago", ClearDateText(now - Days(7) + std::chrono::hours(1)), false,
       " 1 天后方可再次清除!  "},
      {"7 days ago", ClearDateText(now - Days(7)), true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    IniWriteString(Paths().parameters_ini, "Official", "ClearDate", row.clear_date);
    WriteFile(Paths().abnormal / "0101.zip", "x");
    WriteFile(Paths().ftp_root / "UploadDir" / "0102.zip", "y");
    prompts_.ClearHistory();
    prompts_.QueueAnswer(true);
    EXPECT_EQ(
        ClearHistory(core_->Paths(), core_->RunningSettings(), core_->Diagnostics(), prompts_, now),
        row.allowed);
    EXPECT_EQ(fs::exists(Paths().abnormal / "0101.zip"), !row.allowed);
    if (row.allowed) {
      EXPECT_EQ(prompts_.Messages().back(), "提示信息: 历史信息清除完毕!       ");
      EXPECT_TRUE(fs::is_directory(Paths().upload_dir));
      EXPECT_FALSE(fs::exists(Paths().upload_dir / "0102.zip"));
      const IniFile ini(Paths().parameters_ini);
      EXPECT_EQ(ini.ReadString("Official", "ClearDate", ""), ClearDateText(now));
      EXPECT_FALSE(ini.ReadString("Setting", "PackTo", "").empty());
    } else {
      ASSERT_EQ(prompts_.Messages().size(), 1u);
      const std::string date = row.clear_date.substr(0, 10);
      EXPECT_EQ(prompts_.Messages()[0],
                "错误信息: 历史信息于 " + date + " 已经清除，" + row.refusal);
    }
  }
}

// The folders are emptied but Parameters.ini cannot be written (a file where its folder should
// be): the proctor is told so in Chinese, the system's words go to the diagnostic log.
TEST_F(PostExamTest, ClearHistoryThatCannotRecordItTellsTheProctorInChinese) {
  WriteFile(Paths().abnormal / "0101.zip", "x");
  fs::remove_all(Paths().data);
  WriteFile(Paths().data, "not a folder");
  prompts_.QueueAnswer(true);
  EXPECT_FALSE(ClearHistory(core_->Paths(), core_->RunningSettings(), core_->Diagnostics(),
                            prompts_, std::chrono::system_clock::now()));
  EXPECT_FALSE(fs::exists(Paths().abnormal / "0101.zip"));
  EXPECT_EQ(prompts_.Messages().back(), "错误信息: " + std::string(kClearDateNotSaved));
  EXPECT_EQ(core_->Settings()->pack_to, Paths().answer_summary);
  const std::string log = ReadFile(Paths().diagnostic_log);
  EXPECT_NE(log.find("[post-exam] cannot record the history clearing: "), std::string::npos) << log;
}

TEST_F(PostExamTest, ClearHistoryQuestionListsTheFoldersAndNoKeepsThem) {
  WriteFile(Paths().abnormal / "0101.zip", "x");
  EXPECT_FALSE(ClearHistory(core_->Paths(), core_->RunningSettings(), core_->Diagnostics(),
                            prompts_, std::chrono::system_clock::now()));
  const auto shown = prompts_.History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "警告信息");
  const std::string& text = shown[0].text;
  EXPECT_NE(text.find("次。\r\r警告：此操作"), std::string::npos);
  EXPECT_NE(text.find("清除目录列表如下:\n"), std::string::npos);
  EXPECT_NE(text.find(Paths().abnormal.string()), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - std::string("\r\r确定要清除吗?").size()),
            "\r\r确定要清除吗?");
  EXPECT_TRUE(fs::exists(Paths().abnormal / "0101.zip"));
}

}  // namespace
}  // namespace lumora::server
