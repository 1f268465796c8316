// Archives written by the writer and read back by the reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "archive/archive_test_util.h"
#include "common/test_folder.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/archive/zip_writer.h"

namespace lumora {
namespace {

using testing_util::RandomBytes;
using testing_util::ReadBytes;
using testing_util::TextBytes;
using testing_util::WithPassword;
using testing_util::WithProgress;
using testing_util::WriteBytes;
namespace fs = std::filesystem;

struct Content {
  std::string name;
  std::string bytes;
};

std::vector<Content> MixedContents() {
  std::string mixed = RandomBytes(1 << 20, 7) + std::string(6 << 20, '\0') + RandomBytes(300000, 8);
  return {
      {"MoreInf.ini", "[UserInf]\r\nUserID=0101\r\n"},
      {"empty.txt", ""},
      {"访问服务器日志-http.txt", TextBytes(200000)},
      {"0101.zip", RandomBytes(3 << 20, 1)},  // incompressible, stored in deflate blocks
      {"mixed.bin", mixed},                   // incompressible, then compressible, then not
      {"answer.wav", TextBytes(100000)},
  };
}

std::vector<fs::path> WriteSources(const fs::path& folder, const std::vector<Content>& contents) {
  std::vector<fs::path> paths;
  for (const Content& c : contents) {
    paths.push_back(folder / "src" / c.name);
    WriteBytes(paths.back(), c.bytes);
  }
  return paths;
}

TEST(ZipRoundTrip, PacksBareNamesAndReadsThemBackWithAndWithoutPassword) {
  for (std::string password : {"", "12345678Q"}) {
    SCOPED_TRACE("password '" + password + "'");
    TestFolder folder;
    std::vector<Content> contents = MixedContents();
    std::vector<fs::path> files = WriteSources(folder.path(), contents);
    fs::path zip = folder.path() / "out.zip";

    ZipWriteResult written = WriteZip(zip, files, WithPassword(password));
    EXPECT_EQ(written.added, static_cast<int>(contents.size()));
    EXPECT_TRUE(written.skipped.empty());

    ZipReader reader(zip, password);
    ASSERT_EQ(reader.Entries().size(), contents.size());
    for (size_t i = 0; i < contents.size(); ++i) {
      SCOPED_TRACE(contents[i].name);
      const ZipEntry& entry = reader.Entries()[i];
      EXPECT_EQ(entry.name, contents[i].name);  // bare name, no folder
      EXPECT_EQ(entry.uncompressed_size, contents[i].bytes.size());
      EXPECT_EQ(entry.encrypted, !password.empty());
      EXPECT_EQ(reader.ReadEntry(contents[i].name), contents[i].bytes);
    }
    TestResult tested = reader.TestAll();
    EXPECT_TRUE(tested.ok());
    EXPECT_EQ(tested.tested, static_cast<int>(contents.size()));

    ExtractResult extracted = reader.ExtractAll(folder.path() / "out");
    EXPECT_TRUE(extracted.ok());
    EXPECT_EQ(extracted.extracted, static_cast<int>(contents.size()));
    for (const Content& c : contents) {
      EXPECT_EQ(ReadBytes(folder.path() / "out" / c.name), c.bytes) << c.name;
    }
  }
}

TEST(ZipRoundTrip, CompressesTextAndKeepsIncompressibleDataNearItsSize) {
  TestFolder folder;
  WriteBytes(folder.path() / "text.txt", TextBytes(4 << 20));
  WriteBytes(folder.path() / "random.bin", RandomBytes(4 << 20, 3));
  // Compressible data after an incompressible start is found again by the writer's periodic
  // look (every 4 MB of stored data) and compressed from there on.
  WriteBytes(folder.path() / "mixed.bin",
             RandomBytes(1 << 20, 4) + std::string(24 << 20, '\0') + RandomBytes(1 << 20, 5));
  fs::path zip = folder.path() / "out.zip";
  WriteZip(zip,
           {folder.path() / "text.txt", folder.path() / "random.bin", folder.path() / "mixed.bin"});
  ZipReader reader(zip);
  const auto& e = reader.Entries();
  EXPECT_LT(e[0].compressed_size, e[0].uncompressed_size / 10);
  EXPECT_LT(e[1].compressed_size, e[1].uncompressed_size + e[1].uncompressed_size / 500);
  EXPECT_LT(e[2].compressed_size, 7u << 20);
  EXPECT_TRUE(reader.TestAll().ok());
}

TEST(ZipRoundTrip, SkipsAndReportsFilesItCannotPack) {
  TestFolder folder;
  WriteBytes(folder.path() / "a" / "log.txt", "one");
  WriteBytes(folder.path() / "b" / "LOG.TXT", "two");  // same name to a Windows reader
  WriteBytes(folder.path() / "ok.txt", "three");
  WriteBytes(folder.path() / "locked.txt", "four");
  fs::permissions(folder.path() / "locked.txt", fs::perms::none);
  bool can_lock = ::geteuid() != 0;  // root reads any file
  std::vector<fs::path> files = {folder.path() / "a" / "log.txt", folder.path() / "missing.txt",
                                 folder.path() / "b" / "LOG.TXT", folder.path() / "a",
                                 folder.path() / "ok.txt",        folder.path() / "locked.txt"};
  fs::path zip = folder.path() / "out.zip";

  ZipWriteResult result = WriteZip(zip, files);

  std::vector<fs::path> skipped;
  for (const SkippedFile& s : result.skipped) {
    skipped.push_back(s.path);
    EXPECT_FALSE(s.reason.empty());
  }
  std::vector<fs::path> expected = {folder.path() / "missing.txt", folder.path() / "b" / "LOG.TXT",
                                    folder.path() / "a"};
  if (can_lock) expected.push_back(folder.path() / "locked.txt");
  EXPECT_THAT(skipped, ::testing::UnorderedElementsAreArray(expected));
  EXPECT_EQ(result.added, can_lock ? 2 : 3);
  ZipReader reader(zip);
  EXPECT_EQ(static_cast<int>(reader.Entries().size()), result.added);
  EXPECT_EQ(reader.ReadEntry("log.txt"), "one");
}

TEST(ZipRoundTrip, ProgressRunsFromZeroToHundredInOrder) {
  TestFolder folder;
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(folder.path() / ("f" + std::to_string(i)));
    WriteBytes(files.back(), RandomBytes(700000, static_cast<unsigned>(i)));
  }
  std::vector<int> seen;
  WriteZip(folder.path() / "out.zip", files, WithProgress([&](int p) { seen.push_back(p); }));
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // no repeats

