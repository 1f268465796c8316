#include "lumora/security/test_package.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "day_count.h"
#include "file_io.h"
#include "lumora/security/crypto.h"
#include "lumora/security/hex.h"
#include "lumora/security/package_trailer.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// No signature scheme in use comes near this; a larger declared length is a damaged trailer.
constexpr std::uint32_t kMaxSignatureLength = 16384;
// Certificate texts are at most 4096 characters when written; allow some slack for other
// writers but never read an unbounded amount into memory.
constexpr std::uint64_t kMaxCertificateLength = 65536;
// Package lengths are 32-bit signed in every reader.
constexpr std::uint64_t kMaxPackageLength = std::numeric_limits<std::int32_t>::max();

// Wipes a secret text when it goes out of scope.
class SecretText {
 public:
  ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
  std::string text;
};

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool RandomTestId(std::string* id) {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = BytesToHex(bytes);
  *id = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
        hex.substr(16, 4) + "-" + hex.substr(20, 12);
  return true;
}

bool DecodeCipherKey(std::string_view test_key, std::vector<std::uint8_t>* key) {
  return test_key.size() >= kTestKeyCipherChars &&
         HexToBytes(test_key.substr(0, kTestKeyCipherChars), key) == kSymKeyLength;
}

int EncryptPackage(const fs::path& archive, std::string_view test_key, const fs::path& p12_file,
                   std::string_view p12_password, std::chrono::sys_days opening_date,
                   bool with_cert) {
  if (test_key.size() != kTestKeyLength) return -1;
  std::vector<std::uint8_t> sym_key;
  if (!DecodeCipherKey(test_key, &sym_key)) return -2;
  const std::string_view check_text = test_key.substr(kTestKeyCipherChars);
  std::string test_id;
  if (!RandomTestId(&test_id)) return -6;

  std::string cert_text;
  SecretText key_text;
  if (Pkcs12_Decode(p12_file.string(), p12_password, &cert_text, &key_text.text, p12_password) <=
      0) {
    return -3;
  }
  PrivateKeyHandle private_key = JY_CA_loadkey(p12_password, key_text.text);
  if (!private_key) return -4;

  File in = File::Open(archive, "rb");
  if (!in) return -5;
  const fs::path enc_path = fs::path(archive.string() + ".enc");
  File out = File::Open(enc_path, "wb");
  if (!out) return -6;
  // From here every failure removes the partial package; the archive is left untouched.
  auto fail = [&](int code) {
    out = File();
    RemoveQuietly(enc_path);
    return code;
  };
  SignHandle signer = SignData_Init();
  SymHandle cipher = SymEncrypt_Init(sym_key);
  if (!signer || !cipher) return fail(-6);

  std::vector<std::uint8_t> chunk(kPackageChunk);
  std::vector<std::uint8_t> encrypted(kPackageChunk + kCipherBlock);
  std::uint64_t cipher_length = 0;
  auto emit = [&](int produced) {
    cipher_length += static_cast<std::uint64_t>(produced);
    return out.Write(std::span(encrypted).first(static_cast<std::size_t>(produced)));
  };
  for (;;) {
    const std::size_t got = in.ReadSome(chunk);
    if (got == 0) break;
    const auto data = std::span<const std::uint8_t>(chunk).first(got);
    int produced = 0;
    if (SignData_Update(signer.get(), data) <= 0 ||
        SymEncrypt_Update(cipher.get(), data, encrypted, &produced) <= 0 || !emit(produced)) {
      return fail(-6);
    }
    if (cipher_length > kMaxPackageLength) return fail(-6);
  }
  if (in.HasError()) return fail(-5);
  int produced = 0;
  if (SymEncrypt_Update(cipher.get(), AsBytes(check_text), encrypted, &produced) <= 0 ||
      !emit(produced) || SymEncrypt_Final(cipher.get(), encrypted, &produced) <= 0 ||
      !emit(produced)) {
    return fail(-6);
  }
  std::vector<std::uint8_t> signature(
      static_cast<std::size_t>(std::max(SignatureSize(private_key.get()), 1)));
  int signature_length = 0;
  const int signed_ok =
      SignData_Update(signer.get(), AsBytes(check_text)) > 0 &&
      SignData_Final(signer.get(), signature, &signature_length, private_key.get()) > 0;
  JY_PrivateKey_free(private_key);
  if (!signed_ok) return fail(-6);
  signature.resize(static_cast<std::size_t>(signature_length));

  const auto trailer =
      BuildTrailer(static_cast<std::uint32_t>(cipher_length),
                   static_cast<std::uint32_t>(signature.size()), test_id, DayCountOf(opening_date));
  if (!out.Write(signature) || !out.Write(trailer)) return fail(-6);
  if (with_cert) {
    const auto tail = BuildCertTail(cert_text.size());
    if (!out.Write(AsBytes(cert_text)) || !out.Write(tail)) return fail(-6);
  }
  if (cipher_length + signature.size() + kTrailerLength + cert_text.size() + kCertTailLength >
      kMaxPackageLength) {
    return fail(-6);
  }
  in = File();
  if (!out.Close()) return fail(-6);
  // Renaming over the archive replaces it in one step: at every moment either the archive or
  // the complete package is there.
  std::error_code ec;
  fs::rename(enc_path, archive, ec);
  if (ec) return fail(-6);
  return kTestPackageOk;
}

