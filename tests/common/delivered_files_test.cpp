#include "lumora/common/delivered_files.h"

#include <gtest/gtest.h>

#include "file_test_util.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(DeliveredFiles, InstalledDataFolderIsBesideTheProgramFolder) {
  EXPECT_EQ(InstalledDataFolder("/usr/bin", "rosterpad"), fs::path("/usr/share/lumora/rosterpad"));
  EXPECT_EQ(InstalledDataFolder("/opt/exam/bin/", "server"),
            fs::path("/opt/exam/share/lumora/server"));
  EXPECT_EQ(InstalledDataFolder("", "server"), fs::path());
}

// A prefix with an installed program, and a build folder with the file beside the program.
class DeliveredFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(installed_bin / "lumora-rosterpad", "program");
    WriteFile(dir.path() / "usr" / "share" / "lumora" / "rosterpad" / "blank.xml", "installed");
    WriteFile(build_bin / "blank.xml", "beside");
    WriteFile(build_bin / ".." / "share" / "lumora" / "rosterpad" / "blank.xml", "not used");
    fs::create_directories(bare_bin);
  }

  TestFolder dir;
  const fs::path installed_bin = dir.path() / "usr" / "bin";
  const fs::path build_bin = dir.path() / "build" / "bin";
  const fs::path bare_bin = dir.path() / "bare" / "bin";
};

TEST_F(DeliveredFilesTest, FolderOfTheFile) {
  const struct {
    fs::path executable_folder;
    const char* name;
    fs::path expected;
  } cases[] = {
      // Installed: only the data folder has it.
      {installed_bin, "blank.xml", dir.path() / "usr" / "share" / "lumora" / "rosterpad"},
      // Beside the program wins over an installed copy.
      {build_bin, "blank.xml", build_bin},
      // Nowhere: the program's folder, for the caller's message.
      {bare_bin, "blank.xml", bare_bin},
      {installed_bin, "missing.xml", installed_bin},
      // A folder of that name is no file.
      {installed_bin, "..", installed_bin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable_folder.string() + " " + c.name);
    EXPECT_EQ(DeliveredFileFolder(c.executable_folder, "rosterpad", c.name), c.expected);
  }
}

TEST_F(DeliveredFilesTest, InstalledProgram) {
  EXPECT_TRUE(IsInstalledProgram(installed_bin, "rosterpad"));
  EXPECT_TRUE(IsInstalledProgram(installed_bin / "", "rosterpad"));
  // Another part's data folder does not make this one installed.
  EXPECT_FALSE(IsInstalledProgram(installed_bin, "server"));
  EXPECT_FALSE(IsInstalledProgram(bare_bin, "rosterpad"));
  // Only a folder named "bin" is a prefix's program folder.
  WriteFile(dir.path() / "share" / "lumora" / "rosterpad" / "blank.xml", "x");
  EXPECT_FALSE(IsInstalledProgram(dir.path() / "usr", "rosterpad"));
  EXPECT_FALSE(IsInstalledProgram("", "rosterpad"));
}

}  // namespace
}  // namespace lumora
