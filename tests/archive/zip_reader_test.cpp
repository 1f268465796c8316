// Reading damaged, hostile and decorated archives.
#include "lumora/archive/zip_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "archive/archive_test_util.h"
#include "common/test_folder.h"
#include "lumora/archive/zip_writer.h"

namespace lumora {
namespace {

using testing_util::AppendBytes;
using testing_util::RandomBytes;
using testing_util::ReadBytes;
using testing_util::TextBytes;
using testing_util::WithPassword;
using testing_util::WithProgress;
using testing_util::WriteBytes;
namespace fs = std::filesystem;

// An archive of three entries; the middle one holds a recognisable stored text.
fs::path MakeArchive(const fs::path& folder, const std::string& password = {}, int level = 6) {
  WriteBytes(folder / "src" / "first.txt", TextBytes(5000));
  WriteBytes(folder / "src" / "middle.txt", "MARK" + RandomBytes(4000, 9) + "MARK");
  WriteBytes(folder / "src" / "last.txt", TextBytes(7000));
  fs::path zip = folder / "a.zip";
  WriteZip(
      zip,
      {folder / "src" / "first.txt", folder / "src" / "middle.txt", folder / "src" / "last.txt"},
      WithPassword(password, level));
  return zip;
}

TEST(ZipReader, IntegrityTestFindsOneDamagedByte) {
  for (int level : {0, 6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TestFolder folder;
    fs::path zip = MakeArchive(folder.path(), {}, level);
    std::string bytes = ReadBytes(zip);
    size_t at = bytes.find("MARK");
    ASSERT_NE(at, std::string::npos);  // stored data, or deflate's stored blocks
    bytes[at + 2000] ^= 0x20;
    WriteBytes(zip, bytes);

    ZipReader reader(zip);
    TestResult all = reader.TestAll();
    EXPECT_EQ(all.tested, 2);
    ASSERT_EQ(all.failed.size(), 1u);
    EXPECT_EQ(all.failed[0].name, "middle.txt");
    EXPECT_EQ(all.failed[0].code, ArchiveErrc::kBadCrc);
    EXPECT_NE(all.failed[0].message.find("middle.txt"), std::string::npos);
    EXPECT_NE(all.failed[0].message.find("CRC"), std::string::npos);
    EXPECT_TRUE(reader.TestEntry("first.txt").ok());
    EXPECT_FALSE(reader.TestEntry("MIDDLE.TXT", NameCase::kIgnoreCase).ok());
    EXPECT_EQ(reader.TestEntry("nothing.txt").failed.at(0).code, ArchiveErrc::kNotFound);
    EXPECT_FALSE(TestZip(zip).ok());
  }
}

TEST(ZipReader, DamagedEntryNeverReplacesAnExistingFile) {
  TestFolder folder;
  fs::path zip = MakeArchive(folder.path(), {}, 0);
  std::string bytes = ReadBytes(zip);
  bytes[bytes.find("MARK") + 10] ^= 1;
  WriteBytes(zip, bytes);
  WriteBytes(folder.path() / "out" / "middle.txt", "older copy");

  ExtractResult result = ZipReader(zip).ExtractAll(folder.path() / "out");
  EXPECT_EQ(result.extracted, 2);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].code, ArchiveErrc::kBadCrc);
  EXPECT_EQ(ReadBytes(folder.path() / "out" / "middle.txt"), "older copy");
  int files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder.path() / "out")) ++files;
  EXPECT_EQ(files, 3);  // first, last and the old middle: no partial file left behind
}

// The zip format's password check is one byte: a wrong password passes it for 1 entry in 256
// (its encryption header is random), and then reads as damaged data. An archive where the
// wrong password of the test is let through that way is made anew (a fresh header), so the
// test sees what the reader reports for the password it can tell wrong.
fs::path ArchiveRefusing(const fs::path& folder, const std::string& wrong) {
  for (int attempt = 0;; ++attempt) {
    const fs::path zip = MakeArchive(folder, "87654321H");
    TestResult result = ZipReader(zip, wrong).TestAll();
    const bool let_through = std::any_of(
        result.failed.begin(), result.failed.end(),
        [](const EntryProblem& failure) { return failure.code == ArchiveErrc::kBadData; });
    if (!let_through || attempt == 3) return zip;
  }
}