// An output file written under a temporary name beside its final name, so that a failed
// decryption never leaves a partial file and never destroys a file already at that name.
class PendingOutput {
 public:
  explicit PendingOutput(const fs::path& final_path) : final_path_(final_path) {
    std::string pattern = final_path.string() + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    close(fd);
    temp_path_ = pattern;
    file_ = File::Open(temp_path_, "wb");
    if (!file_) RemoveQuietly(temp_path_);
  }
  ~PendingOutput() {
    if (!committed_ && !temp_path_.empty()) {
      file_ = File();
      RemoveQuietly(temp_path_);
    }
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  bool ok() const { return static_cast<bool>(file_); }
  File& file() { return file_; }
  bool Commit() {
    if (!file_.Close()) return false;
    std::error_code ec;
    fs::rename(temp_path_, final_path_, ec);
    committed_ = !ec;
    return committed_;
  }

 private:
  fs::path final_path_;
  fs::path temp_path_;
  File file_;
  bool committed_ = false;
};

struct OpenedPackage {
  File file;
  PackageEnd end;
  PackageTrailer trailer;
};

// Opens the package and reads its end. Returns 0 and fills `pkg`, or the code of
// DecryptTestPackage / CheckTestPackageId: kOpenFailed, kTooShort or kBadTrailer.
enum class OpenResult { kOk, kOpenFailed, kTooShort, kBadTrailer };

OpenResult OpenPackage(const fs::path& path, OpenedPackage* pkg) {
  pkg->file = File::Open(path, "rb");
  if (!pkg->file) return OpenResult::kOpenFailed;
  const std::int64_t size = pkg->file.Size();
  if (size < 0) return OpenResult::kOpenFailed;
  std::array<std::uint8_t, kCertTailLength> last{};
  const auto last_length = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kCertTailLength)));
  const auto last_span = std::span(last).first(last_length);
  if (!pkg->file.Seek(size - static_cast<std::int64_t>(last_length)) ||
      !pkg->file.ReadExact(last_span)) {
    return OpenResult::kOpenFailed;
  }
  pkg->end = LocatePackageEnd(static_cast<std::uint64_t>(size), last_span);
  if (pkg->end.too_short) return OpenResult::kTooShort;
  std::array<std::uint8_t, kTrailerLength> trailer_bytes{};
  if (!pkg->file.Seek(static_cast<std::int64_t>(pkg->end.trailer_offset)) ||
      !pkg->file.ReadExact(trailer_bytes)) {
    return OpenResult::kOpenFailed;
  }
  auto trailer = ParseTrailer(trailer_bytes);
  if (!trailer) return OpenResult::kBadTrailer;
  pkg->trailer = std::move(*trailer);
  return OpenResult::kOk;
}

// Which fault an opened package has, kNone when it opened.
PackageFault OpenFault(OpenResult result) {
  switch (result) {
    case OpenResult::kOk:
      return PackageFault::kNone;
    case OpenResult::kOpenFailed:
      return PackageFault::kCannotOpen;
    case OpenResult::kTooShort:
      return PackageFault::kTooShort;
    case OpenResult::kBadTrailer:
      return PackageFault::kDamagedTrailer;
  }
  return PackageFault::kCannotOpen;
}

