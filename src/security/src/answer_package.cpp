#include "lumora/security/answer_package.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "day_count.h"
#include "file_io.h"
#include "gbk_field.h"
#include "lumora/security/crypto.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdDigits = 8;
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kSignerOffset = 8;
constexpr std::size_t kSignerBytes = 20;
constexpr std::size_t kTestIdOffset = 28;
constexpr std::size_t kTestIdBytes = 36;
constexpr std::size_t kDigestOffset = 64;
// End-of-central-directory record of a zip archive: fixed part and its signature.
constexpr std::size_t kEndRecordLength = 22;
constexpr std::uint8_t kEndRecordMagic[4] = {'P', 'K', 5, 6};
constexpr std::size_t kMaxZipComment = 65535;

int DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

std::string TextUpToNul(const std::uint8_t* bytes, std::size_t length) {
  std::string_view text(reinterpret_cast<const char*>(bytes), length);
  return std::string(text.substr(0, text.find('\0')));
}

// Feeds bytes [0, length) of `file` to the digest in chunks.
bool DigestFileRange(File& file, std::uint64_t length, DigestContext* digest) {
  if (!file.Seek(0)) return false;
  std::array<std::uint8_t, kChunk> chunk;
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
    if (!file.ReadExact(std::span(chunk).first(want))) return false;
    if (JY_MD_Update(digest, std::span<const std::uint8_t>(chunk).first(want)) <= 0) {
      return false;
    }
    length -= want;
  }
  return true;
}

}  // namespace

PackageId NewPackageId() {
  PackageId result;
  while (result.id.size() < kIdDigits) {
    std::uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      throw std::runtime_error("no random source for a package id");
    }
    for (std::uint8_t b : bytes) {
      // 250 is the largest multiple of 10 below 256: dropping 250-255 keeps digits uniform.
      if (b < 250 && result.id.size() < kIdDigits)
        result.id.push_back(static_cast<char>('0' + b % 10));
    }
  }
  result.password = ZipPasswordOf(result.id);
  return result;
}

std::string ZipPasswordOf(std::string_view id) {
  int sum = 0;
  for (char c : id) sum += DigitValue(c);
  if (sum == 0) sum = 1;
  std::string password;
  password.reserve(id.size() + 1);
  for (char c : id) {
    const std::string value = std::to_string(DigitValue(c) * sum);
    password.push_back(value.back());
  }
  password.push_back(static_cast<char>('A' + std::min(sum, 26) - 1));
  return password;
}

std::string AppendIdTail(const fs::path& package, std::string_view id, std::string_view version) {
  std::string text(id);
  if (!version.empty()) {
    text += '-';
    text += version;
  }
  text.resize(kIdTailLength, ' ');
  File file = File::Open(package, "ab");
  if (!file || !file.Write(AsBytes(text)) || !file.Close()) return {};
  return "ok";
}

PackageId ReadIdTail(const fs::path& package) {
  File file = File::Open(package, "rb");
  const std::int64_t size = file.Size();
  std::array<std::uint8_t, kIdTailLength> tail{};
  if (size < static_cast<std::int64_t>(kIdTailLength) ||
      !file.Seek(size - static_cast<std::int64_t>(kIdTailLength)) || !file.ReadExact(tail)) {
    return {};
  }
  std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  text = text.substr(0, text.find('-'));
  PackageId result;
  result.id = std::string(text);
  result.password = ZipPasswordOf(result.id);
  return result;
}