TEST(ZipReader, PasswordsAreCheckedPerEntry) {
  TestFolder folder;
  fs::path zip = ArchiveRefusing(folder.path(), "87654321G");
  struct Case {
    std::string label;
    std::string password;
    ArchiveErrc code;
  };
  for (const Case& c :
       std::vector<Case>{{"no password", "", ArchiveErrc::kPasswordRequired},
                         {"wrong password", "87654321G", ArchiveErrc::kWrongPassword}}) {
    SCOPED_TRACE(c.label);
    ZipReader reader(zip, c.password);
    EXPECT_EQ(reader.Entries().size(), 3u);  // the directory is readable without it
    TestResult result = reader.TestAll();
    ASSERT_EQ(result.failed.size(), 3u);
    EXPECT_EQ(result.failed[0].code, c.code);
    ExtractResult extracted = reader.ExtractAll(folder.path() / c.label);
    EXPECT_EQ(extracted.extracted, 0);
    EXPECT_TRUE(fs::is_empty(folder.path() / c.label));
  }
  ZipReader reader(zip);
  reader.SetPassword("87654321H");
  EXPECT_TRUE(reader.TestAll().ok());
}

TEST(ZipReader, BytesAfterTheArchiveAreIgnored) {
  struct Case {
    std::string label;
    std::string tail;
  };
  std::string end_record_lookalike = "PK\x05\x06" + std::string(18, '\x01');
  std::vector<Case> cases = {
      {"32 check characters", "0123456789ABCDEF0123456789ABCDEF"},
      {"80-byte signature", RandomBytes(80, 11)},
      {"signature and tail tag", RandomBytes(80, 12) + "12345678-8.1    "},
      {"stray end record", RandomBytes(40, 13) + end_record_lookalike + RandomBytes(34, 14)},
  };
  for (const std::string password : {"", "12345678A"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label + " password '" + password + "'");
      TestFolder folder;
      fs::path zip = MakeArchive(folder.path(), password);
      AppendBytes(zip, c.tail);
      ZipReader reader(zip, password);
      EXPECT_EQ(reader.Entries().size(), 3u);
      EXPECT_TRUE(reader.TestAll().ok());
      ExtractResult result = reader.ExtractAll(folder.path() / "out");
      EXPECT_EQ(result.extracted, 3);
      EXPECT_EQ(ReadBytes(folder.path() / "out" / "last.txt"), TextBytes(7000));
    }
  }
}

TEST(ZipReader, BrokenFilesGiveClearErrors) {
  TestFolder folder;
  fs::path zip = MakeArchive(folder.path());
  std::string bytes = ReadBytes(zip);
  struct Case {
    std::string label;
    std::string content;
    ArchiveErrc code;
  };
  std::vector<Case> cases = {
      {"empty", "", ArchiveErrc::kNotAZip},
      {"text", "hello, this is not an archive at all, just some words", ArchiveErrc::kNotAZip},
      {"cut in the data", bytes.substr(0, bytes.size() / 2), ArchiveErrc::kTruncated},
      {"cut in the end record", bytes.substr(0, bytes.size() - 10), ArchiveErrc::kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path path = folder.path() / "broken.zip";
    WriteBytes(path, c.content);
    try {
      ZipReader reader(path);
      FAIL() << "opened";
    } catch (const ArchiveError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
      EXPECT_NE(std::string(error.what()).find("broken.zip"), std::string::npos);
    }
    TestResult result = TestZip(path);
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].code, c.code);
  }
  EXPECT_THROW(ZipReader(folder.path() / "missing.zip"), ArchiveError);
}

