#pragma once
// Parsing and building the end of a test package: the 80-byte trailer and the optional
// "CERTIFICATE=" tail. Pure functions over bytes, shared by the package code and its tests.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumora {

inline constexpr std::size_t kTrailerLength = 80;
inline constexpr std::size_t kCertTailLength = 100;

struct PackageTrailer {
  std::uint32_t cipher_length = 0;     // N
  std::uint32_t cipher_length2 = 0;    // N again; not used by readers
  std::uint32_t signature_length = 0;  // S
  std::string test_id;                 // 36 ASCII characters as stored
  double opening_date = 0;             // days since 30 December 1899
  std::array<std::uint8_t, 16> digest{};
};

// Where the trailer is, found from the file size and the file's last bytes.
struct PackageEnd {
  bool has_tail = false;                 // "CERTIFICATE=" found
  std::uint64_t tail_length = 0;         // 0, 100, or C + 100
  std::uint64_t certificate_length = 0;  // C, 0 when the tail carries no certificate
  std::uint64_t trailer_offset = 0;      // valid only when too_short is false
  bool too_short = false;
};

// `last_bytes` are the last min(100, file_size) bytes of the file.
PackageEnd LocatePackageEnd(std::uint64_t file_size, std::span<const std::uint8_t> last_bytes);

// The trailer when `bytes` (80) begins with "NQME" "NCSG" and its digest matches bytes 0-63.
std::optional<PackageTrailer> ParseTrailer(std::span<const std::uint8_t> bytes);

// The 80 bytes of a trailer; the digest field is computed here.
std::array<std::uint8_t, kTrailerLength> BuildTrailer(std::uint32_t cipher_length,
                                                      std::uint32_t signature_length,
                                                      const std::string& test_id,
                                                      double opening_date);

// The 100-byte tail for a certificate of `certificate_length` bytes.
std::array<std::uint8_t, kCertTailLength> BuildCertTail(std::uint64_t certificate_length);

}  // namespace lumora
