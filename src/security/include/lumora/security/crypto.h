#pragma once
// The cryptographic operations of the exam system, on OpenSSL 3.
//
// The operations keep the names and calling order that the rest of the system is written
// against (digest, PKCS #12 decoding, signing, symmetric cipher, certificate verification).
// Every context and key is an owned object: an Init call returns a std::unique_ptr that is
// null on failure, and everything is released when it goes out of scope, on every path.
// The explicit release calls (FreeCtx, JY_PrivateKey_free) release early.
//
// One choice of primitives serves the whole system:
//   digest algorithm 5 = MD5 (16 bytes)
//   cipher 48          = AES-128-CBC, PKCS #7 padding, zero IV (each key encrypts one test)
//   signatures         = RSA PKCS #1 v1.5 over SHA-256
//   certificates       = PEM text; private keys move between calls as encrypted PEM text

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr int kDigestMd5 = 5;
inline constexpr int kDigestLength = 16;
inline constexpr int kCipherAes128Cbc = 48;
inline constexpr int kSymKeyLength = 16;
// The cipher works in 16-byte blocks; an update may produce up to one block more than its
// input, and a final call at most one block.
inline constexpr int kCipherBlock = 16;
// The largest certificate or key text that Pkcs12_Decode hands out.
inline constexpr std::size_t kMaxPemText = 4096;

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

class DigestContext;
class PrivateKey;
class SignContext;
class SymContext;
class VerifyContext;

struct DigestContextDeleter {
  void operator()(DigestContext* ctx) const;
};
struct PrivateKeyDeleter {
  void operator()(PrivateKey* key) const;
};
struct SignContextDeleter {
  void operator()(SignContext* ctx) const;
};
struct SymContextDeleter {
  void operator()(SymContext* ctx) const;
};
struct VerifyContextDeleter {
  void operator()(VerifyContext* ctx) const;
};

using DigestHandle = std::unique_ptr<DigestContext, DigestContextDeleter>;
using PrivateKeyHandle = std::unique_ptr<PrivateKey, PrivateKeyDeleter>;
using SignHandle = std::unique_ptr<SignContext, SignContextDeleter>;
using SymHandle = std::unique_ptr<SymContext, SymContextDeleter>;
using VerifyHandle = std::unique_ptr<VerifyContext, VerifyContextDeleter>;

// Library start-up; safe to call any number of times from any thread.
void Crypt_start();

// Digest of one buffer. Returns 1 and fills `out` (16 bytes), or a negative code for an
// unknown algorithm or a library failure.
int JY_md(Bytes data, std::uint8_t out[kDigestLength], int algorithm = kDigestMd5);

// Streaming digest: Init (null on failure), any number of Updates, then Final.
DigestHandle JY_MD_Init(int algorithm = kDigestMd5);
// Returns 1, or negative when the context is missing or already finished.
int JY_MD_Update(DigestContext* ctx, Bytes data);
// Writes the digest (16 bytes) and its length; negative = failure. The context is finished
// afterwards.
int JY_MD_Final(DigestContext* ctx, std::uint8_t out[kDigestLength], int* out_length, int flag = 1);

// Reads a PKCS #12 file. On success (returns 1) `cert_text` holds the certificate as PEM text
// and `key_text` the private key as PEM text encrypted under `key_password`; neither exceeds
// kMaxPemText characters. Negative codes: -1 file not readable, -2 wrong password or not a
// PKCS #12 file, -3 no certificate or no key inside, -4 texts too long or not written.
int Pkcs12_Decode(const std::string& p12_path, std::string_view p12_password,
                  std::string* cert_text, std::string* key_text, std::string_view key_password);

// Loads an encrypted PEM private key (as written by Pkcs12_Decode). Null on failure.
PrivateKeyHandle JY_CA_loadkey(std::string_view password, std::string_view key_text);
void JY_PrivateKey_free(PrivateKeyHandle& key);

// Signing (RSA-SHA256): Init, Updates over the data, Final with the key.
SignHandle SignData_Init();
int SignData_Update(SignContext* ctx, Bytes data);
// Writes the signature into `out` (at least the key size) and its length. Returns 1, or
// negative on failure (no key, buffer too small, library failure).
int SignData_Final(SignContext* ctx, MutableBytes out, int* out_length, const PrivateKey* key,
                   int flag = 1);
// The signature size that `key` produces.
int SignatureSize(const PrivateKey* key);

// Symmetric cipher 48 with a 16-byte key. Init returns null for another cipher or key length.
SymHandle SymEncrypt_Init(Bytes key, int cipher = kCipherAes128Cbc);
SymHandle SymDecrypt_Init(Bytes key, int cipher = kCipherAes128Cbc);
// Each Update writes up to in.size() + kCipherBlock bytes into `out`; Final up to
// kCipherBlock. They return 1 and the number written (which may be 0 while the cipher
// holds back a partial block), or negative on failure: `out` too small, wrong padding on
// decryption, a finished context.
int SymEncrypt_Update(SymContext* ctx, Bytes in, MutableBytes out, int* out_length);
int SymEncrypt_Final(SymContext* ctx, MutableBytes out, int* out_length, int flag = 1);
int SymDecrypt_Update(SymContext* ctx, Bytes in, MutableBytes out, int* out_length);
int SymDecrypt_Final(SymContext* ctx, MutableBytes out, int* out_length, int flag = 1);

// Verification of an RSA-SHA256 signature: Init, Updates over the signed data, then
// CertVerifySign_Finall with a PEM certificate. Finall may be called more than once on one
// context (a second attempt with another certificate). Returns 1 when the signature is
// valid, 0 when it is not, negative when the certificate cannot be read.
VerifyHandle CertVerifySign_Init();
int CertVerifySign_Update(VerifyContext* ctx, Bytes data);
int CertVerifySign_Finall(VerifyContext* ctx, Bytes signature, std::string_view cert_text);
void FreeCtx(VerifyHandle& ctx);

// Convenience views.
inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lumora
