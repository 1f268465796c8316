// The sitting zip holds every package whole, as it was when packing opened it.
#include "lumora/server/sitting/answer_packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../common/test_folder.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/common/replace_file.h"

namespace lumora::server {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the caller goes on.
void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

class AnswerPacker : public ::testing::Test {
 protected:
  AnswerPacker() {
    fs::create_directories(uploads_);
    fs::create_directories(summary_);
    for (const char* name : {"0101.zip", "0102.zip"}) {
      // The fill byte is the fourth character of the name: '1' for 0101.zip and '2' for 0102.zip.
      // The tests rebuild the expected content from that.
      Write(uploads_ / name, std::string(200000, name[3]));
      job_.files.push_back(uploads_ / name);
    }
    job_.zip_file = summary_ / "KS_2011.03.02.08.05.zip";
  }

  std::vector<std::string> LeftInSummary() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(summary_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Must stay declared ahead of the two paths, because members are initialised in declaration
  // order and both initialisers call home_.path().
  TestFolder home_;
  fs::path uploads_ = home_.path() / "UploadDir";
  fs::path summary_ = home_.path() / "summary";
  SittingPackJob job_;
};

TEST_F(AnswerPacker, APackageReplacedWhilePackingGoesInWholeAsItWasOpened) {
  const std::string before(200000, '1');
  bool replaced = false;
  // Packing calls this while it runs, and the flag limits the change to the first call.
  // ASSERT_TRUE(replaced) later proves that the callback ran at all.
  job_.progress = [&](int) {
    if (replaced) return;
    replaced = true;  // a late re-upload renames a new package over the old one
    ReplaceFileAtomically(uploads_ / "0101.zip", std::string(5000, 'n'));
  };
  const SittingPackResult result = PackSittingAnswers(job_);
  ASSERT_TRUE(replaced);
  ZipReader reader(result.zip_file);
  EXPECT_EQ(reader.ReadEntry("0101.zip"), before);
  EXPECT_EQ(reader.ReadEntry("0102.zip"), std::string(200000, '2'));
}

TEST_F(AnswerPacker, APackageChangedInPlaceWhilePackingIsReportedNotPackedHalf) {
  bool changed = false;
  job_.progress = [&](int) {
    if (changed) return;
    changed = true;
    // Appending alters the existing file, which grows from 200000 to 200004 bytes, whereas the
    // test above puts a new file under the name.
    std::ofstream(uploads_ / "0102.zip", std::ios::binary | std::ios::app) << "more";
  };
  try {
    PackSittingAnswers(job_);
    FAIL() << "a changed package was packed";
  } catch (const SittingError& error) {
    EXPECT_NE(std::string(error.what()).find("0102.zip"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(LeftInSummary().empty()) << "neither the zip nor its temporary file stays";
}

TEST_F(AnswerPacker, AMissingPackageIsSkippedUnderItsOwnName) {
  job_.files.push_back(uploads_ / "0103.zip");
  const SittingPackResult result = PackSittingAnswers(job_);
  // Asserted first because the next line indexes skipped[0]. The missing file does not stop the
  // two existing packages, so added is 2.
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].path, uploads_ / "0103.zip");
  EXPECT_EQ(result.added, 2);
}

}  // namespace
}  // namespace lumora::server
