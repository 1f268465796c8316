#include "lumora/security/file_digest.h"

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "lumora/security/crypto.h"
#include "lumora/security/hex.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestReadBytes = 256U << 10;

std::string DigestHex(DigestHandle& digest, const fs::path& what) {
  std::array<std::uint8_t, kDigestLength> out{};
  int length = 0;
  if (JY_MD_Final(digest.get(), out.data(), &length) < 0) {
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "cannot compute the MD5 of " + what.string());
  }
  std::string hex = BytesToHex(out);
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

}  // namespace

std::string Md5HexOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot read " + file.string());
  }
  DigestHandle digest = JY_MD_Init();
  std::vector<char> buffer(kDigestReadBytes);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    JY_MD_Update(digest.get(), {reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
  }
  if (in.bad()) {
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "cannot read " + file.string());
  }
  return DigestHex(digest, file);
}

std::string Md5HexOf(std::string_view bytes) {
  DigestHandle digest = JY_MD_Init();
  JY_MD_Update(digest.get(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return DigestHex(digest, "a request body");
}

}  // namespace lumora
