#include "lumora/security/test_package.h"

#include <gtest/gtest.h>

#include <regex>

#include "authority.h"
#include "common/test_folder.h"
#include "lumora/security/package_trailer.h"
#include "package_fixture.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::kKey;
using testing::kOtherKey;
using testing::ReadFile;
using testing::WriteFile;

constexpr auto kDate = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20};

enum class Form { kPlain, kWithCert };

class TestPackage : public ::testing::Test {
 protected:
  // Writes an archive of `size` bytes and turns it into a package. Returns the code.
  int Make(const fs::path& path, std::size_t size, Form form, const fs::path& p12,
           const testing::Authority& authority, std::string_view key = kKey) {
    archive_bytes_ = testing::RandomBytes(size, static_cast<unsigned>(size) + 1);
    WriteFile(path, archive_bytes_);
    return form == Form::kPlain
               ? EncryptTestPackage(path, key, p12, authority.password(), kDate)
               : EncryptTestPackageWithCert(path, key, p12, authority.password(), kDate);
  }
  int Decrypt(const fs::path& package, std::string_view key = kKey) {
    return DecryptTestPackage(package, out_, key, &check_text_, a_.trusted(), &fault_);
  }

  testing::Authority a_ = testing::AuthorityA();
  testing::Authority b_ = testing::AuthorityB();
  TestFolder folder_;
  fs::path pkg_ = folder_.path() / "test.zip";
  fs::path out_ = folder_.path() / "out.dec";
  std::string archive_bytes_;
  std::string check_text_;
  PackageFault fault_ = PackageFault::kNone;  // of the last Decrypt
};

TEST_F(TestPackage, RoundTripsInBothFormsAndAllSizes) {
  const struct {
    const char* label;
    Form form;
    fs::path p12;
  } forms[] = {
      {"plain, signed by CA 1", Form::kPlain, a_.ca1_p12()},
      {"plain, signed by CA 2 (second attempt)", Form::kPlain, a_.ca2_p12()},
      {"with certificate issued by CA 1", Form::kWithCert, a_.signer_p12()},
      {"with CA 2's own certificate", Form::kWithCert, a_.ca2_p12()},
  };
  const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (const auto& f : forms) {
    for (std::size_t size : {0u, 1u, 4096u, 4096u * 3 + 17}) {
      SCOPED_TRACE(std::string(f.label) + ", " + std::to_string(size) + " bytes");
      ASSERT_EQ(Make(pkg_, size, f.form, f.p12, a_), kTestPackageOk);
      EXPECT_FALSE(fs::exists(pkg_.string() + ".enc"));

      ASSERT_EQ(Decrypt(pkg_), kTestPackageOk);
      EXPECT_EQ(check_text_, std::string(kKey + 32));
      EXPECT_EQ(ReadFile(out_), archive_bytes_ + std::string(kKey + 32));

      std::string id;
      ASSERT_EQ(VerifyTestPackage(pkg_, kKey, &id, a_.trusted()), kTestPackageOk);
      EXPECT_TRUE(std::regex_match(id, guid)) << id;
      EXPECT_EQ(CheckTestPackageId(pkg_, id), kTestPackageIdOk);

      // N + S + 80 (+ C + 100): N is the padded plaintext, S a 2048-bit RSA signature.
      const std::string bytes = ReadFile(pkg_);
      const std::size_t n = (size + 32) / 16 * 16 + 16;
      std::size_t expected = n + 256 + 80;
      if (f.form == Form::kWithCert) {
        const std::string tail = bytes.substr(bytes.size() - 100);
        const std::size_t c = std::stoul(tail.substr(12));
        EXPECT_EQ(tail.substr(0, 12), "CERTIFICATE=");
        EXPECT_NE(bytes.substr(bytes.size() - 100 - c, c).find("BEGIN CERTIFICATE"),
                  std::string::npos);
        expected += c + 100;
      }
      EXPECT_EQ(bytes.size(), expected);
    }
  }
}

