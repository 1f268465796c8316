#include "lumora/security/crypto.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "openssl_util.h"

namespace lumora {

class DigestContext {
 public:
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
  bool finished = false;
};

class PrivateKey {
 public:
  EvpPkeyPtr key;
};

class SignContext {
 public:
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
  bool finished = false;
};

class SymContext {
 public:
  EvpCipherCtxPtr ctx{EVP_CIPHER_CTX_new()};
  bool finished = false;
};

class VerifyContext {
 public:
  // Holds the running SHA-256 of the signed data; each verification attempt finishes a copy,
  // so a second attempt with another certificate sees the same digest.
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

void DigestContextDeleter::operator()(DigestContext* ctx) const { delete ctx; }
void PrivateKeyDeleter::operator()(PrivateKey* key) const { delete key; }
void SignContextDeleter::operator()(SignContext* ctx) const { delete ctx; }
void SymContextDeleter::operator()(SymContext* ctx) const { delete ctx; }
void VerifyContextDeleter::operator()(VerifyContext* ctx) const { delete ctx; }

namespace {

// A failed call leaves entries on this thread's OpenSSL error queue; callers see codes only,
// so the queue is emptied to keep later, unrelated calls from reporting stale errors.
int Fail(int code) {
  ERR_clear_error();
  return code;
}

bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// Hands a known password to OpenSSL's PEM reader and writer, so that no call ever falls back
// to prompting on a terminal.
int PasswordCallback(char* buf, int size, int /*rwflag*/, void* user) {
  const auto* password = static_cast<const std::string_view*>(user);
  if (password->size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buf, password->data(), password->size());
  return static_cast<int>(password->size());
}

bool BioToString(BIO* bio, std::string* out) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  if (length < 0) return false;
  out->assign(data, static_cast<std::size_t>(length));
  return true;
}

int CipherUpdate(SymContext* ctx, Bytes in, MutableBytes out, int* out_length) {
  if (ctx == nullptr || ctx->finished || out_length == nullptr) return Fail(-1);
  *out_length = 0;
  if (!FitsInt(in.size()) || out.size() < in.size() + kCipherBlock) return Fail(-2);
  int written = 0;
  if (EVP_CipherUpdate(ctx->ctx.get(), out.data(), &written, in.data(),
                       static_cast<int>(in.size())) != 1) {
    return Fail(-3);
  }
  *out_length = written;
  return 1;
}

int CipherFinal(SymContext* ctx, MutableBytes out, int* out_length) {
  if (ctx == nullptr || ctx->finished || out_length == nullptr) return Fail(-1);
  *out_length = 0;
  if (out.size() < static_cast<std::size_t>(kCipherBlock)) return Fail(-2);
  ctx->finished = true;
  int written = 0;
  if (EVP_CipherFinal_ex(ctx->ctx.get(), out.data(), &written) != 1) return Fail(-3);
  *out_length = written;
  return 1;
}

SymHandle CipherInit(Bytes key, int cipher, int encrypt) {
  if (cipher != kCipherAes128Cbc || key.size() != static_cast<std::size_t>(kSymKeyLength)) {
    return nullptr;
  }
  SymHandle ctx(new SymContext);
  const std::uint8_t iv[kCipherBlock] = {};
  if (!ctx->ctx ||
      EVP_CipherInit_ex(ctx->ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

}  // namespace

void Crypt_start() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }

int JY_md(Bytes data, std::uint8_t out[kDigestLength], int algorithm) {
  if (algorithm != kDigestMd5) return -1;
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr) != 1) {
    return Fail(-2);
  }
  return 1;
}

DigestHandle JY_MD_Init(int algorithm) {
  if (algorithm != kDigestMd5) return nullptr;
  DigestHandle ctx(new DigestContext);
  if (!ctx->ctx || EVP_DigestInit_ex(ctx->ctx.get(), EVP_md5(), nullptr) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

int JY_MD_Update(DigestContext* ctx, Bytes data) {
  if (ctx == nullptr || ctx->finished) return -1;
  if (EVP_DigestUpdate(ctx->ctx.get(), data.data(), data.size()) != 1) return Fail(-2);
  return 1;
}

int JY_MD_Final(DigestContext* ctx, std::uint8_t out[kDigestLength], int* out_length,
                int /*flag*/) {
  if (ctx == nullptr || ctx->finished || out_length == nullptr) return -1;
  ctx->finished = true;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx->ctx.get(), out, &length) != 1) return Fail(-2);
  *out_length = static_cast<int>(length);
  return 1;
}

namespace {

// PKCS #12 files exported the old way (RC2-40 over the certificates, as older Windows tools
// write them) need OpenSSL's legacy provider. It is loaded into a library context of its own,
// which is the calling thread's default only while one file is parsed: nothing else ever sees
// the legacy algorithms. Everything else (writing the PEM texts with their password callback)
// runs in the program's own context again: OpenSSL keeps some per-process registrations (the
// password callback's data) in whichever context is the default when they are first made, and
// a context that goes away takes their clean-up with it.
class LegacyPkcs12Decoding {
 public:
  LegacyPkcs12Decoding() : ctx_(OSSL_LIB_CTX_new()) {
    if (ctx_ == nullptr) return;
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    if (default_ != nullptr && legacy_ != nullptr) {
      previous_ = OSSL_LIB_CTX_set0_default(ctx_);
      active_ = previous_ != nullptr;
    }
    ERR_clear_error();
  }
  // Objects made in the context must be freed before it.
  ~LegacyPkcs12Decoding() {
    Leave();
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(ctx_);
  }
  LegacyPkcs12Decoding(const LegacyPkcs12Decoding&) = delete;
  LegacyPkcs12Decoding& operator=(const LegacyPkcs12Decoding&) = delete;

