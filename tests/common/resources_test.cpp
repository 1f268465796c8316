#include "lumora/common/resources.h"

#include <gtest/gtest.h>

#include "file_test_util.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The resources come from a static library linked into this test (see CMakeLists.txt), so
// this also checks that a library's resources reach the program.
const fs::path kData = LUMORA_TEST_DATA_DIR;

TEST(Resources, ExtractWritesTheEmbeddedBytes) {
  TestFolder dir;
  const struct {
    const char* type;
    const char* name;
    const char* source;
  } cases[] = {
      {"xml", "SampleRoster", "SampleRoster.xml"},
      {"XML", "sampleroster", "SampleRoster.xml"},  // types and names without case
      {"bin", "NOISE", "noise.bin"},
      {"txt", "Empty", "Empty.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "out";
    WriteFile(out, "previous content that is longer than some resources");
    ASSERT_TRUE(ExtractResource(c.type, c.name, out));
    EXPECT_EQ(ReadFile(out), ReadFile(kData / c.source));
    EXPECT_EQ(FindResource(c.type, c.name)->size(), fs::file_size(kData / c.source));
  }
}

TEST(Resources, FailuresAreFalseAndKeepTheFile) {
  TestFolder dir;
  WriteFile(dir.path() / "keep.xml", "keep");
  EXPECT_FALSE(FindResource("xml", "Missing"));
  EXPECT_FALSE(ExtractResource("xml", "Missing", dir.path() / "keep.xml"));
  EXPECT_FALSE(ExtractResource("bin", "SampleRoster", dir.path() / "keep.xml"));
  EXPECT_EQ(ReadFile(dir.path() / "keep.xml"), "keep");
  EXPECT_FALSE(ExtractResource("xml", "SampleRoster", dir.path() / "no" / "folder.xml"));
  fs::create_directory(dir.path() / "a-folder");
  EXPECT_FALSE(ExtractResource("xml", "SampleRoster", dir.path() / "a-folder"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a-folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace lumora
