#pragma once
// Answer packages: a zip archive of a candidate's (or a sitting's) answers, followed by an
// 80-byte answer signature and, when answers are password-protected, a 16-byte tail tag
// holding the package id from which the zip password is derived again.
//
//   [zip archive A][answer signature 80][tail tag 16]   (tail tag only with a password)
//
// Answer signature: signing time (double, days since 30 December 1899, local time), signer
// name (20 bytes, NUL-padded), test id (36 bytes, NUL-padded), and the MD5 digest of the whole
// archive, then signature bytes 0-63, then the key text (which is not stored).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::size_t kAnswerSignatureLength = 80;
inline constexpr std::size_t kIdTailLength = 16;
inline constexpr int kAnswerSignOk = 16;

struct PackageId {
  std::string id;        // 8 decimal digits
  std::string password;  // ZipPasswordOf(id): 8 digits and a capital letter
};

// A new id, each digit drawn uniformly from the system's random source.
PackageId NewPackageId();

// The 9-character zip password of a package id. A pure function.
std::string ZipPasswordOf(std::string_view id);

// Appends the tail tag: id, "-" and `version` (when not empty), padded with spaces to 16
// characters or cut to 16. Returns "ok", or an empty text when the file cannot be appended to.
std::string AppendIdTail(const std::filesystem::path& package, std::string_view id,
                         std::string_view version);

// The package id from the tail tag and its password; both empty when the file cannot be read
// or is shorter than 16 bytes.
PackageId ReadIdTail(const std::filesystem::path& package);

// Appends the answer signature. The signer name and test id are UTF-8 text, stored as GBK and
// cut at a whole character to 20 and 36 bytes. Returns 16 on success, -1 when the file cannot be
// opened for reading and writing, 2 when the digest cannot start and -3 when it cannot finish (the
// file is unchanged in both cases).
int SignAnswerPackage(const std::filesystem::path& package, std::string_view key_text,
                      std::string_view signer_name, std::string_view test_id);

// The fields of an answer signature, as read back by the receiving side.
struct AnswerSignature {
  double signing_time = 0;  // days since 30 December 1899, local time
  std::string signer_name;  // UTF-8 (stored as GBK), NUL padding removed
  std::string test_id;      // UTF-8 (stored as GBK), NUL padding removed
  std::array<std::uint8_t, 16> digest{};
  std::array<std::uint8_t, kAnswerSignatureLength> raw{};  // the 80 bytes as stored
  std::uint64_t archive_length = 0;  // A: the bytes the digest covers before the signature
  bool has_id_tail = false;
  std::string id_tail;  // the 16 tail bytes as text, when present
};

// Finds the answer signature of `package` from the end of its zip archive (the end-of-central-
// directory record) and reads it. Empty when the file holds no zip archive followed by 80 or
// 96 bytes.
std::optional<AnswerSignature> ReadAnswerSignature(const std::filesystem::path& package);

// Recomputes the digest of an answer package with `key_text`: true when it matches the stored
// one. No program of the exam room needs this; the receiving side does.
bool AnswerDigestMatches(const std::filesystem::path& package, const AnswerSignature& signature,
                         std::string_view key_text);

}  // namespace lumora