  bool active() const { return active_; }
  // The program's own context becomes the thread's default again.
  void Leave() {
    if (active_) OSSL_LIB_CTX_set0_default(previous_);
    active_ = false;
  }

 private:
  OSSL_LIB_CTX* ctx_;
  OSSL_LIB_CTX* previous_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  bool active_ = false;
};

struct ParsedPkcs12 {
  EvpPkeyPtr key;
  X509Ptr cert;
};

// Reads and parses the file in the thread's current default library context.
int ParsePkcs12File(const std::string& p12_path, std::string_view p12_password,
                    ParsedPkcs12* parsed) {
  BioPtr file(BIO_new_file(p12_path.c_str(), "rb"));
  if (!file) return Fail(-1);
  Pkcs12Ptr p12(d2i_PKCS12_bio(file.get(), nullptr));
  if (!p12) return Fail(-2);
  const std::string password(p12_password);
  EVP_PKEY* raw_key = nullptr;
  X509* raw_cert = nullptr;
  STACK_OF(X509)* raw_chain = nullptr;
  const int ok = PKCS12_parse(p12.get(), password.c_str(), &raw_key, &raw_cert, &raw_chain);
  parsed->key.reset(raw_key);
  parsed->cert.reset(raw_cert);
  X509StackPtr chain(raw_chain);
  if (ok != 1) return Fail(-2);
  if (!parsed->key || !parsed->cert) return Fail(-3);
  return 1;
}

// The certificate as PEM and the key as encrypted PKCS #8 PEM.
int WritePemTexts(const ParsedPkcs12& parsed, std::string* cert_text, std::string* key_text,
                  std::string_view key_password) {
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), parsed.cert.get()) != 1) {
    return Fail(-4);
  }
  // The key leaves this call only in encrypted form; an empty password cannot encrypt, and
  // then the text is plain PEM (callers refuse an empty password before they get here).
  std::string_view pass = key_password;
  const EVP_CIPHER* cipher = key_password.empty() ? nullptr : EVP_aes_256_cbc();
  if (PEM_write_bio_PKCS8PrivateKey(key_bio.get(), parsed.key.get(), cipher, nullptr, 0,
                                    PasswordCallback, &pass) != 1) {
    return Fail(-4);
  }
  std::string cert_pem;
  std::string key_pem;
  if (!BioToString(cert_bio.get(), &cert_pem) || !BioToString(key_bio.get(), &key_pem) ||
      cert_pem.size() > kMaxPemText || key_pem.size() > kMaxPemText) {
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    return Fail(-4);
  }
  *cert_text = std::move(cert_pem);
  *key_text = std::move(key_pem);
  return 1;
}

}  // namespace

int Pkcs12_Decode(const std::string& p12_path, std::string_view p12_password,
                  std::string* cert_text, std::string* key_text, std::string_view key_password) {
  cert_text->clear();
  key_text->clear();
  // Declared before the parsed objects, so that it outlives those made in its context.
  std::optional<LegacyPkcs12Decoding> legacy;
  ParsedPkcs12 parsed;
  int code = ParsePkcs12File(p12_path, p12_password, &parsed);
  if (code == -2) {
    // Not decoded with today's algorithms: perhaps an old export (a wrong password fails again).
    legacy.emplace();
    if (!legacy->active()) return code;
    code = ParsePkcs12File(p12_path, p12_password, &parsed);
    legacy->Leave();
  }
  if (code != 1) return code;
  return WritePemTexts(parsed, cert_text, key_text, key_password);
}

