#include "lumora/common/folder_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "file_test_util.h"
#include "lumora/common/drive_map.h"
#include "lumora/common/file_search.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::UnorderedElementsAre;

void SetAge(const fs::path& p, std::chrono::hours age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

std::vector<std::string> TreeOf(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(e.path().lexically_relative(root).generic_string() +
                  (e.is_directory() ? "/" : "=" + ReadFile(e.path())));
  }
  return out;
}

TEST(CopyFolder, CopiesTheTreeAndKeepsTimes) {
  TestFolder dir;
  const fs::path src = dir.path() / "Upload";
  WriteFile(src / "0101.zip", "answers");
  WriteFile(src / "sub" / "deep" / "0102.zip", "more");
  fs::create_directories(src / "empty");
  SetAge(src / "0101.zip", std::chrono::hours(5));
  const fs::path dst = dir.path() / "export" / "FTP";  // parents are created

  EXPECT_TRUE(CopyFolder(src, dst, true, true));
  EXPECT_THAT(TreeOf(dst), UnorderedElementsAre("0101.zip=answers", "sub/", "sub/deep/",
                                                "sub/deep/0102.zip=more", "empty/"));
  EXPECT_EQ(fs::last_write_time(dst / "0101.zip"), fs::last_write_time(src / "0101.zip"));

  // Same size is kept with skip_same_size, replaced without it; other sizes are replaced.
  WriteFile(dst / "0101.zip", "ANSWERS");
  WriteFile(dst / "sub" / "deep" / "0102.zip", "stale text");
  CopyFolder(src, dst, false, true);
  EXPECT_EQ(ReadFile(dst / "0101.zip"), "ANSWERS");
  EXPECT_EQ(ReadFile(dst / "sub" / "deep" / "0102.zip"), "more");
  CopyFolder(src, dst, false, false);
  EXPECT_EQ(ReadFile(dst / "0101.zip"), "answers");
}

TEST(CopyFolder, TargetInsideSourceIsNotCopiedIntoItself) {
  TestFolder dir;
  WriteFile(dir.path() / "a.txt", "a");
  EXPECT_TRUE(CopyFolder(dir.path(), dir.path() / "backup", true, false));
  EXPECT_THAT(TreeOf(dir.path() / "backup"), UnorderedElementsAre("a.txt=a"));
}

TEST(CopyNewerFiles, ModificationTimeRule) {
  TestFolder dir;
  const fs::path src = dir.path() / "src";
  const fs::path dst = dir.path() / "dst";
  WriteFile(src / "new.zip", "new source");      // target missing: copied
  WriteFile(src / "older.zip", "fresh source");  // target older: replaced
  WriteFile(dst / "older.zip", "old target");
  SetAge(dst / "older.zip", std::chrono::hours(2));
  WriteFile(src / "newer.zip", "stale source");  // target newer: kept
  WriteFile(dst / "newer.zip", "newer target");
  SetAge(src / "newer.zip", std::chrono::hours(2));

  EXPECT_EQ(CopyNewerFiles({src / "new.zip", src / "older.zip", src / "newer.zip"}, dst), kCopyOk);
  EXPECT_EQ(ReadFile(dst / "new.zip"), "new source");
  EXPECT_EQ(ReadFile(dst / "older.zip"), "fresh source");
  EXPECT_EQ(ReadFile(dst / "newer.zip"), "newer target");
  EXPECT_EQ(fs::last_write_time(dst / "older.zip"), fs::last_write_time(src / "older.zip"));

  // Equal times count as "as new": nothing is copied a second time.
  WriteFile(src / "new.zip", "changed but same time");
  fs::last_write_time(src / "new.zip", fs::last_write_time(dst / "new.zip"));
  EXPECT_EQ(CopyNewerFiles({src / "new.zip"}, dst), kCopyOk);
  EXPECT_EQ(ReadFile(dst / "new.zip"), "new source");
}

TEST(CopyNewerFiles, ResultCodes) {
  TestFolder dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "a.zip", "a");
  const fs::path dst = dir.path() / "created" / "dst";
  EXPECT_EQ(CopyNewerFiles({}, dst), kCopyOk);
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_EQ(CopyNewerFiles({src / "missing.zip", src / "a.zip"}, dst), kCopyFailed);
  EXPECT_EQ(ReadFile(dst / "a.zip"), "a");  // the rest is still copied
  // An existing target of a missing source is kept and counts as present.
  WriteFile(dst / "gone.zip", "kept");
  EXPECT_EQ(CopyNewerFiles({src / "gone.zip"}, dst), kCopyOk);
  EXPECT_EQ(ReadFile(dst / "gone.zip"), "kept");
}