// The first verification attempt uses the embedded certificate (only when one of the trusted
// certificates issued it) or, in the plain form, trusted certificate 1; a failed first attempt
// is followed by one with trusted certificate 2. Returns kNone when one attempt succeeded.
PackageFault VerifySignature(VerifyContext* verifier, OpenedPackage& pkg,
                             std::span<const std::uint8_t> signature,
                             const TrustedCertificates& trusted) {
  bool valid = false;
  bool stranger = false;  // the embedded certificate was issued by nobody trusted here
  if (pkg.end.has_tail) {
    if (pkg.end.certificate_length > 0 && pkg.end.certificate_length <= kMaxCertificateLength) {
      std::string cert(static_cast<std::size_t>(pkg.end.certificate_length), '\0');
      const auto offset = pkg.end.trailer_offset + kTrailerLength;
      auto cert_bytes = std::span(reinterpret_cast<std::uint8_t*>(cert.data()), cert.size());
      if (!pkg.file.Seek(static_cast<std::int64_t>(offset)) || !pkg.file.ReadExact(cert_bytes)) {
        stranger = true;  // a certificate that cannot be read vouches for nothing
      } else if (!IsIssuedByTrusted(cert, trusted)) {
        stranger = true;
      } else {
        valid = CertVerifySign_Finall(verifier, signature, cert) > 0;
      }
    }
  } else {
    valid = CertVerifySign_Finall(verifier, signature, trusted.cert1) > 0;
  }
  if (!valid) valid = CertVerifySign_Finall(verifier, signature, trusted.cert2) > 0;
  if (valid) return PackageFault::kNone;
  return stranger ? PackageFault::kUnknownIssuer : PackageFault::kBadSignature;
}

// Decrypts and verifies; writes the plaintext to `output` when given. Keeps the last 32
// plaintext bytes as the check text.
PackageFault ProcessPackage(const fs::path& package, std::string_view test_key,
                            PendingOutput* output, const TrustedCertificates& trusted,
                            OpenedPackage* pkg, std::string* check_text) {
  std::vector<std::uint8_t> sym_key;
  if (!DecodeCipherKey(test_key, &sym_key)) return PackageFault::kBadKey;
  if (PackageFault opened = OpenFault(OpenPackage(package, pkg)); opened != PackageFault::kNone) {
    return opened;
  }
  const std::uint64_t cipher_length = pkg->trailer.cipher_length;
  const std::uint32_t signature_length = pkg->trailer.signature_length;
  // A trailer that declares more bytes than lie before it describes no package that can be
  // read; stop here instead of reading into the trailer or past the end.
  if (signature_length == 0 || signature_length > kMaxSignatureLength ||
      cipher_length + signature_length > pkg->end.trailer_offset) {
    return PackageFault::kIncomplete;
  }
  if (output != nullptr && !output->ok()) return PackageFault::kOutputFailed;
  VerifyHandle verifier = CertVerifySign_Init();
  SymHandle cipher = SymDecrypt_Init(sym_key);
  if (!verifier || !cipher) return PackageFault::kOutputFailed;

  std::vector<std::uint8_t> chunk(kPackageChunk);
  std::vector<std::uint8_t> plain(kPackageChunk + kCipherBlock);
  std::string tail;  // last 32 plaintext bytes
  auto consume = [&](int produced) {
    const auto data =
        std::span<const std::uint8_t>(plain).first(static_cast<std::size_t>(produced));
    if (CertVerifySign_Update(verifier.get(), data) <= 0) return false;
    if (output != nullptr && !output->file().Write(data)) return false;
    // Only the end of a piece can be part of the last 32 bytes.
    const auto end = data.last(std::min(data.size(), kTestKeyCipherChars));
    tail.append(reinterpret_cast<const char*>(end.data()), end.size());
    if (tail.size() > kTestKeyCipherChars) tail.erase(0, tail.size() - kTestKeyCipherChars);
    return true;
  };
  auto consume_failed = [&]() {
    return output != nullptr ? PackageFault::kOutputFailed : PackageFault::kBadSignature;
  };
  if (!pkg->file.Seek(0)) return PackageFault::kCannotOpen;
  for (std::uint64_t left = cipher_length; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    const auto got = pkg->file.ReadSome(std::span(chunk).first(want));
    if (got == 0) return PackageFault::kIncomplete;  // the file shrank under us
    left -= got;
    int produced = 0;
    if (SymDecrypt_Update(cipher.get(), std::span(chunk).first(got), plain, &produced) <= 0) {
      return PackageFault::kWrongKey;
    }
    if (!consume(produced)) return consume_failed();
  }
  int produced = 0;
  // Bad padding at the end is what a wrong key looks like, unless the full key's check text
  // shows in the plaintext already out (the cipher holds back only the last block): then the
  // key is right and the end of the package was changed.
  if (SymDecrypt_Final(cipher.get(), plain, &produced) <= 0) {
    const bool check_text_seen =
        test_key.size() == kTestKeyLength &&
        tail.find(test_key.substr(kTestKeyCipherChars, kCipherBlock)) != std::string::npos;
    return check_text_seen ? PackageFault::kBadSignature : PackageFault::kWrongKey;
  }
  if (!consume(produced)) return consume_failed();

  std::vector<std::uint8_t> signature(signature_length);
  if (!pkg->file.Seek(static_cast<std::int64_t>(cipher_length)) ||
      !pkg->file.ReadExact(signature)) {
    return PackageFault::kIncomplete;
  }
  PackageFault why = VerifySignature(verifier.get(), *pkg, signature, trusted);
  FreeCtx(verifier);
  // The full key carries the check text sealed into the package: a different one means the
  // padding matched by chance and the key is not this package's.
  if (why != PackageFault::kNone && test_key.size() == kTestKeyLength &&
      tail != test_key.substr(kTestKeyCipherChars)) {
    why = PackageFault::kWrongKey;
  }
  if (why != PackageFault::kNone) return why;
  *check_text = std::move(tail);
  return PackageFault::kNone;
}

