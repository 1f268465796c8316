#include "lumora/common/file_version.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_test_util.h"
#include "lumora/common/version.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

const std::string kMarker = std::string("LUMORA\x1f") + "FILEVERSION\x1f";

TEST(FileVersion, OurOwnExecutableCarriesTheProjectVersion) {
  const fs::path self = ProgramFilePath();
  ASSERT_FALSE(self.empty());
  const std::string expected =
      std::to_string(LUMORA_VERSION_MAJOR) + "." + std::to_string(LUMORA_VERSION_MINOR);
  EXPECT_EQ(FileVersionShort(self), expected);
  std::string full = LUMORA_VERSION;  // the project version, padded to four parts
  while (std::count(full.begin(), full.end(), '.') < 3) full += ".0";
  EXPECT_EQ(FileVersionFull(self), full);
}

TEST(FileVersion, MarkerSearch) {
  TestFolder dir;
  const std::string big(70000, 'x');  // more than one read, so markers straddle reads
  const struct {
    const char* label;
    std::string bytes;
    const char* full;
    const char* short_text;
  } cases[] = {
      {"plain", "abc" + kMarker + "1.2.3.4" + '\0' + "tail", "1.2.3.4", "1.2"},
      {"at end", "abc" + kMarker + "5.6.7.8" + '\0', "5.6.7.8", "5.6"},
      {"across reads", std::string(65530, 'y') + kMarker + "9.10.11.12" + '\0' + big, "9.10.11.12",
       "9.10"},
      {"bare marker first", kMarker + '\0' + big + kMarker + "2.0.0.1" + '\0', "2.0.0.1", "2.0"},
      {"three parts", kMarker + "1.2.3" + '\0', "", ""},
      {"part too big", kMarker + "65536.0.0.0" + '\0', "", ""},
      {"no terminator", kMarker + "1.2.3.4", "", ""},
      {"no marker", big, "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = dir.path() / "program";
    WriteFile(file, c.bytes);
    EXPECT_EQ(FileVersionFull(file), c.full);
    EXPECT_EQ(FileVersionShort(file), c.short_text);
  }
  EXPECT_EQ(FileVersionShort(dir.path() / "missing"), "");
  EXPECT_EQ(FileVersionFull(dir.path() / "missing"), "");
}

}  // namespace
}  // namespace lumora
