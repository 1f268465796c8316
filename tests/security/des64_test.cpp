#include "lumora/security/des64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cctype>
#include <functional>
#include <string>

namespace lumora {
namespace {

using namespace std::string_literals;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Standard DES (ECB, no padding) from OpenSSL's legacy provider: the peer for every key whose
// only set bits are the four this cipher's key schedule uses, where both must agree.
class StandardDes {
 public:
  StandardDes() {
    // Loading any provider explicitly stops the default one from loading on demand, so both
    // are loaded, once, and stay loaded for the other tests in this process.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    cipher_ = legacy && standard ? EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr) : nullptr;
  }
  ~StandardDes() { EVP_CIPHER_free(cipher_); }
  bool available() const { return cipher_ != nullptr; }
  std::string Encrypt(const std::string& data, const std::array<unsigned char, 8>& key) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(data.size(), '\0');
    int n = 0;
    EVP_EncryptInit_ex(ctx, cipher_, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
  }

 private:
  EVP_CIPHER* cipher_ = nullptr;
};

// Keeps only key bits 57, 49, 41 and 33: the top bits of key bytes 8, 7, 6 and 5.
std::array<unsigned char, 8> UsedBitsOf(const std::string& key) {
  std::array<unsigned char, 8> masked{};
  for (std::size_t i = 4; i < 8 && i < key.size(); ++i) {
    masked[i] = static_cast<unsigned char>(key[i]) & 0x80;
  }
  return masked;
}

TEST(Des64, AgreesWithStandardDesOnEveryScheduleItCanMake) {
  StandardDes des;
  if (!des.available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
  const std::string data = "0123456789ABCDEF\x01\xfe\x80\x7f zz"s;
  for (int bits = 0; bits < 16; ++bits) {
    std::string key = "keyb";
    for (int i = 0; i < 4; ++i) key.push_back((bits >> i) & 1 ? '\x80' : '\x00');
    SCOPED_TRACE("bits " + std::to_string(bits));
    std::string padded = data;
    padded.resize(24, '\0');
    EXPECT_EQ(DesEncryptStr(data, key), des.Encrypt(padded, UsedBitsOf(key)));
  }
}

TEST(Des64, OnlyTheTopBitsOfKeyBytesFiveToEightCount) {
  StandardDes des;
  if (!des.available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
  const struct {
    const char* label;
    std::string key;
  } rows[] = {
      {"printable", "abcdefgh"},
      {"mixed top bits", "wxyz\x01\x80\x7f\xff"s},
      {"all ones", "\xff\xff\xff\xff\xff\xff\xff\xff"s},
      {"GBK text", "\xbf\xbc\xca\xd4\xc3\xdc\xc2\xeb"s},
      {"low bits only", "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f"s},
  };
  const std::string block = "exam0001";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DesEncryptStr(block, row.key), des.Encrypt(block, UsedBitsOf(row.key)));
  }
}

TEST(Des64, KnownAnswers) {
  // Keys below 0x80 in bytes 5-8 give all-zero round keys: standard DES under the zero key.
  const struct {
    const char* label;
    std::string data;
    std::string key;
    std::string hex;
  } rows[] = {
      {"FIPS zero block, zero key", "\x00\x00\x00\x00\x00\x00\x00\x01"s, "", "166b40b44aba4bd6"},
      {"abc, printable key", "abc", "12345678", "7e85d5ef386832c3"},
      {"empty text", "", "key", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DesEncryptHex(row.data, row.key), row.hex);
  }
}

TEST(Des64, KeyIsNulPaddedAndCutToEightBytes) {
  const std::string data = "2026010203";
  const std::string base = DesEncryptHex(data, "ab\x80"s);
  const struct {
    const char* label;
    std::string key;
  } same[] = {
      {"padded to 8", "ab\x80\0\0\0\0\0"s},
      {"9 bytes", "ab\x80\0\0\0\0\0X"s},
  };
  for (const auto& row : same) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DesEncryptHex(data, row.key), base);
  }
  const std::string eight = "abcd\x80\x80\x80\x80"s;
  EXPECT_EQ(DesEncryptHex(data, eight + "tail beyond eight"), DesEncryptHex(data, eight));
  EXPECT_NE(DesEncryptHex(data, eight), DesEncryptHex(data, "abcd\x80\x80\x80\x00"s));
}