  std::vector<int> reading;
  ZipReader reader(folder.path() / "out.zip");
  reader.SetProgress([&](int p) { reading.push_back(p); });
  reader.TestAll();
  ASSERT_GE(reading.size(), 5u);
  EXPECT_EQ(reading.front(), 0);
  EXPECT_EQ(reading.back(), 100);
}

TEST(ZipRoundTrip, FailedWriteKeepsTheOlderArchiveAndLeavesNoPartialFile) {
  TestFolder folder;
  WriteBytes(folder.path() / "a.txt", "a");
  fs::path zip = folder.path() / "out.zip";
  WriteZip(zip, {folder.path() / "a.txt"});
  std::string before = ReadBytes(zip);

  EXPECT_THROW(WriteZip(folder.path() / "no-such-folder" / "x.zip", {folder.path() / "a.txt"}),
               ArchiveError);
  EXPECT_FALSE(fs::exists(folder.path() / "no-such-folder"));
  // A folder where the archive should go: the packing fails at the very end.
  fs::create_directory(folder.path() / "dir.zip");
  fs::create_directory(folder.path() / "dir.zip" / "inside");
  EXPECT_THROW(WriteZip(folder.path() / "dir.zip", {folder.path() / "a.txt"}), ArchiveError);
  EXPECT_EQ(ReadBytes(zip), before);
  for (const auto& item : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(item.path().string().find(".part"), std::string::npos) << item.path();
  }
}

TEST(ZipRoundTrip, ExplicitEntryNamesKeepTheirFolders) {
  TestFolder folder;
  WriteBytes(folder.path() / "x", "sound");
  WriteBytes(folder.path() / "y", "<xml/>");
  fs::path zip = folder.path() / "test.zip";
  WriteZip(zip, std::vector<ZipSource>{{folder.path() / "x", "Sound/第一题.mp3"},
                                       {folder.path() / "y", "Information.xml"}});
  ZipReader reader(zip);
  ExtractResult result = reader.ExtractAll(folder.path() / "out");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(ReadBytes(folder.path() / "out" / "Sound" / "第一题.mp3"), "sound");
}

// Sources marked `store` keep their bytes as they are (12 more with the encryption header);
// the others are still deflated.
TEST(ZipRoundTrip, StoredSourcesKeepTheirBytesWithAndWithoutPassword) {
  for (std::string password : {"", "12345678Q"}) {
    SCOPED_TRACE("password '" + password + "'");
    TestFolder folder;
    const std::string text = TextBytes(1 << 16);
    WriteBytes(folder.path() / "0001.zip", text);
    WriteBytes(folder.path() / "roster.xml", text);
    WriteBytes(folder.path() / "empty.zip", "");
    fs::path zip = folder.path() / "out.zip";
    const ZipWriteResult written =
        WriteZip(zip,
                 std::vector<ZipSource>{{folder.path() / "0001.zip", "0001.zip", true},
                                        {folder.path() / "roster.xml", "roster.xml", false},
                                        {folder.path() / "empty.zip", "empty.zip", true}},
                 WithPassword(password));
    EXPECT_EQ(written.added, 3);
    ZipReader reader(zip, password);
    const auto& e = reader.Entries();
    const uint64_t header = password.empty() ? 0 : 12;
    EXPECT_EQ(e[0].compressed_size, text.size() + header);
    EXPECT_LT(e[1].compressed_size, text.size() / 10);
    EXPECT_EQ(e[2].compressed_size, header);
    EXPECT_EQ(reader.ReadEntry("0001.zip"), text);
    EXPECT_EQ(reader.ReadEntry("empty.zip"), "");
    EXPECT_TRUE(reader.TestAll().ok());
  }
}

}  // namespace
}  // namespace lumora
