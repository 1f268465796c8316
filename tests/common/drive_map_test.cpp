#include "lumora/common/drive_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "file_test_util.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

TEST(DriveMap, DriveTexts) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"c:", "c:"}, {"C:", "c:"}, {"z:\\", "z:"}, {"D:/", "d:"}, {"a:", ""},    {"b:", ""},
      {"c", ""},    {"cd:", ""},  {"1:", ""},     {"", ""},      {"c:\\x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DriveMap::NormalizeDrive(c.in), c.out);
  }
}

class DriveMapTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(c_root / "ZUKSave" / "0101.zip", "zip");
    fs::create_directories(c_root / "Ftp" / "UploadDir");
    fs::create_directories(c_root / "FTP");  // two spellings: byte order picks "FTP"
    drives.Map("C:", c_root);
    drives.Map("d:", dir.path() / "d");    // mapped, folder not there
    drives.Map("e:", c_root / "ZUKSave");  // nested inside c:
  }
  TestFolder dir;
  fs::path c_root = dir.path() / "c";
  DriveMap drives;
};

TEST_F(DriveMapTest, WindowsPathsToRealPaths) {
  const struct {
    const char* in;
    std::optional<fs::path> out;
  } cases[] = {
      {"c:\\ZUKSave\\0101.zip", c_root / "ZUKSave" / "0101.zip"},
      {"C:\\zuksave\\0101.ZIP", c_root / "ZUKSave" / "0101.zip"},  // spelling on disk
      {"c:/ZUKSave/new.zip", c_root / "ZUKSave" / "new.zip"},      // new names as given
      {"c:\\ftp\\uploaddir", c_root / "FTP" / "uploaddir"},
      {"c:\\Ftp\\UploadDir", c_root / "Ftp" / "UploadDir"},  // exact spelling first
      {"c:\\ZUKLog\\", c_root / "ZUKLog" / ""},
      {"c:", c_root},
      {"c:\\", c_root / ""},
      {"c:\\a\\.\\..\\ZUKSave\\\\0101.zip", c_root / "ZUKSave" / "0101.zip"},
      {"c:\\..\\escape", std::nullopt},
      {"c:\\a\\..\\..\\escape", std::nullopt},
      {"d:\\ZUKLog\\", dir.path() / "d" / "ZUKLog" / ""},
      {"f:\\x", std::nullopt},  // unmapped drive
      {"\\ZUKSave", std::nullopt},
      {"ZUKSave", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drives.ToLocal(c.in), c.out);
  }
  EXPECT_EQ(drives.ToLocal(std::string("c:\\a\0b", 7)), std::nullopt);
}

TEST_F(DriveMapTest, RealPathsToWindowsPaths) {
  const struct {
    fs::path in;
    std::optional<std::string> out;
  } cases[] = {
      {c_root / "ZUKSave" / "..", "c:\\"},
      {c_root / "Ftp" / "UploadDir" / "x.zip", "c:\\Ftp\\UploadDir\\x.zip"},
      {c_root / "ZUKLog" / "", "c:\\ZUKLog\\"},
      {c_root, "c:\\"},
      {c_root / "", "c:\\"},
      {c_root / "ZUKSave" / "0101.zip", "e:\\0101.zip"},  // the deeper folder names it
      {dir.path() / "c2" / "x", std::nullopt},            // a name that only starts alike
      {dir.path(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.string());
    EXPECT_EQ(drives.ToWindows(c.in), c.out);
  }
  const auto local = drives.ToLocal("c:\\Ftp\\UploadDir\\0101.zip");
  ASSERT_TRUE(local);
  EXPECT_EQ(drives.ToWindows(*local), "c:\\Ftp\\UploadDir\\0101.zip");
}

TEST_F(DriveMapTest, UnmappedDrivesDoNotExist) {
  EXPECT_TRUE(drives.IsMapped("C:\\"));
  EXPECT_TRUE(drives.Exists("c:"));
  EXPECT_TRUE(drives.IsMapped("d:"));
  EXPECT_FALSE(drives.Exists("d:"));  // its folder is missing
  EXPECT_FALSE(drives.IsMapped("f:"));
  EXPECT_FALSE(drives.Exists("f:"));
  EXPECT_EQ(drives.Root("f:"), std::nullopt);
  EXPECT_EQ(drives.Root("c:"), c_root);

  EXPECT_TRUE(drives.ForceDirectories("c:\\ZUKLog\\sub\\"));
  EXPECT_TRUE(fs::is_directory(c_root / "ZUKLog" / "sub"));
  EXPECT_FALSE(drives.ForceDirectories("d:\\ZUKLog\\"));  // never creates a drive
  EXPECT_FALSE(fs::exists(dir.path() / "d"));
  EXPECT_FALSE(drives.ForceDirectories("f:\\ZUKLog\\"));
  EXPECT_FALSE(drives.ForceDirectories("c:\\ZUKSave\\0101.zip\\x"));  // a file in the way
}

TEST(DriveMapOptions, TakesDriveOptions) {
  DriveMap drives;
  std::vector<std::string> args = {
      "lumora-booth",           "--drive", "c:=/srv/exam/c", "127.0.0.1",
      "--drive=D:=/media/usb/", "--bind",  "127.0.0.2"};
  drives.TakeOptions(args);
  EXPECT_THAT(args, ElementsAre("lumora-booth", "127.0.0.1", "--bind", "127.0.0.2"));
  EXPECT_EQ(drives.Root("c:"), fs::path("/srv/exam/c"));
  EXPECT_EQ(drives.Root("d:"), fs::path("/media/usb"));
  EXPECT_THAT(drives.Roots(), ElementsAre("/srv/exam/c", "/media/usb"));

  const std::vector<std::vector<std::string>> bad = {
      {"--drive"}, {"--drive", "c:"}, {"--drive", "a:=/x"}, {"--drive=c:="}, {"--drive=/x"}};
  for (auto args_bad : bad) {
    SCOPED_TRACE(args_bad.back());
    DriveMap other;
    EXPECT_THROW(other.TakeOptions(args_bad), std::invalid_argument);
  }
}

TEST(DriveMapOptions, DefaultSystemDriveFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(DriveMap::DefaultSystemDriveRoot(), fs::path("/data/home/lumora/booth/c"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(
      DriveMap::DefaultSystemDriveRoot().native().ends_with("/.local/share/lumora/booth/c"));
  if (old != nullptr) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace lumora
