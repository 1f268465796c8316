#pragma once
// Files and keys shared by the package tests.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace lumora::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// A key as the key tool makes them: upper-case hex of d2 and of MD5(d2).
inline constexpr char kKey[] = "DF60CD1B8A77DF49F1CA8F8E09279EC7A151E97893AA3C09E66A1516AB0788B5";
inline constexpr char kOtherKey[] =
    "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0123456789ABCDEF";

}  // namespace lumora::testing