TEST_F(TestPackage, KeyForms) {
  ASSERT_EQ(Make(pkg_, 5000, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  const std::string key(kKey);
  const struct {
    const char* label;
    std::string key;
    int code;
    PackageFault fault;
  } rows[] = {
      {"64 characters", key, kTestPackageOk, PackageFault::kNone},
      {"first 32 characters only", key.substr(0, 32), kTestPackageOk, PackageFault::kNone},
      {"lower case", "df60cd1b8a77df49f1ca8f8e09279ec7", kTestPackageOk, PackageFault::kNone},
      {"31 characters", key.substr(0, 31), -1, PackageFault::kBadKey},
      {"non-hex in the first 32", "G" + key.substr(1), -1, PackageFault::kBadKey},
      {"wrong key", kOtherKey, kTestPackageBadSignature, PackageFault::kWrongKey},
      {"wrong key, first 32 characters", std::string(kOtherKey).substr(0, 32),
       kTestPackageBadSignature, PackageFault::kWrongKey},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Decrypt(pkg_, row.key), row.code);
    EXPECT_EQ(fault_, row.fault) << PackageFaultText(fault_);
    EXPECT_EQ(fs::exists(out_), row.code == kTestPackageOk);
    fs::remove(out_);
  }
}

TEST_F(TestPackage, EncryptionFailuresLeaveTheArchiveAlone) {
  const std::string key(kKey);
  const struct {
    const char* label;
    std::string key;
    fs::path p12;
    std::string password;
    bool archive_exists;
    int code;
  } rows[] = {
      {"key of 63", key.substr(0, 63), a_.ca1_p12(), a_.password(), true, -1},
      {"key of 65", key + "0", a_.ca1_p12(), a_.password(), true, -1},
      {"non-hex key", "Z" + key.substr(1), a_.ca1_p12(), a_.password(), true, -2},
      {"missing PKCS #12", key, folder_.path() / "none.p12", a_.password(), true, -3},
      {"wrong password", key, a_.ca1_p12(), "wrong", true, -3},
      {"missing archive", key, a_.ca1_p12(), a_.password(), false, -5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path archive = folder_.path() / "a.zip";
    fs::remove(archive);
    if (row.archive_exists) WriteFile(archive, "PK archive bytes");
    EXPECT_EQ(EncryptTestPackage(archive, row.key, row.p12, row.password, kDate), row.code);
    if (row.archive_exists) {
      EXPECT_EQ(ReadFile(archive), "PK archive bytes");
    }
    EXPECT_FALSE(fs::exists(archive.string() + ".enc"));
  }
}

TEST_F(TestPackage, EncryptingTwiceGivesTwoTestIds) {
  const fs::path other = folder_.path() / "other.zip";
  ASSERT_EQ(Make(pkg_, 100, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  ASSERT_EQ(Make(other, 100, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  std::string id1;
  std::string id2;
  ASSERT_EQ(VerifyTestPackage(pkg_, kKey, &id1, a_.trusted()), kTestPackageOk);
  ASSERT_EQ(VerifyTestPackage(other, kKey, &id2, a_.trusted()), kTestPackageOk);
  EXPECT_NE(id1, id2);
  EXPECT_EQ(CheckTestPackageId(pkg_, id2), -5);
}

// Damage done to a good package, and what decryption and the id check make of it.
TEST_F(TestPackage, DamagedPackages) {
  ASSERT_EQ(Make(pkg_, 9000, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  const std::string good = ReadFile(pkg_);
  std::string id;
  ASSERT_EQ(VerifyTestPackage(pkg_, kKey, &id, a_.trusted()), kTestPackageOk);
  const std::size_t trailer = good.size() - 80;
  const std::size_t n = trailer - 256;

  auto flip = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x20);
    return b;
  };
  auto with_trailer = [&](std::uint32_t cipher_length, std::uint32_t signature_length) {
    const auto t = BuildTrailer(cipher_length, signature_length, id, 0);
    return good.substr(0, trailer) + std::string(t.begin(), t.end());
  };
  const struct {
    const char* label;
    std::string bytes;
    int decrypt_code;
    PackageFault fault;
    int check_id_code;
  } rows[] = {
      {"first digest byte", flip(trailer + 64), -3, PackageFault::kDamagedTrailer, -4},
      {"last digest byte", flip(trailer + 79), -3, PackageFault::kDamagedTrailer, -4},
      {"magic", flip(trailer + 1), -3, PackageFault::kDamagedTrailer, -4},
      {"a ciphertext byte", flip(100), kTestPackageBadSignature, PackageFault::kBadSignature,
       kTestPackageIdOk},
      {"last ciphertext block", flip(n - 1), kTestPackageBadSignature, PackageFault::kBadSignature,
       kTestPackageIdOk},
      {"a signature byte", flip(n + 5), kTestPackageBadSignature, PackageFault::kBadSignature,
       kTestPackageIdOk},
      {"trailer declares more ciphertext than there is", with_trailer(0x7FFFFF00, 256), -3,
       PackageFault::kIncomplete, kTestPackageIdOk},
      {"trailer declares a huge signature", with_trailer(static_cast<std::uint32_t>(n), 1u << 30),
       -3, PackageFault::kIncomplete, kTestPackageIdOk},
      {"shorter than a trailer", good.substr(0, 79), -3, PackageFault::kTooShort, -3},
      {"empty", "", -3, PackageFault::kTooShort, -3},
      {"cut in the middle", good.substr(0, 4000) + good.substr(trailer), -3,
       PackageFault::kIncomplete, kTestPackageIdOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(pkg_, row.bytes);
    EXPECT_EQ(Decrypt(pkg_), row.decrypt_code);
    EXPECT_EQ(fault_, row.fault) << PackageFaultText(fault_);
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_EQ(CheckTestPackageId(pkg_, id), row.check_id_code);
  }
  EXPECT_EQ(Decrypt(folder_.path() / "missing.zip"), -2);
  EXPECT_EQ(CheckTestPackageId(folder_.path() / "missing.zip", id), -1);
}

TEST_F(TestPackage, SignerTrust) {
  const fs::path tail0 = folder_.path() / "tail0.zip";
  auto add_empty_tail = [&](const fs::path& from) {
    const auto tail = BuildCertTail(0);
    WriteFile(tail0, ReadFile(from) + std::string(tail.begin(), tail.end()));
  };
  struct Row {
    const char* label;
    Form form;
    fs::path p12;
    const testing::Authority* authority;
    bool empty_tail;  // append "CERTIFICATE=0" to a plain package
    int code;
    PackageFault fault;
  };
  const Row rows[] = {
      {"certificate issued by a stranger", Form::kWithCert, b_.signer_p12(), &b_, false,
       kTestPackageBadSignature, PackageFault::kUnknownIssuer},
      {"a stranger's own CA certificate", Form::kWithCert, b_.ca1_p12(), &b_, false,
       kTestPackageBadSignature, PackageFault::kUnknownIssuer},
      {"plain, signed by a stranger", Form::kPlain, b_.ca1_p12(), &b_, false,
       kTestPackageBadSignature, PackageFault::kBadSignature},
      {"plain, signed by the signer (only its issuer is built in)", Form::kPlain, a_.signer_p12(),
       &a_, false, kTestPackageBadSignature, PackageFault::kBadSignature},
      {"CERTIFICATE=0, signed by CA 2", Form::kPlain, a_.ca2_p12(), &a_, true, kTestPackageOk,
       PackageFault::kNone},
      {"CERTIFICATE=0, signed by CA 1 (only CA 2 is tried)", Form::kPlain, a_.ca1_p12(), &a_, true,
       kTestPackageBadSignature, PackageFault::kBadSignature},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(Make(pkg_, 3000, row.form, row.p12, *row.authority), kTestPackageOk);
    fs::path target = pkg_;
    if (row.empty_tail) {
      add_empty_tail(pkg_);
      target = tail0;
    }
    EXPECT_EQ(Decrypt(target), row.code);
    EXPECT_EQ(fault_, row.fault) << PackageFaultText(fault_);
    EXPECT_EQ(fs::exists(out_), row.code == kTestPackageOk);
    fs::remove(out_);
  }
}

TEST_F(TestPackage, FailedDecryptionKeepsAnExistingOutputFile) {
  ASSERT_EQ(Make(pkg_, 300, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  WriteFile(out_, "earlier file");
  EXPECT_EQ(Decrypt(pkg_, kOtherKey), kTestPackageBadSignature);
  EXPECT_EQ(ReadFile(out_), "earlier file");
  EXPECT_EQ(Decrypt(pkg_), kTestPackageOk);
  EXPECT_EQ(ReadFile(out_), archive_bytes_ + std::string(kKey + 32));
  std::size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    leftovers += entry.path().filename().string().rfind("out.dec.", 0) == 0;
  }
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(TestPackage, OutputInAMissingFolder) {
  ASSERT_EQ(Make(pkg_, 300, Form::kPlain, a_.ca1_p12(), a_), kTestPackageOk);
  EXPECT_EQ(
      DecryptTestPackage(pkg_, folder_.path() / "no" / "out", kKey, &check_text_, a_.trusted()),
      -6);
}

#ifdef LUMORA_DEMO_AUTHORITY_DIR
TEST_F(TestPackage, BuiltInCertificatesTrustTheDemoAuthority) {
  if (!TrustsDemoAuthority()) GTEST_SKIP() << "built with other trusted certificates";
  const testing::Authority demo{LUMORA_DEMO_AUTHORITY_DIR};
  ASSERT_EQ(Make(pkg_, 2000, Form::kWithCert, demo.signer_p12(), demo), kTestPackageOk);
  EXPECT_EQ(DecryptTestPackage(pkg_, out_, kKey, &check_text_), kTestPackageOk);
  ASSERT_EQ(Make(pkg_, 2000, Form::kPlain, demo.ca1_p12(), demo), kTestPackageOk);
  std::string id;
  EXPECT_EQ(VerifyTestPackage(pkg_, kKey, &id), kTestPackageOk);
  // The test authority is not built in.
  ASSERT_EQ(Make(pkg_, 2000, Form::kWithCert, a_.signer_p12(), a_), kTestPackageOk);
  EXPECT_EQ(VerifyTestPackage(pkg_, kKey, &id), kTestPackageBadSignature);
}
#endif

}  // namespace
}  // namespace lumora