int SignAnswerPackage(const fs::path& package, std::string_view key_text,
                      std::string_view signer_name, std::string_view test_id) {
  File file = File::Open(package, "r+b");
  if (!file) return -1;
  const std::int64_t size = file.Size();
  if (size < 0) return -1;
  DigestHandle digest = JY_MD_Init(kDigestMd5);
  if (!digest) return 2;
  if (!DigestFileRange(file, static_cast<std::uint64_t>(size), digest.get())) return -1;

  std::array<std::uint8_t, kAnswerSignatureLength> signature{};
  const double now = LocalNowDayCount();
  std::memcpy(signature.data(), &now, sizeof now);
  // Both fields are GBK, cut at a whole character: a half character would show as garbage
  // on the receiving side's Windows tools.
  const std::string signer = GbkField(signer_name, kSignerBytes);
  const std::string id = GbkField(test_id, kTestIdBytes);
  std::memcpy(signature.data() + kSignerOffset, signer.data(), signer.size());
  std::memcpy(signature.data() + kTestIdOffset, id.data(), id.size());
  int digest_length = 0;
  if (JY_MD_Update(digest.get(), std::span<const std::uint8_t>(signature).first(kDigestOffset)) <=
          0 ||
      JY_MD_Update(digest.get(), AsBytes(key_text)) <= 0 ||
      JY_MD_Final(digest.get(), signature.data() + kDigestOffset, &digest_length) <= 0 ||
      digest_length != kDigestLength) {
    return -3;
  }
  const bool written = file.SeekEnd() && file.Write(signature) && file.Close();
  if (!written) {
    // A signature that did not land whole must not stay as a damaged end of the archive.
    std::error_code ec;
    file = File();
    fs::resize_file(package, static_cast<std::uintmax_t>(size), ec);
    return -1;
  }
  return kAnswerSignOk;
}

std::optional<AnswerSignature> ReadAnswerSignature(const fs::path& package) {
  File file = File::Open(package, "rb");
  const std::int64_t size = file.Size();
  const std::size_t after_max = kAnswerSignatureLength + kIdTailLength;
  if (size < static_cast<std::int64_t>(kEndRecordLength + kAnswerSignatureLength)) {
    return std::nullopt;
  }
  const auto window = static_cast<std::size_t>(std::min<std::int64_t>(
      size, static_cast<std::int64_t>(kEndRecordLength + kMaxZipComment + after_max)));
  std::vector<std::uint8_t> end(window);
  if (!file.Seek(size - static_cast<std::int64_t>(window)) || !file.ReadExact(end)) {
    return std::nullopt;
  }
  // The archive ends after its end record and comment; exactly 80 or 96 bytes may follow.
  for (std::size_t at = window - kEndRecordLength + 1; at-- > 0;) {
    if (std::memcmp(end.data() + at, kEndRecordMagic, 4) != 0) continue;
    const std::size_t comment = end[at + 20] | static_cast<std::size_t>(end[at + 21]) << 8;
    const std::size_t record_end = at + kEndRecordLength + comment;
    if (record_end > window) continue;
    const std::size_t after = window - record_end;
    if (after != kAnswerSignatureLength && after != after_max) continue;
    AnswerSignature sig;
    sig.archive_length = static_cast<std::uint64_t>(size) - after;
    sig.has_id_tail = after == after_max;
    std::memcpy(sig.raw.data(), end.data() + record_end, kAnswerSignatureLength);
    std::memcpy(&sig.signing_time, sig.raw.data(), sizeof(double));
    sig.signer_name = GbkFieldText(TextUpToNul(sig.raw.data() + kSignerOffset, kSignerBytes));
    sig.test_id = GbkFieldText(TextUpToNul(sig.raw.data() + kTestIdOffset, kTestIdBytes));
    std::memcpy(sig.digest.data(), sig.raw.data() + kDigestOffset, kDigestLength);
    if (sig.has_id_tail) {
      sig.id_tail.assign(reinterpret_cast<const char*>(end.data() + window - kIdTailLength),
                         kIdTailLength);
    }
    return sig;
  }
  return std::nullopt;
}

bool AnswerDigestMatches(const fs::path& package, const AnswerSignature& signature,
                         std::string_view key_text) {
  File file = File::Open(package, "rb");
  DigestHandle digest = JY_MD_Init(kDigestMd5);
  if (!file || !digest || !DigestFileRange(file, signature.archive_length, digest.get())) {
    return false;
  }
  std::array<std::uint8_t, kDigestLength> computed{};
  int length = 0;
  if (JY_MD_Update(digest.get(),
                   std::span<const std::uint8_t>(signature.raw).first(kDigestOffset)) <= 0 ||
      JY_MD_Update(digest.get(), AsBytes(key_text)) <= 0 ||
      JY_MD_Final(digest.get(), computed.data(), &length) <= 0) {
    return false;
  }
  return computed == signature.digest;
}

}  // namespace lumora
