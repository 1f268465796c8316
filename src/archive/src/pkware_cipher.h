#pragma once
// The traditional PKWARE zip encryption (the scheme every zip tool reads with a password).
// It is weak by today's measure; the exam room's tools expect exactly this scheme.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora::archive_internal {

inline constexpr size_t kEncryptionHeaderSize = 12;

class PkwareCipher {
 public:
  // The password's bytes as stored on the platform (GBK for non-ASCII text).
  explicit PkwareCipher(std::string_view password_bytes);

  void Encrypt(unsigned char* data, size_t size);
  void Decrypt(unsigned char* data, size_t size);

 private:
  unsigned long keys_[3];
};

// The encrypted 12-byte header that starts an encrypted entry: ten random bytes from the
// system's random source, then the two high bytes of the entry's CRC (the last one is the
// check byte readers use to reject a wrong password). Advances the cipher past the header.
std::array<unsigned char, kEncryptionHeaderSize> MakeEncryptionHeader(PkwareCipher& cipher,
                                                                      uint32_t crc);

// Fills the buffer from the kernel's random source; throws std::system_error on failure.
void FillRandom(unsigned char* data, size_t size);

}  // namespace lumora::archive_internal