TEST(ZipReader, EntryDataCutShortIsReportedAsTruncated) {
  TestFolder folder;
  fs::path zip = MakeArchive(folder.path(), {}, 0);
  // The last entry claims more data than the file holds, in its local and central header.
  std::string bytes = ReadBytes(zip);
  std::string name = "last.txt";
  size_t local = bytes.rfind("PK\x03\x04", bytes.find(name));
  size_t central = bytes.rfind("PK\x01\x02");
  ASSERT_EQ(bytes.compare(local + 30, name.size(), name), 0);
  ASSERT_EQ(bytes.compare(central + 46, name.size(), name), 0);
  uint32_t huge = 0x00ffffff;
  for (size_t at : {local + 18, local + 22, central + 20, central + 24}) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(huge >> (8 * i));
  }
  WriteBytes(zip, bytes);
  TestResult result = ZipReader(zip).TestEntry(name);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].code, ArchiveErrc::kTruncated) << result.failed[0].message;
}

TEST(ZipReader, NamesThatLeaveTheTargetAreRefused) {
  TestFolder folder;
  WriteBytes(folder.path() / "payload", "evil");
  std::vector<std::string> hostile = {
      "../x1.txt",          "..\\x2.txt", "a/../../x3.txt",      "/tmp/x4.txt",
      "\\x5.txt",           "c:x6.txt",   "C:\\x7.txt",          "d:/x8.txt",
      "sub/..\\..\\x9.txt", "..",         "a/b/../../../x10.txt"};
  std::vector<ZipSource> sources;
  for (const std::string& name : hostile) sources.push_back({folder.path() / "payload", name});
  sources.push_back({folder.path() / "payload", "safe/ok.txt"});
  fs::path zip = folder.path() / "hostile.zip";
  ZipWriteResult written = WriteZip(zip, sources);
  ASSERT_EQ(written.added, static_cast<int>(sources.size()));

  fs::path target = folder.path() / "deep" / "target";
  ExtractResult result = ZipReader(zip).ExtractAll(target);
  EXPECT_EQ(result.extracted, 1);
  ASSERT_EQ(result.failed.size(), hostile.size());
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i]);
    EXPECT_EQ(result.failed[i].name, hostile[i]);
    EXPECT_EQ(result.failed[i].code, ArchiveErrc::kUnsafeName);
  }
  EXPECT_EQ(ReadBytes(target / "safe" / "ok.txt"), "evil");
  for (const auto& item : fs::recursive_directory_iterator(folder.path())) {
    EXPECT_TRUE(item.path() == folder.path() / "payload" || item.path() == zip ||
                item.path().string().starts_with((folder.path() / "deep").string()))
        << item.path();
  }
  EXPECT_FALSE(fs::exists("/tmp/x4.txt") && ReadBytes("/tmp/x4.txt") == "evil");
}

