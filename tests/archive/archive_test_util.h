#pragma once
// Small file helpers shared by the archive tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "lumora/archive/zip_writer.h"

namespace lumora::testing_util {

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void AppendBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Text that deflates well.
inline std::string TextBytes(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\r\n";
  }
  text.resize(size);
  return text;
}

inline ZipWriteOptions WithPassword(std::string password, int level = 6) {
  ZipWriteOptions options;
  options.password = std::move(password);
  options.level = level;
  return options;
}

inline ZipWriteOptions WithProgress(ArchiveProgress progress) {
  ZipWriteOptions options;
  options.progress = std::move(progress);
  return options;
}

}  // namespace lumora::testing_util
