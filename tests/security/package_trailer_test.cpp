#include "lumora/security/package_trailer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> LastBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(100, 0);
  std::memcpy(bytes.data(), text.data(), std::min<std::size_t>(text.size(), 100));
  return bytes;
}

TEST(PackageTrailer, LocatesTheTrailerBeforeAnyTail) {
  const struct {
    const char* label;
    std::uint64_t size;
    std::string text;  // the start of the last 100 bytes
    bool has_tail;
    std::uint64_t cert_length;
    bool too_short;
    std::uint64_t trailer_offset;
  } rows[] = {
      {"plain form", 500, "anything", false, 0, false, 420},
      {"plain form, exactly a trailer", 100, "", false, 0, false, 20},
      {"certificate of 200", 500, "CERTIFICATE=200", true, 200, false, 120},
      {"CERTIFICATE=0", 500, "CERTIFICATE=0", true, 0, false, 320},
      {"length not below size - 100", 500, "CERTIFICATE=400", true, 0, false, 320},
      {"length just below size - 100", 1000, "CERTIFICATE=899", true, 899, true, 0},
      {"certificate of 399", 1000, "CERTIFICATE=399", true, 399, false, 421},
      {"not a number", 500, "CERTIFICATE=12x", true, 0, false, 320},
      {"negative", 500, "CERTIFICATE=-5", true, 0, false, 320},
      {"huge number", 500, "CERTIFICATE=99999999999999999999999", true, 0, false, 320},
      {"tag not at the start", 500, "xxCERTIFICATE=5", true, 0, false, 320},
      {"tag after a NUL", 500, "\0CERTIFICATE=5"s, false, 0, false, 420},
      {"tail leaves no room for a trailer", 179, "CERTIFICATE=0", true, 0, true, 0},
      {"tail leaves just a trailer", 180, "CERTIFICATE=0", true, 0, false, 0},
      {"certificate leaves no room", 500, "CERTIFICATE=350", true, 350, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const PackageEnd end = LocatePackageEnd(row.size, LastBytes(row.text));
    EXPECT_EQ(end.has_tail, row.has_tail);
    EXPECT_EQ(end.certificate_length, row.cert_length);
    EXPECT_EQ(end.too_short, row.too_short);
    if (!row.too_short) {
      EXPECT_EQ(end.trailer_offset, row.trailer_offset);
    }
  }
}

TEST(PackageTrailer, FilesShorterThanATrailer) {
  for (std::uint64_t size : {0u, 1u, 79u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes(size, 'x');
    EXPECT_TRUE(LocatePackageEnd(size, bytes).too_short);
  }
  EXPECT_FALSE(LocatePackageEnd(80, std::vector<std::uint8_t>(80, 'x')).too_short);
}

TEST(PackageTrailer, LayoutOfTheEightyBytes) {
  const std::string id = "0F8A2C6E-1234-4ABC-9DEF-0123456789AB";
  const double date = 46371.0;  // 2026-12-14
  const auto t = BuildTrailer(0x01020304, 256, id, date);
  EXPECT_EQ(std::string(t.begin(), t.begin() + 8), "NQMENCSG");
  const std::uint8_t n_le[] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(t.data() + 8, n_le, 4), 0);
  EXPECT_EQ(std::memcmp(t.data() + 12, n_le, 4), 0);
  const std::uint8_t s_le[] = {0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(t.data() + 16, s_le, 4), 0);
  EXPECT_EQ(std::string(t.begin() + 20, t.begin() + 56), id);
  double stored = 0;
  std::memcpy(&stored, t.data() + 56, 8);
  EXPECT_EQ(stored, date);
  std::uint8_t md5[16];
  unsigned int len = 0;
  EVP_Digest(t.data(), 64, md5, &len, EVP_md5(), nullptr);
  EXPECT_EQ(std::memcmp(t.data() + 64, md5, 16), 0);

  const auto parsed = ParseTrailer(t);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->cipher_length, 0x01020304u);
  EXPECT_EQ(parsed->signature_length, 256u);
  EXPECT_EQ(parsed->test_id, id);
  EXPECT_EQ(parsed->opening_date, date);
}

TEST(PackageTrailer, AnyChangedByteInvalidatesIt) {
  const auto good = BuildTrailer(1000, 256, "0F8A2C6E-1234-4ABC-9DEF-0123456789AB", 46000);
  for (std::size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    auto bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(ParseTrailer(bad));
  }
}

TEST(PackageTrailer, WrongMagicWithAMatchingDigestIsInvalid) {
  auto t = BuildTrailer(1, 2, "id", 0);
  std::memcpy(t.data(), "NQMX", 4);
  unsigned int len = 0;
  EVP_Digest(t.data(), 64, t.data() + 64, &len, EVP_md5(), nullptr);
  EXPECT_FALSE(ParseTrailer(t));
  EXPECT_FALSE(ParseTrailer(std::span(t).first(79)));
}

TEST(PackageTrailer, CertificateTail) {
  const auto tail = BuildCertTail(1249);
  const std::string text(reinterpret_cast<const char*>(tail.data()));
  EXPECT_EQ(text, "CERTIFICATE=1249");
  for (std::size_t i = text.size(); i < tail.size(); ++i) EXPECT_EQ(tail[i], 0);
  const PackageEnd end = LocatePackageEnd(5000, tail);
  EXPECT_EQ(end.certificate_length, 1249u);
  EXPECT_EQ(end.tail_length, 1349u);
}

}  // namespace
}  // namespace lumora
