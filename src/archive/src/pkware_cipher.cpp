#include "pkware_cipher.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <system_error>

// minizip's crypt.h carries the cipher itself; its table type is unsigned long, so the
// table is widened from zlib's once.
#include <minizip/crypt.h>

namespace lumora::archive_internal {
namespace {

const unsigned long* CrcTable() {
  static const auto* table = [] {
    static unsigned long wide[256];
    const z_crc_t* narrow = get_crc_table();
    for (int i = 0; i < 256; ++i) wide[i] = narrow[i];
    return wide;
  }();
  return table;
}

}  // namespace

PkwareCipher::PkwareCipher(std::string_view password_bytes) {
  const unsigned long* table = CrcTable();
  // init_keys stops at a NUL; the password text is fed byte by byte instead.
  init_keys("", keys_, table);
  for (char c : password_bytes) update_keys(keys_, table, static_cast<unsigned char>(c));
}

void PkwareCipher::Encrypt(unsigned char* data, size_t size) {
  const unsigned long* table = CrcTable();
  for (size_t i = 0; i < size; ++i) {
    int t;
    int c = data[i];
    data[i] = static_cast<unsigned char>(zencode(keys_, table, c, t));
  }
}

void PkwareCipher::Decrypt(unsigned char* data, size_t size) {
  const unsigned long* table = CrcTable();
  for (size_t i = 0; i < size; ++i) {
    int c = data[i];
    data[i] = static_cast<unsigned char>(zdecode(keys_, table, c));
  }
}

std::array<unsigned char, kEncryptionHeaderSize> MakeEncryptionHeader(PkwareCipher& cipher,
                                                                      uint32_t crc) {
  std::array<unsigned char, kEncryptionHeaderSize> header{};
  FillRandom(header.data(), kEncryptionHeaderSize - 2);
  header[kEncryptionHeaderSize - 2] = static_cast<unsigned char>((crc >> 16) & 0xff);
  header[kEncryptionHeaderSize - 1] = static_cast<unsigned char>((crc >> 24) & 0xff);
  cipher.Encrypt(header.data(), header.size());
  return header;
}

void FillRandom(unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(data + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace lumora::archive_internal