// The documented codes of DecryptTestPackage and VerifyTestPackage for each fault.
int ReadingCode(PackageFault fault) {
  switch (fault) {
    case PackageFault::kNone:
      return kTestPackageOk;
    case PackageFault::kBadKey:
      return -1;
    case PackageFault::kCannotOpen:
      return -2;
    case PackageFault::kTooShort:
    case PackageFault::kDamagedTrailer:
    case PackageFault::kIncomplete:
    case PackageFault::kOtherTestId:  // not a reading fault; the package is not this one
      return -3;
    case PackageFault::kOutputFailed:
      return -6;
    case PackageFault::kWrongKey:
    case PackageFault::kUnknownIssuer:
    case PackageFault::kBadSignature:
      return kTestPackageBadSignature;
  }
  return kTestPackageBadSignature;
}

// The documented codes of CheckTestPackageId for each fault it can meet.
int IdCheckCode(PackageFault fault) {
  switch (fault) {
    case PackageFault::kNone:
      return kTestPackageIdOk;
    case PackageFault::kCannotOpen:
      return -1;
    case PackageFault::kTooShort:
      return -3;
    case PackageFault::kDamagedTrailer:
      return -4;
    case PackageFault::kOtherTestId:
      return -5;
    default:
      return -1;
  }
}

}  // namespace

int EncryptTestPackage(const fs::path& archive, std::string_view test_key, const fs::path& p12_file,
                       std::string_view p12_password, std::chrono::sys_days opening_date) {
  return EncryptPackage(archive, test_key, p12_file, p12_password, opening_date, false);
}

int EncryptTestPackageWithCert(const fs::path& archive, std::string_view test_key,
                               const fs::path& p12_file, std::string_view p12_password,
                               std::chrono::sys_days opening_date) {
  return EncryptPackage(archive, test_key, p12_file, p12_password, opening_date, true);
}

std::string_view EncryptCodeText(int code) {
  switch (code) {
    case kTestPackageOk:
      return "done";
    case -1:
      return "key not 64 characters";
    case -2:
      return "characters 1-32 of the key are not 16 hex bytes";
    case -3:
      return "PKCS #12 file not decoded (missing file or wrong password)";
    case -4:
      return "private key not loaded";
    case -5:
      return "archive missing or cannot be opened";
    case -6:
      return "output not created, or a library step failed";
  }
  return "unknown code";
}

