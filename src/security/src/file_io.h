#pragma once
// A small owned C stream with 64-bit offsets, for streaming packages chunk by chunk.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace lumora {

class File {
 public:
  File() = default;
  // Mode as for fopen ("rb", "wb", "r+b", "ab").
  static File Open(const std::filesystem::path& path, const char* mode);

  explicit operator bool() const { return file_ != nullptr; }
  // Size in bytes, -1 on failure. Keeps the position.
  std::int64_t Size();
  bool Seek(std::int64_t offset);
  bool SeekEnd();
  // Reads up to out.size() bytes; returns how many (fewer only at the end or on error).
  std::size_t ReadSome(std::span<std::uint8_t> out);
  // True when exactly out.size() bytes were read.
  bool ReadExact(std::span<std::uint8_t> out) { return ReadSome(out) == out.size(); }
  bool Write(std::span<const std::uint8_t> data);
  // True after a failed read or write.
  bool HasError() const { return file_ && std::ferror(file_.get()) != 0; }
  // Flushes and closes; false when anything written did not reach the file.
  bool Close();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace lumora
