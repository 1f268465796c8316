/*
 * Checks what follows the zip archive in an answer package: an 80-byte signature and, after it, an
 * optional 16-byte tail with the package id. The tests sign a made-up archive, append the tail
 * where wanted, and compare both the raw bytes at fixed offsets and the fields read back. Signing
 * has to come before the tail, since both are added at the end of the file. The digest also covers
 * a key text that is not stored in the package, so a reader must supply it. The id in turn
 * determines the zip password.
 */
#include "lumora/security/answer_package.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <set>

#include "common/test_folder.h"
#include "package_fixture.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ReadFile;
using testing::WriteFile;

// The bytes of an archive as far as the package layout cares: anything, ending in a zip
// end-of-central-directory record with `comment` as its comment.
std::string FakeArchive(std::size_t body, const std::string& comment = "") {
  // The end record is 22 bytes: a 4-byte mark, 16 bytes left zero here, and the comment length in
  // two bytes, low byte first. A comment of 21 characters gives the bytes 21 and 0.
  std::string end = "PK\x05\x06"s + std::string(16, '\0');
  end += static_cast<char>(comment.size() & 0xFF);
  end += static_cast<char>(comment.size() >> 8);
  return testing::RandomBytes(body, 42) + end + comment;
}

// Gives the 16 raw bytes, not hex text, because that is how the signature holds its digest.
std::string Md5(const std::string& data) {
  std::uint8_t out[16];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// Days since 30 December 1899 in local time, with the time of day as a fraction: noon on 1 January
// 1900 is 2.5.
double LocalDayCountNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  const auto day = std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} /
                                         (local.tm_mon + 1) / local.tm_mday};
  const auto epoch = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
  return static_cast<double>((day - epoch).count()) +
         (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

TEST(AnswerPackage, ZipPasswordOf) {
  // A character gives the last digit of its value times the digit sum, and the letter is the one
  // at the sum's place in the alphabet, capped at Z. For "1a2b" the sum is 3, so the values 1, 0,
  // 2, 0 become 3, 0, 6, 0 and the letter is C.
  const struct {
    const char* id;
    const char* password;
  } rows[] = {
      {"12345678", "62840628Z"},  // digit sum 36: last digits of d*36, letter 26
      {"00000000", "00000000A"},  // sum 0 counts as 1
      {"00000001", "00000001A"},
      {"00000099", "00000022R"},  // sum 18: 9*18 = 162
      {"99999999", "88888888Z"},  // sum 72: 9*72 = 648
      {"1a2b", "3060C"},          // non-digits count 0
      {"", "A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(ZipPasswordOf(row.id), row.password);
    EXPECT_EQ(ZipPasswordOf(row.id), row.password) << "a pure function";
  }
}

TEST(AnswerPackage, NewPackageIdDrawsEveryDigitEverywhere) {
  // One set of seen digits for each position. With even draws a given digit is missing from a
  // position after 300 ids with a chance of 0.9^300, about 2 in 10^14, so a chance failure is
  // practically ruled out.
  std::array<std::set<char>, 8> seen;
  for (int i = 0; i < 300; ++i) {
    const PackageId id = NewPackageId();
    // Must stop the test on a wrong length, since the loop below indexes eight characters.
    ASSERT_EQ(id.id.size(), 8u);
    ASSERT_EQ(id.id.find_first_not_of("0123456789"), std::string::npos) << id.id;
    ASSERT_EQ(id.password, ZipPasswordOf(id.id));
    for (std::size_t p = 0; p < 8; ++p) seen[p].insert(id.id[p]);
  }
  for (std::size_t p = 0; p < 8; ++p) {
    EXPECT_EQ(seen[p].size(), 10u) << "position " << p;
  }
}

TEST(AnswerPackage, IdTailWriteAndRead) {
  TestFolder folder;
  // The tail is 16 characters: the id, a dash and the version if there is one, then spaces. With
  // an 11-character version the text would be 8 + 1 + 11 = 20 long, so its last four characters
  // are dropped.
  const struct {
    const char* label;
    std::string id;
    std::string version;
    std::string tail;
    std::string read_id;
  } rows[] = {
      {"version 8.1", "12345678", "8.1", "12345678-8.1    ", "12345678"},
      {"no version", "12345678", "", "12345678        ", "12345678"},
      {"long version is cut", "12345678", "10.20.30.40", "12345678-10.20.3", "12345678"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path pkg = folder.path() / "answer.zip";
    // Written afresh for each row, because the tail is appended and would otherwise land behind
    // the previous one.
    WriteFile(pkg, "archive+signature");
    EXPECT_EQ(AppendIdTail(pkg, row.id, row.version), "ok");
    EXPECT_EQ(ReadFile(pkg), "archive+signature" + row.tail);
    const PackageId read = ReadIdTail(pkg);
    EXPECT_EQ(read.id, row.read_id);
    EXPECT_EQ(read.password, ZipPasswordOf(row.read_id));
  }
  // A file that cannot be opened gives an empty result instead of "ok".
  EXPECT_EQ(AppendIdTail(folder.path() / "no" / "such.zip", "12345678", "8.1"), "");
}

TEST(AnswerPackage, ReadIdTailOfOddFiles) {
  TestFolder folder;
  const fs::path pkg = folder.path() / "p.zip";
  EXPECT_TRUE(ReadIdTail(folder.path() / "missing.zip").id.empty());
  // Five bytes cannot hold a 16-byte tail, so the id stays empty.
  WriteFile(pkg, "short");
  EXPECT_TRUE(ReadIdTail(pkg).id.empty());
  // The last 16 of these 20 bytes are three spaces, the id and five spaces; the x's lie outside
  // the tail.
  WriteFile(pkg, "xxxx   87654321     ");  // spaces on both sides are trimmed
  EXPECT_EQ(ReadIdTail(pkg).id, "87654321");
  // Without a tail tag the last 16 bytes are the end of the answer signature: some id comes
  // out, but its password is not the archive's.
  WriteFile(pkg, FakeArchive(10) + std::string(80, '\x01'));
  EXPECT_EQ(ReadIdTail(pkg).id, std::string(16, '\x01'));
}

class SignedPackage : public ::testing::Test {
 protected:
  TestFolder folder_;
  // Uses folder_, which therefore has to be declared first.
  fs::path pkg_ = folder_.path() / "answer.zip";
};

TEST_F(SignedPackage, LayoutAndDigestInput) {
  const std::string archive = FakeArchive(10000);
  WriteFile(pkg_, archive);
  // Taken before signing, so the stored time can only be equal or slightly later; the check below
  // allows two seconds, written as a fraction of a day.
  const double before = LocalDayCountNow();
  ASSERT_EQ(SignAnswerPackage(pkg_, "A151E97893AA3C09E66A1516AB0788B5", "20260001",
                              "0F8A2C6E-1234-4ABC-9DEF-0123456789AB"),
            kAnswerSignOk);
  const std::string bytes = ReadFile(pkg_);
  ASSERT_EQ(bytes.size(), archive.size() + 80);
  EXPECT_EQ(bytes.substr(0, archive.size()), archive);
  // Offsets in the signature: time at 0 (8 bytes), signer name at 8 (20), test id at 28 (36),
  // digest at 64 (16), together 80.
  const std::string sig = bytes.substr(archive.size());
  double when = 0;
  // Copied out because bytes inside a string need not be aligned for a double.
  std::memcpy(&when, sig.data(), 8);
  EXPECT_NEAR(when, before, 2.0 / 86400 + 1e-6);
  EXPECT_EQ(sig.substr(8, 20), "20260001" + std::string(12, '\0'));
  EXPECT_EQ(sig.substr(28, 36), "0F8A2C6E-1234-4ABC-9DEF-0123456789AB");
  // The digest input is the archive, the 64 signature bytes before the digest, then the key text,
  // in this order.
  EXPECT_EQ(sig.substr(64), Md5(archive + sig.substr(0, 64) + "A151E97893AA3C09E66A1516AB0788B5"));

  const auto read = ReadAnswerSignature(pkg_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->archive_length, archive.size());
  EXPECT_EQ(read->signer_name, "20260001");
  EXPECT_EQ(read->test_id, "0F8A2C6E-1234-4ABC-9DEF-0123456789AB");
  EXPECT_FALSE(read->has_id_tail);
  EXPECT_TRUE(AnswerDigestMatches(pkg_, *read, "A151E97893AA3C09E66A1516AB0788B5"));
}

// The fixed fields hold GBK, cut at a whole character: 考 is two GBK bytes (three in UTF-8).
TEST_F(SignedPackage, SignerNameIsGbkCutAtWholeCharacters) {
  const std::string archive = FakeArchive(10);
  // In the second row "A" and ten two-byte characters need 21 bytes. The last character is dropped
  // whole, which leaves 19 bytes and one zero.
  const struct {
    const char* label;
    std::string signer;
    std::string stored;  // the 20 bytes of the field
    std::string read_back;
  } rows[] = {
      {"ten characters fill the field", "考生考生考生考生考生",
       "\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA",
       "考生考生考生考生考生"},
      {"the eleventh does not fit half", "A考生考生考生考生考生",
       "A\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC\xC9\xFA\xBF\xBC" +
           std::string(1, '\0'),
       "A考生考生考生考生考"},
      {"a character GBK cannot hold", "0101😀", "0101?" + std::string(15, '\0'), "0101?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(pkg_, archive);
    ASSERT_EQ(SignAnswerPackage(pkg_, "key", row.signer, ""), kAnswerSignOk);
    // Skips the 8 bytes of the signing time.
    EXPECT_EQ(ReadFile(pkg_).substr(archive.size() + 8, 20), row.stored);
    const auto read = ReadAnswerSignature(pkg_);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->signer_name, row.read_back);
  }
}

TEST_F(SignedPackage, LongFieldsAreCutAndEmptyOnesStayZero) {
  const std::string archive = FakeArchive(10);
  WriteFile(pkg_, archive);
  // Names of 30 and ids of 40 characters are cut to the field sizes of 20 and 36, and an empty key
  // text is accepted for signing.
  ASSERT_EQ(SignAnswerPackage(pkg_, "", std::string(30, 'N'), std::string(40, 'T')), kAnswerSignOk);
  std::string sig = ReadFile(pkg_).substr(archive.size());
  EXPECT_EQ(sig.substr(8, 20), std::string(20, 'N'));
  EXPECT_EQ(sig.substr(28, 36), std::string(36, 'T'));

  // Starts again from the bare archive, as signing adds to the end of the file.
  WriteFile(pkg_, archive);
  ASSERT_EQ(SignAnswerPackage(pkg_, "key", "", ""), kAnswerSignOk);
  sig = ReadFile(pkg_).substr(archive.size());
  // The two text fields together: 20 + 36 bytes.
  EXPECT_EQ(sig.substr(8, 56), std::string(56, '\0'));
  EXPECT_EQ(SignAnswerPackage(folder_.path() / "missing.zip", "k", "n", "t"), -1);
}

TEST_F(SignedPackage, OneChangedByteChangesTheDigest) {
  const std::string archive = FakeArchive(5000);
  const std::string key = "A151E97893AA3C09E66A1516AB0788B5";
  WriteFile(pkg_, archive);
  ASSERT_EQ(SignAnswerPackage(pkg_, key, "20260001", "ID"), kAnswerSignOk);
  const std::string good = ReadFile(pkg_);
  const auto sig = ReadAnswerSignature(pkg_);
  ASSERT_TRUE(sig);
  ASSERT_TRUE(AnswerDigestMatches(pkg_, *sig, key));

  // Changes the lowest bit of one byte in a copy, so that every row starts from the same good
  // package.
  auto flip = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 1);
    return b;
  };
  // Offset 3 lies in the time, 8 is the first byte of the name, and 63 is the last byte of the
  // test id. That one is zero padding behind "ID", so the padding is shown to be covered by the
  // digest too.
  const struct {
    const char* label;
    std::string bytes;
    std::string key;
  } rows[] = {
      {"archive byte", flip(17), key},
      {"signing time", flip(archive.size() + 3), key},
      {"signer name", flip(archive.size() + 8), key},
      {"test id", flip(archive.size() + 63), key},
      {"key text", good, "A151E97893AA3C09E66A1516AB0788B4"},
      {"no key text", good, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(pkg_, row.bytes);
    const auto read = ReadAnswerSignature(pkg_);
    // The signature must still be found and parsed; only the digest comparison may tell the
    // change.
    ASSERT_TRUE(read);
    EXPECT_FALSE(AnswerDigestMatches(pkg_, *read, row.key));
  }
}

TEST_F(SignedPackage, FindsTheSignatureWithAndWithoutTailTag) {
  // The comment contains the mark of an end record itself, so the mark alone does not settle where
  // the archive ends; the comment length must fit as well.
  const std::string archive = FakeArchive(300, "a comment PK\x05\x06 inside");
  WriteFile(pkg_, archive);
  ASSERT_EQ(SignAnswerPackage(pkg_, "k", "n", "t"), kAnswerSignOk);
  ASSERT_EQ(AppendIdTail(pkg_, "12345678", "8.1"), "ok");
  const auto read = ReadAnswerSignature(pkg_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->archive_length, archive.size());
  EXPECT_TRUE(read->has_id_tail);
  EXPECT_EQ(read->id_tail, "12345678-8.1    ");
  // The digest matches although the tail was added after signing, so the tail is not part of its
  // input.
  EXPECT_TRUE(AnswerDigestMatches(pkg_, *read, "k"));

  // With 81 bytes behind the archive, neither a signature alone (80) nor one with a tail (96)
  // fits.
  WriteFile(pkg_, archive + std::string(81, 'x'));
  EXPECT_FALSE(ReadAnswerSignature(pkg_));
  // Here there is no end record at all, so the end of the archive cannot be found.
  WriteFile(pkg_, std::string(200, 'x'));
  EXPECT_FALSE(ReadAnswerSignature(pkg_));
  EXPECT_FALSE(ReadAnswerSignature(folder_.path() / "missing.zip"));
}

}  // namespace
}  // namespace lumora