TEST(CopyNewerFiles, FailedCopyKeepsTheOlderTarget) {
  TestFolder dir;
  WriteFile(dir.path() / "dst" / "a.zip", "old");
  SetAge(dir.path() / "dst" / "a.zip", std::chrono::hours(1));
  // A folder of that name cannot be copied as a file: the copy fails for every user.
  fs::create_directories(dir.path() / "src" / "a.zip");
  EXPECT_EQ(CopyNewerFiles({dir.path() / "src" / "a.zip"}, dir.path() / "dst"), kCopyFailed);
  EXPECT_EQ(ReadFile(dir.path() / "dst" / "a.zip"), "old");
  EXPECT_THAT(TreeOf(dir.path() / "dst"), UnorderedElementsAre("a.zip=old"));
}

TEST(DeleteDirectory, EmptiesTheTreeButKeepsTheFolder) {
  TestFolder dir;
  const fs::path f = dir.path() / "ZUKTemp";
  WriteFile(f / "a.wav", "a");
  WriteFile(f / "sub" / "b.wav", "b");
  WriteFile(f / "sub" / "deeper" / "c.wav", "c");
  fs::create_directories(f / "emptysub");
  WriteFile(f / "locked.txt", "l");
  fs::permissions(f / "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  // A link to a folder outside is removed as a link; what it points to stays.
  WriteFile(dir.path() / "outside" / "keep.txt", "k");
  fs::create_directory_symlink(dir.path() / "outside", f / "link");
  // Hidden folders are not folders to the walk (as on Windows) and stay.
  WriteFile(f / ".cache" / "x", "x");

  const fs::path cwd = fs::current_path();
  EXPECT_TRUE(DeleteDirectory(f));
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_TRUE(fs::is_directory(f));
  EXPECT_THAT(TreeOf(f), UnorderedElementsAre(".cache/", ".cache/x=x"));
  EXPECT_EQ(ReadFile(dir.path() / "outside" / "keep.txt"), "k");

  // A folder without content is removed itself.
  fs::remove_all(f / ".cache");
  EXPECT_TRUE(DeleteDirectory(f));
  EXPECT_FALSE(fs::exists(f));
}

TEST(DeleteDirectory, MissingFolderIsAnError) {
  TestFolder dir;
  EXPECT_THROW(DeleteDirectory(dir.path() / "missing"), fs::filesystem_error);
  WriteFile(dir.path() / "file", "x");
  EXPECT_THROW(DeleteDirectory(dir.path() / "file"), fs::filesystem_error);
  EXPECT_FALSE(DeleteDirectory(""));
}

TEST(DeleteDirectory, RefusesRoots) {
  TestFolder dir;
  WriteFile(dir.path() / "home" / "keep", "k");
  WriteFile(dir.path() / "drive-d" / "keep", "k");
  WriteFile(dir.path() / "plain" / "gone", "g");
  fs::create_directory_symlink(dir.path() / "drive-d", dir.path() / "d-link");
  DriveMap drives;
  drives.Map("d:", dir.path() / "drive-d");

  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", (dir.path() / "home").c_str(), 1);

  const struct {
    fs::path path;
    bool is_protected;
  } cases[] = {
      {"/", true},
      {"//", true},
      {"/tmp/..", true},
      {dir.path() / "home", true},
      {dir.path() / "home" / "", true},
      {dir.path() / "drive-d", true},
      {dir.path() / "d-link", true},
      {dir.path() / "plain" / ".." / "drive-d", true},
      {dir.path() / "plain", false},
      {dir.path() / "drive-d" / "sub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(IsProtectedFolder(c.path, &drives), c.is_protected);
  }
  EXPECT_FALSE(IsProtectedFolder(dir.path() / "drive-d"));  // no map given

  EXPECT_FALSE(DeleteDirectory(dir.path() / "home"));
  EXPECT_FALSE(DeleteDirectory(dir.path() / "d-link", drives));
  EXPECT_TRUE(DeleteDirectory(dir.path() / "plain", drives));
  if (old_home != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(ReadFile(dir.path() / "home" / "keep"), "k");
  EXPECT_EQ(ReadFile(dir.path() / "drive-d" / "keep"), "k");
  EXPECT_FALSE(fs::exists(dir.path() / "plain" / "gone"));
}

TEST(TempFolder, EndsInASeparator) {
  const fs::path temp = TempFolder();
  EXPECT_TRUE(temp.native().ends_with("/"));
  EXPECT_TRUE(fs::is_directory(temp));
}

}  // namespace
}  // namespace lumora
