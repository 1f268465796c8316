#include "lumora/security/answer_archive.h"

#include <gtest/gtest.h>

#include "common/test_folder.h"
#include "package_fixture.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

class AnswerArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder_.path() / "1.mp3", testing::RandomBytes(20000, 5));
    WriteFile(folder_.path() / "MoreInf.ini", "[Info]\r\nKs_h=20260001\r\n");
    spec_.files = {{folder_.path() / "1.mp3", "1.mp3"},
                   {folder_.path() / "MoreInf.ini", "MoreInf.ini"}};
    spec_.key_text = "A151E97893AA3C09E66A1516AB0788B5";
    spec_.signer_name = "20260001";
    spec_.test_id = "0F8A2C6E-1234-4ABC-9DEF-0123456789AB";
    spec_.version = "8.1";
  }
  void ExpectEntriesReadBack(const ZipReader& reader) {
    EXPECT_EQ(reader.ReadEntry("1.mp3"), testing::ReadFile(folder_.path() / "1.mp3"));
    EXPECT_EQ(reader.ReadEntry("MoreInf.ini"), "[Info]\r\nKs_h=20260001\r\n");
  }

  TestFolder folder_;
  fs::path package_ = folder_.path() / "20260001.zip";
  AnswerPackageJob spec_;
};

TEST_F(AnswerArchive, WithPasswordSignatureAndTailTag) {
  spec_.use_password = true;
  const AnswerPackageResult result = MakeAnswerPackage(package_, spec_);
  EXPECT_EQ(result.sign_code, kAnswerSignOk);
  EXPECT_TRUE(result.password_used);
  EXPECT_TRUE(result.has_tail);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.zip.added, 2);
  EXPECT_EQ(result.id.password, ZipPasswordOf(result.id.id));

  const PackageId tail = ReadIdTail(package_);
  EXPECT_EQ(tail.id, result.id.id);
  const ZipReader reader = OpenAnswerPackage(package_);
  for (const ZipEntry& entry : reader.Entries()) EXPECT_TRUE(entry.encrypted) << entry.name;
  ExpectEntriesReadBack(reader);
  EXPECT_THROW(ZipReader(package_).ReadEntry("1.mp3"), ArchiveError) << "needs the password";

  const auto signature = ReadAnswerSignature(package_);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->has_id_tail);
  EXPECT_EQ(signature->id_tail, result.id.id + "-8.1    ");
  EXPECT_EQ(signature->signer_name, "20260001");
  EXPECT_TRUE(AnswerDigestMatches(package_, *signature, spec_.key_text));
}

TEST_F(AnswerArchive, WithoutPasswordOnlyTheSignatureFollows) {
  const AnswerPackageResult result = MakeAnswerPackage(package_, spec_);
  EXPECT_EQ(result.sign_code, kAnswerSignOk);
  EXPECT_FALSE(result.password_used);
  EXPECT_FALSE(result.has_tail);
  EXPECT_TRUE(result.id.id.empty());
  const ZipReader reader = OpenAnswerPackage(package_);
  for (const ZipEntry& entry : reader.Entries()) EXPECT_FALSE(entry.encrypted) << entry.name;
  ExpectEntriesReadBack(reader);
  const auto signature = ReadAnswerSignature(package_);
  ASSERT_TRUE(signature);
  EXPECT_FALSE(signature->has_id_tail);
  EXPECT_TRUE(AnswerDigestMatches(package_, *signature, spec_.key_text));
}

TEST_F(AnswerArchive, MissingFilesAreReportedAndTheRestPacked) {
  spec_.files.push_back({folder_.path() / "missing.wav", "missing.wav"});
  spec_.use_password = true;
  const AnswerPackageResult result = MakeAnswerPackage(package_, spec_);
  EXPECT_EQ(result.zip.added, 2);
  ASSERT_EQ(result.zip.skipped.size(), 1u);
  EXPECT_EQ(result.sign_code, kAnswerSignOk);
  ExpectEntriesReadBack(OpenAnswerPackage(package_));
}

}  // namespace
}  // namespace lumora
