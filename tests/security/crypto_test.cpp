#include "lumora/security/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "authority.h"
#include "common/test_folder.h"
#include "lumora/security/hex.h"

namespace lumora {
namespace {

std::string Md5Hex(std::string_view text) {
  std::uint8_t out[kDigestLength];
  EXPECT_EQ(JY_md(AsBytes(text), out), 1);
  return BytesToHex(std::span<const std::uint8_t>(out, kDigestLength));
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  HexToBytes(hex, &bytes);
  return bytes;
}

TEST(Crypto, DigestAlgorithm5IsMd5) {
  // RFC 1321 test suite.
  const struct {
    std::string text;
    const char* md5;
  } rows[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {std::string(80, '0').replace(0, 80,
                                    "12345678901234567890123456789012345678901234567890"
                                    "123456789012345678901234567890"),
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Md5Hex(row.text), row.md5);
    // Streaming in uneven pieces gives the same digest.
    DigestHandle ctx = JY_MD_Init(kDigestMd5);
    ASSERT_TRUE(ctx);
    const Bytes all = AsBytes(row.text);
    for (std::size_t at = 0; at < all.size(); at += 7) {
      EXPECT_EQ(JY_MD_Update(ctx.get(), all.subspan(at, std::min<std::size_t>(7, all.size() - at))),
                1);
    }
    std::uint8_t out[kDigestLength];
    int length = 0;
    EXPECT_EQ(JY_MD_Final(ctx.get(), out, &length), 1);
    EXPECT_EQ(length, kDigestLength);
    EXPECT_EQ(BytesToHex(std::span<const std::uint8_t>(out, kDigestLength)), row.md5);
    EXPECT_LT(JY_MD_Final(ctx.get(), out, &length), 0) << "a finished digest cannot finish again";
  }
}

TEST(Crypto, UnknownAlgorithmsAndKeysAreRefused) {
  std::uint8_t out[kDigestLength];
  EXPECT_LT(JY_md(AsBytes("x"), out, 4), 0);
  EXPECT_FALSE(JY_MD_Init(1));
  const std::vector<std::uint8_t> key(16, 1);
  EXPECT_FALSE(SymEncrypt_Init(key, 47));
  EXPECT_FALSE(SymDecrypt_Init(std::span(key).first(15)));
}

TEST(Crypto, Cipher48IsAes128CbcWithZeroIv) {
  // NIST SP 800-38A F.2.1 (CBC-AES128). Its IV is 000102..0F; with our zero IV the same
  // ciphertext comes out when the first plaintext block is XORed with that IV beforehand.
  const auto key = FromHex("2B7E151628AED2A6ABF7158809CF4F3C");
  auto plain = FromHex(
      "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
      "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");
  for (int i = 0; i < 16; ++i) plain[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(i);
  const std::string expected =
      "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"
      "73BED6B8E3C1743B7116E69E222295163FF1CAA1681FAC09120ECA307586E1A7";

  SymHandle enc = SymEncrypt_Init(key);
  ASSERT_TRUE(enc);
  std::vector<std::uint8_t> out(plain.size() + 2 * kCipherBlock);
  int first = 0;
  int last = 0;
  ASSERT_EQ(SymEncrypt_Update(enc.get(), plain, out, &first), 1);
  ASSERT_EQ(
      SymEncrypt_Final(enc.get(), std::span(out).subspan(static_cast<std::size_t>(first)), &last),
      1);
  EXPECT_EQ(first + last, 80) << "PKCS #7 adds a whole block to full blocks";
  EXPECT_EQ(BytesToHex(std::span(out).first(64)), expected);

  // Decrypting in pieces of odd sizes gives the plaintext back.
  SymHandle dec = SymDecrypt_Init(key);
  ASSERT_TRUE(dec);
  std::vector<std::uint8_t> back;
  std::vector<std::uint8_t> piece(64);
  for (std::size_t at = 0; at < 80; at += 13) {
    const auto in = std::span(out).subspan(at, std::min<std::size_t>(13, 80 - at));
    int n = 0;
    ASSERT_EQ(SymDecrypt_Update(dec.get(), in, piece, &n), 1);
    back.insert(back.end(), piece.begin(), piece.begin() + n);
  }
  int n = 0;
  ASSERT_EQ(SymDecrypt_Final(dec.get(), piece, &n), 1);
  back.insert(back.end(), piece.begin(), piece.begin() + n);
  EXPECT_EQ(back, plain);
}

TEST(Crypto, CipherRefusesShortOutputBadPaddingAndFinishedContexts) {
  const std::vector<std::uint8_t> key(16, 7);
  SymHandle enc = SymEncrypt_Init(key);
  std::vector<std::uint8_t> in(32, 1);
  std::vector<std::uint8_t> small(32);
  int n = 0;
  EXPECT_LT(SymEncrypt_Update(enc.get(), in, small, &n), 0) << "needs room for one more block";

  // One CBC block under a zero IV is the raw block cipher: encrypt a block ending in 0x00,
  // which is never valid PKCS #7 padding.
  std::vector<std::uint8_t> bad(16);
  {
    EVP_CIPHER_CTX* raw = EVP_CIPHER_CTX_new();
    const std::vector<std::uint8_t> zeros(16, 0);
    int len = 0;
    EVP_EncryptInit_ex(raw, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(raw, 0);
    EVP_EncryptUpdate(raw, bad.data(), &len, zeros.data(), 16);
    EVP_CIPHER_CTX_free(raw);
  }
  SymHandle dec = SymDecrypt_Init(key);
  std::vector<std::uint8_t> out(64);
  ASSERT_EQ(SymDecrypt_Update(dec.get(), bad, out, &n), 1);
  EXPECT_EQ(n, 0) << "the last block is held back until the padding is known";
  EXPECT_LT(SymDecrypt_Final(dec.get(), out, &n), 0);
  EXPECT_LT(SymDecrypt_Final(dec.get(), out, &n), 0) << "a finished context refuses more work";
  EXPECT_LT(SymDecrypt_Update(dec.get(), bad, out, &n), 0);

  SymHandle empty = SymDecrypt_Init(key);
  EXPECT_LT(SymDecrypt_Final(empty.get(), out, &n), 0) << "no padding block at all";
}

class CryptoKeys : public ::testing::Test {
 protected:
  testing::Authority authority_ = testing::AuthorityA();
  TestFolder folder_;
};

TEST_F(CryptoKeys, Pkcs12DecodeGivesPemCertificateAndEncryptedKey) {
  std::string cert;
  std::string key;
  ASSERT_EQ(Pkcs12_Decode(authority_.signer_p12().string(), authority_.password(), &cert, &key,
                          "transport"),
            1);
  EXPECT_EQ(cert, authority_.ReadText("signer.pem"));
  EXPECT_NE(key.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  EXPECT_LE(cert.size(), kMaxPemText);
  EXPECT_LE(key.size(), kMaxPemText);
  EXPECT_FALSE(JY_CA_loadkey("wrong", key));
  EXPECT_TRUE(JY_CA_loadkey("transport", key));
}

TEST_F(CryptoKeys, Pkcs12DecodeFailures) {
  const auto not_p12 = folder_.path() / "not.p12";
  std::ofstream(not_p12) << "plain text";
  const struct {
    const char* label;
    std::filesystem::path file;
    std::string password;
    int code;
  } rows[] = {
      {"missing file", folder_.path() / "none.p12", authority_.password(), -1},
      {"wrong password", authority_.signer_p12(), "wrong", -2},
      {"not PKCS #12", not_p12, "x", -2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string cert = "old";
    std::string key = "old";
    EXPECT_EQ(Pkcs12_Decode(row.file.string(), row.password, &cert, &key, "p"), row.code);
    EXPECT_TRUE(cert.empty());
    EXPECT_TRUE(key.empty());
  }
}

// Older Windows tools export PKCS #12 with RC2-40 over the certificates; `openssl pkcs12
// -legacy` (the peer) writes the same form. Decoding it loads OpenSSL's legacy provider for
// that call only, and nothing of it may stay behind (this test also runs under LeakSanitizer).
TEST_F(CryptoKeys, Pkcs12DecodeReadsTheLegacyForm) {
  const auto legacy = folder_.path() / "legacy.p12";
  const std::string dir = authority_.dir.string();
  const std::string password = authority_.password();
  const std::string command = "openssl pkcs12 -export -legacy -inkey '" + dir +
                              "/signer.key' -in '" + dir + "/signer.pem' -passin pass:" + password +
                              " -passout pass:" + password + " -out '" + legacy.string() +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot write the legacy form";

  for (int round = 0; round < 3; ++round) {  // the provider is loaded and unloaded each time
    std::string cert;
    std::string key;
    ASSERT_EQ(Pkcs12_Decode(legacy.string(), password, &cert, &key, "transport"), 1);
    EXPECT_EQ(cert, authority_.ReadText("signer.pem"));
    EXPECT_TRUE(JY_CA_loadkey("transport", key));
    EXPECT_EQ(Pkcs12_Decode(legacy.string(), "wrong", &cert, &key, "transport"), -2);
    EXPECT_TRUE(cert.empty());
  }
}

TEST_F(CryptoKeys, SignatureVerifiesOnlyWithTheSignersCertificateAndData) {
  std::string cert;
  std::string key_text;
  ASSERT_EQ(Pkcs12_Decode(authority_.signer_p12().string(), authority_.password(), &cert, &key_text,
                          "pw"),
            1);
  PrivateKeyHandle key = JY_CA_loadkey("pw", key_text);
  ASSERT_TRUE(key);
  SignHandle signer = SignData_Init();
  ASSERT_TRUE(signer);
  ASSERT_EQ(SignData_Update(signer.get(), AsBytes("part one, ")), 1);
  ASSERT_EQ(SignData_Update(signer.get(), AsBytes("part two")), 1);
  std::vector<std::uint8_t> signature(static_cast<std::size_t>(SignatureSize(key.get())));
  int length = 0;
  ASSERT_EQ(SignData_Final(signer.get(), signature, &length, key.get()), 1);
  EXPECT_EQ(length, 256);
  JY_PrivateKey_free(key);
  EXPECT_FALSE(key);

  auto verify = [&](std::string_view data) {
    VerifyHandle ctx = CertVerifySign_Init();
    CertVerifySign_Update(ctx.get(), AsBytes(data));
    // A failed first attempt with another certificate leaves the context usable.
    EXPECT_EQ(CertVerifySign_Finall(ctx.get(), signature, authority_.ReadText("ca2.pem")), 0);
    const int result = CertVerifySign_Finall(ctx.get(), signature, cert);
    FreeCtx(ctx);
    EXPECT_FALSE(ctx);
    return result;
  };
  EXPECT_EQ(verify("part one, part two"), 1);
  EXPECT_EQ(verify("part one, part twO"), 0);

  VerifyHandle ctx = CertVerifySign_Init();
  EXPECT_LT(CertVerifySign_Finall(ctx.get(), signature, "not a certificate"), 0);
  std::vector<std::uint8_t> tiny(4);
  SignHandle again = SignData_Init();
  PrivateKeyHandle key2 = JY_CA_loadkey("pw", key_text);
  EXPECT_LT(SignData_Final(again.get(), tiny, &length, key2.get()), 0) << "buffer too small";
}

}  // namespace
}  // namespace lumora
