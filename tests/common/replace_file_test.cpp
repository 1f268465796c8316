#include "lumora/common/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ReplaceFile : public ::testing::Test {
 protected:
  TestFolder dir_;
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(ReplaceFile, ReplacesWholeAndLeavesOnlyTheTarget) {
  Write(Path("a.zip"), "old content");
  ReplaceFileAtomically(Path("a.zip"), std::string("new\0bytes", 9));
  EXPECT_EQ(Read(Path("a.zip")), std::string("new\0bytes", 9));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"a.zip"});
}

TEST_F(ReplaceFile, AnAbandonedOrFailedReplacementKeepsTheOldFile) {
  Write(Path("a.zip"), "old");
  {
    ReplacementFile file(Path("a.zip"));
    file.Write("half of it");
    EXPECT_TRUE(IsTemporaryFileName(file.TemporaryPath().filename().string()));
  }  // never committed
  EXPECT_THROW(ReplaceFileAtomically(Path("a.zip"),
                                     [](const fs::path& temporary) {
                                       Write(temporary, "partial");
                                       throw std::runtime_error("writer gave up");
                                     }),
               std::runtime_error);
  EXPECT_EQ(Read(Path("a.zip")), "old");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"a.zip"});
  EXPECT_THROW(ReplaceFileAtomically(Path("missing/a.zip"), "x"), std::system_error);
}

TEST_F(ReplaceFile, NeverWritesThroughASymbolicLink) {
  TestFolder outside;
  const fs::path target = outside.path() / "secret.txt";
  fs::create_symlink(target, Path("0101.zip"));  // dangling
  ReplaceFileAtomically(Path("0101.zip"), "answers");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::is_symlink(Path("0101.zip")));
  EXPECT_EQ(Read(Path("0101.zip")), "answers");
}

TEST_F(ReplaceFile, NoReplaceKeepsAnExistingFileAndCommitAsNewTriesAnotherName) {
  Write(Path("R_T.zip"), "first sitting");
  EXPECT_THROW(ReplaceFileAtomically(Path("R_T.zip"), "second", ReplaceMode::kNoReplace),
               std::system_error);
  EXPECT_EQ(Read(Path("R_T.zip")), "first sitting");

  ReplacementFile file(Path("R_T.zip"));
  file.Write("second sitting");
  EXPECT_FALSE(file.CommitAsNew(Path("R_T.zip")));
  EXPECT_TRUE(fs::exists(file.TemporaryPath()));
  EXPECT_TRUE(file.CommitAsNew(Path("R_T_2.zip")));
  EXPECT_EQ(Read(Path("R_T.zip")), "first sitting");
  EXPECT_EQ(Read(Path("R_T_2.zip")), "second sitting");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"R_T.zip", "R_T_2.zip"}));
}

TEST_F(ReplaceFile, WriterThatReplacesTheTemporaryByPathIsKept) {
  // Libraries that write by path may rename their own file over the temporary one.
  ReplaceFileAtomically(Path("a.zip"), [this](const fs::path& temporary) {
    Write(Path("own.tmp"), "from the library");
    fs::rename(Path("own.tmp"), temporary);
  });
  EXPECT_EQ(Read(Path("a.zip")), "from the library");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"a.zip"});
}

TEST_F(ReplaceFile, StaleTemporariesAreOursOnly) {
  const struct {
    const char* name;
    bool ours;
  } kRows[] = {
      {".0101.zip.0123456789ab.part", true},
      {".KS_2011.zip.part.a1b2c3d4e5f6.part", true},
      {".x.fedcba987654.part", true},
      {"0101.zip", false},
      {".0101.zip.0123456789AB.part", false},  // upper-case digits are not ours
      {".0101.zip.0123456789a.part", false},   // too short
      {"0101.zip.0123456789ab.part", false},   // no leading dot
      {"..0123456789ab.part", false},          // no name
      {".0101.zip.part", false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsTemporaryFileName(row.name), row.ours);
    Write(Path(row.name), "x");
  }
  fs::create_directory(Path(".folder.0123456789ab.part"));
  RemoveStaleTemporaries(dir_.path());
  for (const auto& row : kRows) {
    EXPECT_EQ(fs::exists(Path(row.name)), !row.ours) << row.name;
  }
  EXPECT_TRUE(fs::is_directory(Path(".folder.0123456789ab.part")));
}

}  // namespace
}  // namespace lumora
