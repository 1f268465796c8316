#include "lumora/common/file_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_test_util.h"
#include "lumora/common/file_attributes.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(FileAttributes, LinuxEntriesMapOntoWindowsBits) {
  TestFolder dir;
  const fs::path d = dir.path();
  WriteFile(d / "plain.txt", "x");
  WriteFile(d / "locked.txt", "x");
  fs::permissions(d / "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  WriteFile(d / ".hidden", "x");
  fs::create_directory(d / "folder");
  fs::create_directory(d / ".dotfolder");
  fs::create_directory(d / "rofolder");
  fs::permissions(d / "rofolder", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_symlink(d / "folder", d / "link");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    uint32_t attributes;
    bool folder;
  } cases[] = {
      {"plain.txt", kAttrArchive, false},
      {"locked.txt", kAttrArchive | kAttrReadOnly, false},
      {".hidden", kAttrArchive | kAttrHidden, false},
      {"folder", kAttrDirectory, true},
      {".dotfolder", kAttrDirectory | kAttrHidden, false},
      {"rofolder", kAttrDirectory | kAttrReadOnly, false},
      {"link", kAttrReparsePoint, false},
      {"fifo", kAttrArchive | kAttrSystem, false},
      {"missing", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileAttributes(d / c.name), c.attributes);
    EXPECT_EQ(IsFolderAttributes(FileAttributes(d / c.name)), c.folder);
  }
}

TEST(FileMask, WindowsWildcards) {
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"Data.XML", "*.xml", true},
      {"data.xml", "*.XML", true},
      {"data.xml.bak", "*.xml", false},
      {"noext", "*.*", true},
      {"a.b.c", "*.*", true},
      {"readme", "readme.*", true},
      {"readme.txt", "readme.*", true},
      {"readme2", "readme.*", false},
      {"0101.zip", "01??.zip", true},
      {"011.zip", "01??.zip", false},
      {"abc", "a*c", true},
      {"abXbc", "a*bc", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"", "*", true},
      {"x", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match);
  }
}

TEST(FileSize, ByOpenAndByName) {
  TestFolder dir;
  const fs::path d = dir.path();
  WriteFile(d / "five.bin", "12345");
  WriteFile(d / "empty.bin", "");
  fs::create_directory(d / "sub");
  EXPECT_EQ(GetFileSize64(d / "five.bin"), 5);
  EXPECT_EQ(GetFileSize64(d / "empty.bin"), 0);
  EXPECT_THROW(GetFileSize64(d / "missing.bin"), fs::filesystem_error);
  EXPECT_THROW(GetFileSize64(d / "sub"), fs::filesystem_error);

  EXPECT_EQ(FileSizeByName(d / "five.bin"), 5);
  EXPECT_EQ(FileSizeByName(d / "FIVE.*"), 5);  // masks compare without case
  EXPECT_EQ(FileSizeByName(d / "*.bin"), 0);   // first in name order: empty.bin
  EXPECT_EQ(FileSizeByName(d / "sub"), 0);
  EXPECT_EQ(FileSizeByName(d / "missing.bin"), -1);
  EXPECT_EQ(FileSizeByName(d / "nofolder" / "x"), -1);
  EXPECT_EQ(FileSizeByName(""), -1);
}

TEST(FindFileInTree, LastMatchOfTheWalkWins) {
  TestFolder dir;
  const fs::path d = dir.path();
  WriteFile(d / "0101.jpg", "top");
  WriteFile(d / "a" / "0101.JPG", "a");
  WriteFile(d / "b" / "deep" / "0101.jpg", "b");
  fs::create_directories(d / "c" / "0101.jpg");  // a folder of that name never matches
  fs::path result = "unchanged";
  FindFileInTree(d, "0101.jpg", false, result);
  EXPECT_EQ(result, d / "0101.jpg");
  FindFileInTree(d, "0101.jpg", true, result);
  EXPECT_EQ(result, d / "b" / "deep" / "0101.jpg");
  FindFileInTree(d / "a", "0101.jpg", true, result);  // name as passed, not as on disk
  EXPECT_EQ(result, d / "a" / "0101.jpg");

  const char* no_match[] = {"0102.jpg", "*.jpg", "../0101.jpg", "a/0101.JPG", ""};
  for (const char* name : no_match) {
    SCOPED_TRACE(name);
    result = "unchanged";
    FindFileInTree(d, name, true, result);
    EXPECT_EQ(result, "unchanged");
  }
  FindFileInTree(d / "missing", "0101.jpg", true, result);
  EXPECT_EQ(result, "unchanged");
}

class TreeTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(d / "b.xml", "b");
    WriteFile(d / "A.XML", "a");
    WriteFile(d / "notes.txt", "n");
    WriteFile(d / "locked.xml", "l");
    fs::permissions(d / "locked.xml", fs::perms::owner_write, fs::perm_options::remove);
    WriteFile(d / "s1" / "x.xml", "x");
    WriteFile(d / "s1" / "inner" / "y.xml", "y");
    WriteFile(d / "s2" / "z.xml", "z");
    WriteFile(d / ".hid" / "h.xml", "h");
    WriteFile(outside / "o.xml", "o");
    fs::create_directory_symlink(outside, d / "linked");
    fs::create_symlink(outside / "o.xml", d / "link.xml");
  }
  TestFolder dir;
  TestFolder out_dir;
  const fs::path& d = dir.path();
  const fs::path outside = out_dir.path();
};

TEST_F(TreeTest, ListFilesOrderAndAttributeMask) {
  EXPECT_THAT(Relative(ListFiles(d / "*.xml", false, 0), d),
              ElementsAre("A.XML", "b.xml", "locked.xml"));
  // Mask 32: only entries whose one attribute is "archive"; no read-only file, no link,
  // nothing from hidden or linked folders.
  EXPECT_THAT(Relative(ListFiles(d / "*.xml", true, kAttrArchive), d),
              ElementsAre("A.XML", "b.xml", "s1/x.xml", "s1/inner/y.xml", "s2/z.xml"));
  EXPECT_THAT(Relative(ListFiles(d / "s*", false, 0), d), ElementsAre("s1", "s2"));
  EXPECT_THAT(ListFiles(d / "missing" / "*.xml", true, 0), IsEmpty());
}

TEST_F(TreeTest, FindFilesWalksHiddenFoldersButNoLinks) {
  EXPECT_THAT(Relative(FindFiles(d, "*.xml", false), d),
              ElementsAre("A.XML", "b.xml", "locked.xml"));
  EXPECT_THAT(Relative(FindFiles(d, "*.xml", true), d),
              ElementsAre("A.XML", "b.xml", "locked.xml", ".hid/h.xml", "s1/x.xml",
                          "s1/inner/y.xml", "s2/z.xml"));
  EXPECT_THAT(Relative(FindFiles(d / "s1", "*.*", false), d), ElementsAre("s1/inner", "s1/x.xml"));

  std::vector<std::string> asked;
  const auto skip_s1 = [&](const fs::path& folder) {
    asked.push_back(folder.lexically_relative(d).generic_string());
    return folder.filename() != "s1";
  };
  EXPECT_THAT(Relative(FindFiles(d, "*.xml", true, skip_s1), d),
              ElementsAre("A.XML", "b.xml", "locked.xml", ".hid/h.xml", "s2/z.xml"));
  EXPECT_THAT(asked, ElementsAre(".hid", "s1", "s2"));
  asked.clear();
  FindFiles(d, "*.xml", false, skip_s1);
  EXPECT_THAT(asked, IsEmpty());
}

}  // namespace
}  // namespace lumora