TEST(ZipReader, SymbolicLinksInTheTargetAreNotFollowed) {
  TestFolder folder;
  WriteBytes(folder.path() / "payload", "evil");
  fs::path zip = folder.path() / "a.zip";
  WriteZip(zip, std::vector<ZipSource>{{folder.path() / "payload", "link/x.txt"},
                                       {folder.path() / "payload", "file-link"}});
  fs::create_directories(folder.path() / "target");
  fs::create_directories(folder.path() / "outside");
  fs::create_directory_symlink(folder.path() / "outside", folder.path() / "target" / "link");
  WriteBytes(folder.path() / "outside" / "keep.txt", "keep");
  fs::create_symlink(folder.path() / "outside" / "keep.txt",
                     folder.path() / "target" / "file-link");

  ExtractResult result = ZipReader(zip).ExtractAll(folder.path() / "target");
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].code, ArchiveErrc::kUnsafeName);
  EXPECT_FALSE(fs::exists(folder.path() / "outside" / "x.txt"));
  // The link itself is replaced by the file; its old target is untouched.
  EXPECT_EQ(ReadBytes(folder.path() / "outside" / "keep.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(folder.path() / "target" / "file-link"));
  EXPECT_EQ(ReadBytes(folder.path() / "target" / "file-link"), "evil");
}

TEST(ZipReader, SelectedEntriesByNameWithOrWithoutCase) {
  TestFolder folder;
  WriteBytes(folder.path() / "x", "x");
  fs::path zip = folder.path() / "test.zip";
  WriteZip(zip, std::vector<ZipSource>{{folder.path() / "x", "Information.xml"},
                                       {folder.path() / "x", "sound/a.mp3"},
                                       {folder.path() / "x", "sound/b.mp3"}});
  ZipReader reader(zip);
  struct Case {
    std::string label;
    std::vector<std::string> names;
    NameCase name_case;
    std::vector<std::string> expected_files;
    size_t not_found;
  };
  std::vector<Case> cases = {
      {"exact", {"Information.xml"}, NameCase::kExact, {"Information.xml"}, 0},
      {"wrong case, exact", {"information.XML"}, NameCase::kExact, {}, 1},
      {"wrong case, ignored", {"information.XML"}, NameCase::kIgnoreCase, {"Information.xml"}, 0},
      {"backslash path", {"SOUND\\B.MP3", "none.mp3"}, NameCase::kIgnoreCase, {"sound/b.mp3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder out;
    ExtractResult result = reader.ExtractSelected(out.path(), c.names, c.name_case);
    EXPECT_EQ(result.extracted, static_cast<int>(c.expected_files.size()));
    EXPECT_EQ(result.failed.size(), c.not_found);
    for (const EntryProblem& p : result.failed) EXPECT_EQ(p.code, ArchiveErrc::kNotFound);
    for (const std::string& f : c.expected_files) EXPECT_TRUE(fs::exists(out.path() / f)) << f;
    int count = 0;
    for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(out.path())) {
      if (item.is_regular_file()) ++count;
    }
    EXPECT_EQ(count, static_cast<int>(c.expected_files.size()));
  }
  EXPECT_EQ(reader.Find("SOUND/A.MP3", NameCase::kIgnoreCase), 1);
  EXPECT_EQ(reader.Find("SOUND/A.MP3"), -1);
}

TEST(ZipReader, NestedArchiveIsTestedEntryByEntry) {
  TestFolder folder;
  // A candidate's package: encrypted, signed and tagged.
  fs::path inner = MakeArchive(folder.path() / "inner", "11111111A");
  AppendBytes(inner, RandomBytes(80, 1) + "11111111-8.1    ");
  fs::path package = folder.path() / "0101.zip";
  fs::copy_file(inner, package);
  WriteBytes(folder.path() / "roster.xml", TextBytes(3000));
  fs::path outer = folder.path() / "KS0101.zip";
  WriteZip(outer, {package, folder.path() / "roster.xml"}, WithPassword("22222222B"));
  AppendBytes(outer, RandomBytes(96, 2));

  ZipReader reader(outer, "22222222B");
  TestResult good = reader.TestNestedArchive("0101.ZIP", "11111111A", NameCase::kIgnoreCase);
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.tested, 4);

  TestResult wrong = reader.TestNestedArchive("0101.zip", "11111111B");
  ASSERT_EQ(wrong.failed.size(), 3u);
  EXPECT_EQ(wrong.failed[0].name, "0101.zip/first.txt");
  EXPECT_EQ(wrong.failed[0].code, ArchiveErrc::kWrongPassword);

  TestResult not_zip = reader.TestNestedArchive("roster.xml");
  ASSERT_EQ(not_zip.failed.size(), 1u);
  EXPECT_EQ(not_zip.failed[0].code, ArchiveErrc::kNotAZip);

  // A damaged byte inside the inner archive, packed without compression so it stays damaged.
  std::string bytes = ReadBytes(package);
  bytes[bytes.size() / 2] ^= 0x40;
  WriteBytes(package, bytes);
  WriteZip(outer, {package}, WithPassword("", 0));
  TestResult damaged = ZipReader(outer).TestNestedArchive("0101.zip", "11111111A");
  EXPECT_FALSE(damaged.ok());
  EXPECT_TRUE(ZipReader(outer).TestEntry("0101.zip").ok());  // the outer entry itself is fine
}

}  // namespace
}  // namespace lumora