std::string_view PackageFaultText(PackageFault fault) {
  switch (fault) {
    case PackageFault::kNone:
      return "no fault";
    case PackageFault::kBadKey:
      return "bad key: characters 1-32 are not 16 hex bytes";
    case PackageFault::kCannotOpen:
      return "package cannot be opened";
    case PackageFault::kTooShort:
      return "package too short for a trailer";
    case PackageFault::kDamagedTrailer:
      return "damaged trailer";
    case PackageFault::kIncomplete:
      return "package shorter than its trailer declares";
    case PackageFault::kOutputFailed:
      return "output not created, or decryption did not start";
    case PackageFault::kWrongKey:
      return "wrong key";
    case PackageFault::kUnknownIssuer:
      return "unknown issuer: the embedded certificate is not from a trusted authority";
    case PackageFault::kBadSignature:
      return "bad signature";
    case PackageFault::kOtherTestId:
      return "trailer holds another test id";
  }
  return "unknown fault";
}

std::string_view PackageFaultMessage(PackageFault fault) {
  switch (fault) {
    case PackageFault::kNone:
      return "正确";
    case PackageFault::kBadKey:
      return "密钥格式不对";
    case PackageFault::kCannotOpen:
      return "试题文件打不开";
    case PackageFault::kTooShort:
      return "文件太短，不是试题包";
    case PackageFault::kDamagedTrailer:
      return "试题包尾部已损坏";
    case PackageFault::kIncomplete:
      return "试题包不完整";
    case PackageFault::kOutputFailed:
      return "解密文件无法写出";
    case PackageFault::kWrongKey:
      return "密钥不对";
    case PackageFault::kUnknownIssuer:
      return "证书不是可信机构签发的";
    case PackageFault::kBadSignature:
      return "签名不对，试题包可能已被改动";
    case PackageFault::kOtherTestId:
      return "不是这套试题";
  }
  return "未知原因";
}

int DecryptTestPackage(const fs::path& package, const fs::path& output, std::string_view test_key,
                       std::string* check_text, const TrustedCertificates& trusted,
                       PackageFault* fault) {
  PackageFault ignored = PackageFault::kNone;
  if (fault == nullptr) fault = &ignored;
  *fault = PackageFault::kNone;
  check_text->clear();
  std::vector<std::uint8_t> sym_key;
  if (!DecodeCipherKey(test_key, &sym_key)) {
    *fault = PackageFault::kBadKey;
    return ReadingCode(*fault);
  }
  {
    File probe = File::Open(package, "rb");
    if (!probe) {
      *fault = PackageFault::kCannotOpen;
      return ReadingCode(*fault);
    }
  }
  PendingOutput pending(output);
  OpenedPackage pkg;
  std::string text;
  *fault = ProcessPackage(package, test_key, &pending, trusted, &pkg, &text);
  if (*fault != PackageFault::kNone) return ReadingCode(*fault);
  if (!pending.Commit()) {
    *fault = PackageFault::kOutputFailed;
    return ReadingCode(*fault);
  }
  *check_text = std::move(text);
  return kTestPackageOk;
}

int VerifyTestPackage(const fs::path& package, std::string_view test_key, std::string* test_id,
                      const TrustedCertificates& trusted, PackageFault* fault) {
  PackageFault ignored = PackageFault::kNone;
  if (fault == nullptr) fault = &ignored;
  test_id->clear();
  OpenedPackage pkg;
  std::string check_text;
  *fault = ProcessPackage(package, test_key, nullptr, trusted, &pkg, &check_text);
  if (*fault == PackageFault::kNone) *test_id = pkg.trailer.test_id;
  return ReadingCode(*fault);
}

int CheckTestPackageId(const fs::path& package, std::string_view expected_id, PackageFault* fault) {
  PackageFault ignored = PackageFault::kNone;
  if (fault == nullptr) fault = &ignored;
  OpenedPackage pkg;
  *fault = OpenFault(OpenPackage(package, &pkg));
  if (*fault == PackageFault::kNone && pkg.trailer.test_id != expected_id) {
    *fault = PackageFault::kOtherTestId;
  }
  return IdCheckCode(*fault);
}

std::string NewTestId() {
  std::string id;
  // Without a working random source no package could be told apart from another.
  if (!RandomTestId(&id)) throw std::runtime_error("no random source for a test id");
  return id;
}

}  // namespace lumora