PrivateKeyHandle JY_CA_loadkey(std::string_view password, std::string_view key_text) {
  if (!FitsInt(key_text.size())) return nullptr;
  BioPtr bio(BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
  if (!bio) return nullptr;
  std::string_view pass = password;
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, PasswordCallback, &pass));
  if (!key) {
    ERR_clear_error();
    return nullptr;
  }
  PrivateKeyHandle handle(new PrivateKey);
  handle->key = std::move(key);
  return handle;
}

void JY_PrivateKey_free(PrivateKeyHandle& key) { key.reset(); }

SignHandle SignData_Init() {
  SignHandle ctx(new SignContext);
  if (!ctx->ctx || EVP_DigestInit_ex(ctx->ctx.get(), EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

int SignData_Update(SignContext* ctx, Bytes data) {
  if (ctx == nullptr || ctx->finished) return -1;
  if (EVP_DigestUpdate(ctx->ctx.get(), data.data(), data.size()) != 1) return Fail(-2);
  return 1;
}

int SignatureSize(const PrivateKey* key) {
  return key == nullptr || !key->key ? 0 : EVP_PKEY_get_size(key->key.get());
}

int SignData_Final(SignContext* ctx, MutableBytes out, int* out_length, const PrivateKey* key,
                   int /*flag*/) {
  if (ctx == nullptr || ctx->finished || out_length == nullptr || key == nullptr || !key->key) {
    return -1;
  }
  *out_length = 0;
  ctx->finished = true;
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (EVP_DigestFinal_ex(ctx->ctx.get(), digest, &digest_length) != 1) return Fail(-2);
  EvpPkeyCtxPtr pctx(EVP_PKEY_CTX_new(key->key.get(), nullptr));
  if (!pctx || EVP_PKEY_sign_init(pctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(pctx.get(), EVP_sha256()) != 1) {
    return Fail(-3);
  }
  std::size_t length = 0;
  if (EVP_PKEY_sign(pctx.get(), nullptr, &length, digest, digest_length) != 1) return Fail(-3);
  if (length > out.size()) return Fail(-4);
  if (EVP_PKEY_sign(pctx.get(), out.data(), &length, digest, digest_length) != 1) {
    return Fail(-3);
  }
  *out_length = static_cast<int>(length);
  return 1;
}

SymHandle SymEncrypt_Init(Bytes key, int cipher) { return CipherInit(key, cipher, 1); }
SymHandle SymDecrypt_Init(Bytes key, int cipher) { return CipherInit(key, cipher, 0); }

int SymEncrypt_Update(SymContext* ctx, Bytes in, MutableBytes out, int* out_length) {
  return CipherUpdate(ctx, in, out, out_length);
}
int SymEncrypt_Final(SymContext* ctx, MutableBytes out, int* out_length, int /*flag*/) {
  return CipherFinal(ctx, out, out_length);
}
int SymDecrypt_Update(SymContext* ctx, Bytes in, MutableBytes out, int* out_length) {
  return CipherUpdate(ctx, in, out, out_length);
}
int SymDecrypt_Final(SymContext* ctx, MutableBytes out, int* out_length, int /*flag*/) {
  return CipherFinal(ctx, out, out_length);
}

VerifyHandle CertVerifySign_Init() {
  VerifyHandle ctx(new VerifyContext);
  if (!ctx->ctx || EVP_DigestInit_ex(ctx->ctx.get(), EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

int CertVerifySign_Update(VerifyContext* ctx, Bytes data) {
  if (ctx == nullptr) return -1;
  if (EVP_DigestUpdate(ctx->ctx.get(), data.data(), data.size()) != 1) return Fail(-2);
  return 1;
}

int CertVerifySign_Finall(VerifyContext* ctx, Bytes signature, std::string_view cert_text) {
  if (ctx == nullptr) return -1;
  X509Ptr cert = ReadPemCertificate(cert_text);
  if (!cert) return Fail(-2);
  EVP_PKEY* public_key = X509_get0_pubkey(cert.get());
  if (public_key == nullptr) return Fail(-2);

  EvpMdCtxPtr copy(EVP_MD_CTX_new());
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx->ctx.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &digest_length) != 1) {
    return Fail(-3);
  }
  EvpPkeyCtxPtr pctx(EVP_PKEY_CTX_new(public_key, nullptr));
  if (!pctx || EVP_PKEY_verify_init(pctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(pctx.get(), EVP_sha256()) != 1) {
    return Fail(-3);
  }
  const int verified =
      EVP_PKEY_verify(pctx.get(), signature.data(), signature.size(), digest, digest_length);
  return verified == 1 ? 1 : Fail(0);
}

void FreeCtx(VerifyHandle& ctx) { ctx.reset(); }

}  // namespace lumora
