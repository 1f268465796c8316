#include "lumora/security/package_trailer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "lumora/security/crypto.h"

namespace lumora {

namespace {

constexpr std::string_view kMagic1 = "NQME";
constexpr std::string_view kMagic2 = "NCSG";
constexpr std::string_view kCertTag = "CERTIFICATE=";
constexpr std::size_t kDigestOffset = 64;
constexpr std::size_t kTestIdOffset = 20;
constexpr std::size_t kTestIdBytes = 36;
constexpr std::size_t kDateOffset = 56;

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void WriteU32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The certificate length written after the tag: the whole rest of the text must be a decimal
// number (an optional sign allowed); anything else counts as 0.
std::int64_t CertLengthOf(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return 0;
  return value;
}

}  // namespace

PackageEnd LocatePackageEnd(std::uint64_t file_size, std::span<const std::uint8_t> last_bytes) {
  PackageEnd end;
  std::string_view text(reinterpret_cast<const char*>(last_bytes.data()), last_bytes.size());
  text = text.substr(0, text.find('\0'));
  const auto size = static_cast<std::int64_t>(file_size);
  if (text.find(kCertTag) != std::string_view::npos) {
    end.has_tail = true;
    const std::int64_t cert_length =
        text.size() > kCertTag.size() ? CertLengthOf(text.substr(kCertTag.size())) : 0;
    if (cert_length < 1 || cert_length >= size - static_cast<std::int64_t>(kCertTailLength)) {
      end.tail_length = kCertTailLength;
    } else {
      end.certificate_length = static_cast<std::uint64_t>(cert_length);
      end.tail_length = end.certificate_length + kCertTailLength;
    }
  }
  const std::int64_t before_tail = size - static_cast<std::int64_t>(end.tail_length);
  if (before_tail < static_cast<std::int64_t>(kTrailerLength)) {
    end.too_short = true;
  } else {
    end.trailer_offset = static_cast<std::uint64_t>(before_tail) - kTrailerLength;
  }
  return end;
}

std::optional<PackageTrailer> ParseTrailer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kTrailerLength) return std::nullopt;
  std::uint8_t digest[kDigestLength];
  if (JY_md(bytes.first(kDigestOffset), digest) <= 0 ||
      std::memcmp(digest, bytes.data() + kDigestOffset, kDigestLength) != 0) {
    return std::nullopt;
  }
  if (std::memcmp(bytes.data(), kMagic1.data(), 4) != 0 ||
      std::memcmp(bytes.data() + 4, kMagic2.data(), 4) != 0) {
    return std::nullopt;
  }
  PackageTrailer trailer;
  trailer.cipher_length = ReadU32(bytes, 8);
  trailer.cipher_length2 = ReadU32(bytes, 12);
  trailer.signature_length = ReadU32(bytes, 16);
  std::string_view id(reinterpret_cast<const char*>(bytes.data() + kTestIdOffset), kTestIdBytes);
  trailer.test_id = std::string(id.substr(0, id.find('\0')));
  std::memcpy(&trailer.opening_date, bytes.data() + kDateOffset, sizeof(double));
  std::memcpy(trailer.digest.data(), bytes.data() + kDigestOffset, kDigestLength);
  return trailer;
}

std::array<std::uint8_t, kTrailerLength> BuildTrailer(std::uint32_t cipher_length,
                                                      std::uint32_t signature_length,
                                                      const std::string& test_id,
                                                      double opening_date) {
  static_assert(sizeof(double) == 8 && std::endian::native == std::endian::little,
                "the trailer stores a little-endian IEEE double");
  std::array<std::uint8_t, kTrailerLength> out{};
  std::memcpy(out.data(), kMagic1.data(), 4);
  std::memcpy(out.data() + 4, kMagic2.data(), 4);
  WriteU32(out.data() + 8, cipher_length);
  WriteU32(out.data() + 12, cipher_length);
  WriteU32(out.data() + 16, signature_length);
  std::memcpy(out.data() + kTestIdOffset, test_id.data(), std::min(test_id.size(), kTestIdBytes));
  std::memcpy(out.data() + kDateOffset, &opening_date, sizeof(double));
  JY_md(std::span<const std::uint8_t>(out).first(kDigestOffset), out.data() + kDigestOffset);
  return out;
}

std::array<std::uint8_t, kCertTailLength> BuildCertTail(std::uint64_t certificate_length) {
  std::array<std::uint8_t, kCertTailLength> out{};
  const std::string text = std::string(kCertTag) + std::to_string(certificate_length);
  std::memcpy(out.data(), text.data(), std::min(text.size(), kCertTailLength - 1));
  return out;
}

}  // namespace lumora