TEST(Des64, ZeroScheduleMakesEncryptionItsOwnInverse) {
  const std::string key = "lowbits!";  // every byte below 0x80
  const std::string block = "ABCDEFGH";
  const std::string once = DesEncryptStr(block, key);
  EXPECT_NE(once, block);
  EXPECT_EQ(DesEncryptStr(once, key), block);
  EXPECT_EQ(DesDecryptStr(block, key), once);
}

TEST(Des64, RoundTrips) {
  const struct {
    const char* label;
    std::string data;
    std::string key;
  } rows[] = {
      {"abc", "abc", "k"},
      {"exactly one block", "12345678", "\x80\x80\x80\x80\x80\x80\x80\x80"s},
      {"GBK exam number", "\xbf\xbc\xc9\xfa 20260001"s, "\xff\x00\xff\x00\xff\x00\xff\x80"s},
      {"long text", std::string(1000, 'x') + "end", "secret key text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string hex = DesEncryptHex(row.data, row.key);
    EXPECT_EQ(hex.size(), (row.data.size() + 7) / 8 * 16);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DesDecryptHex(hex, row.key), row.data);
    EXPECT_EQ(Hex(DesEncryptStr(row.data, row.key)), hex);
  }
}

TEST(Des64, DecryptingAcceptsUpperCaseAndIgnoresPartialInput) {
  const std::string hex = DesEncryptHex("abc", "key\x80\x80\0\0\x80"s);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(DesDecryptHex(upper, "key\x80\x80\0\0\x80"s), "abc");
  EXPECT_EQ(DesDecryptHex(hex + "f", "key\x80\x80\0\0\x80"s), "abc");  // odd length
  EXPECT_EQ(DesDecryptHex(hex + "00ff", "key\x80\x80\0\0\x80"s).substr(0, 3), "abc");
  EXPECT_EQ(DesDecryptStr(DesEncryptStr("abc", "k") + "xyz", "k"), "abc");  // partial block
}

TEST(Des64, Errors) {
  const struct {
    const char* label;
    std::function<void()> call;
    const char* message;
  } rows[] = {
      {"text ending in NUL", [] { DesEncryptStr("abc\0"s, "k"); },
       "Error: the last char is NULL char."},
      {"hex ending in NUL", [] { DesEncryptHex("\0"s, "k"); },
       "Error: the last char is NULL char."},
      {"pair 0G", [] { DesDecryptHex("0G", "k"); }, "Error: not a Hex String"},
      {"pair later in text", [] { DesDecryptHex("00112233445566 7", "k"); },
       "Error: not a Hex String"},
      {"HexDigitsToInt sign", [] { HexDigitsToInt("-1"); }, "Error: not a Hex String"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      row.call();
      ADD_FAILURE() << "no error raised";
    } catch (const DesError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(Des64, ErrorsCarryTheirCode) {
  try {
    DesEncryptStr("abc\0"s, "k");
    ADD_FAILURE() << "no error raised";
  } catch (const DesError& e) {
    EXPECT_EQ(e.code(), SecurityErrc::kNulAtEnd);
  }
  try {
    HexDigitsToInt("1x");
    ADD_FAILURE() << "no error raised";
  } catch (const DesError& e) {
    EXPECT_EQ(e.code(), SecurityErrc::kNotHex);
  }
  EXPECT_NE(ErrcText(SecurityErrc::kNulAtEnd), ErrcText(SecurityErrc::kNotHex));
}

TEST(Des64, HexDigitsToInt) {
  const struct {
    const char* text;
    std::uint32_t value;
  } rows[] = {{"", 0}, {"0", 0}, {"ff", 255}, {"FF", 255}, {"aB", 0xab}, {"12345678", 0x12345678}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(HexDigitsToInt(row.text), row.value);
  }
}

TEST(Des64, TrailingNulsOfTheTextAreLostOnDecryption) {
  // The NUL padding is indistinguishable from NUL bytes of the text itself.
  const std::string cipher = DesEncryptStr("ab\0c"s, "k");
  EXPECT_EQ(DesDecryptStr(cipher, "k"), "ab\0c"s);
  EXPECT_EQ(DesDecryptStr(DesEncryptStr("abcdefg", "k"), "k"), "abcdefg");
}

}  // namespace
}  // namespace lumora
