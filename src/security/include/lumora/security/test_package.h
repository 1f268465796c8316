#pragma once
// Test packages: a test archive encrypted under its per-test key and signed by the exam
// authority, followed by an 80-byte trailer and, in the form with certificate, the signer's
// certificate and a 100-byte "CERTIFICATE=" tail.
//
//   [ciphertext N][signature S][trailer 80][certificate C][tail 100]   (last two optional)
//
// Test key: 64 hex characters; 1-32 are the 16-byte cipher key, 33-64 the check text that
// is sealed into the package and returned on decryption. Readers need only the first 32.
//
// Packages are streamed in chunks of at most 4096 bytes; no archive or plaintext is held in
// memory whole.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumora/security/trust.h"

namespace lumora {

inline constexpr int kTestPackageOk = 100;
inline constexpr int kTestPackageIdOk = 36;
inline constexpr int kTestPackageBadSignature = -100;
inline constexpr std::size_t kTestKeyLength = 64;
inline constexpr std::size_t kTestKeyCipherChars = 32;
inline constexpr std::size_t kTestIdLength = 36;
// A package is read, ciphered and written in pieces this large: few calls into OpenSSL and the
// system per megabyte (smaller pieces cost a tenth of the time in calls alone).
inline constexpr std::size_t kPackageChunk = 1U << 20;

// Replaces the archive at `archive` by its test package. `test_key` must be 64 characters.
// The PKCS #12 file holds the signing key and its certificate. `opening_date` is stored in the
// trailer for information. Codes:
//   100 done; -1 key not 64 characters; -2 characters 1-32 are not 16 hex bytes;
//   -3 PKCS #12 file not decoded; -4 private key not loaded; -5 archive missing or not
//   readable; -6 output not created or a library step failed (the archive is left as it was).
int EncryptTestPackage(const std::filesystem::path& archive, std::string_view test_key,
                       const std::filesystem::path& p12_file, std::string_view p12_password,
                       std::chrono::sys_days opening_date);
// The cause behind a code of EncryptTestPackage in a few English words, for tools and logs.
std::string_view EncryptCodeText(int code);

// As EncryptTestPackage, in the form that carries the signer's certificate.
int EncryptTestPackageWithCert(const std::filesystem::path& archive, std::string_view test_key,
                               const std::filesystem::path& p12_file, std::string_view p12_password,
                               std::chrono::sys_days opening_date);

// Why a package was refused. The integer codes stay as documented for each call; the fault
// names the cause behind a code that covers several (-3, -100).
enum class PackageFault {
  kNone,
  kBadKey,          // characters 1-32 of the key are not 16 hex bytes (-1)
  kCannotOpen,      // the package cannot be opened or read
  kTooShort,        // too short to hold a trailer
  kDamagedTrailer,  // the trailer's marks or digest are wrong
  kIncomplete,      // the trailer declares more bytes than the package holds
  kOutputFailed,    // the output file cannot be written, or the library did not start (-6)
  kWrongKey,        // the key does not decrypt the package
  kUnknownIssuer,   // the embedded certificate comes from an authority not trusted here
  kBadSignature,    // the signature does not match the content
  kOtherTestId,     // the trailer holds another test id
};

// The cause in a few English words, e.g. "unknown issuer", for tools and logs.
std::string_view PackageFaultText(PackageFault fault);
// The same text under the name every library's codes share (lumora/common/result.h).
inline std::string_view ErrcText(PackageFault fault) { return PackageFaultText(fault); }
// The cause in Chinese, for the messages of the windows, e.g. "密钥不对".
std::string_view PackageFaultMessage(PackageFault fault);

// Decrypts `package` into `output` (the archive followed by the 32 check characters) and
// verifies the signature against the embedded certificate (accepted only when issued by one of
// `trusted`) or the trusted certificates themselves. On 100, `check_text` receives the check
// text. Codes: -1 key characters 1-32 are not 16 hex bytes; -2 package not readable;
// -3 package too short, trailer invalid, or the trailer declares more bytes than the package
// holds; -6 output not created or decryption did not start; -100 signature not valid (or the
// ciphertext is damaged). On any failure no output file remains.
// Only issuer and signature are checked, never a certificate's validity dates: exam machines on
// a closed network often have wrong clocks. `fault`, when given, receives the cause.
int DecryptTestPackage(const std::filesystem::path& package, const std::filesystem::path& output,
                       std::string_view test_key, std::string* check_text,
                       const TrustedCertificates& trusted = BuiltInCertificates(),
                       PackageFault* fault = nullptr);

// Steps of DecryptTestPackage without writing anything; on 100 `test_id` receives the test id.
int VerifyTestPackage(const std::filesystem::path& package, std::string_view test_key,
                      std::string* test_id,
                      const TrustedCertificates& trusted = BuiltInCertificates(),
                      PackageFault* fault = nullptr);

// 36 when the package trailer holds `expected_id` (case-sensitive); -1 package not readable;
// -3 too short for a trailer; -4 trailer invalid; -5 another test id.
int CheckTestPackageId(const std::filesystem::path& package, std::string_view expected_id,
                       PackageFault* fault = nullptr);

// A fresh random GUID text: 36 characters, upper-case hex, hyphens after digits 8, 12, 16, 20.
std::string NewTestId();

}  // namespace lumora
