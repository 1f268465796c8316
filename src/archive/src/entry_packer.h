#pragma once
// Writes one file as one entry: minizip writes the headers (raw mode), the data is deflated
// and encrypted here so that the encryption header comes from the kernel's random source.

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "entry_names.h"
#include "pkware_cipher.h"
#include "progress_meter.h"

namespace lumora::archive_internal {

class EntryPacker {
 public:
  explicit EntryPacker(int level);
  ~EntryPacker();
  EntryPacker(const EntryPacker&) = delete;
  EntryPacker& operator=(const EntryPacker&) = delete;

  // Adds the open regular file `fd` under `name`. `password` holds the password's bytes
  // (empty: not encrypted); `store` keeps the data as it is (method 0) whatever the level.
  // Throws ArchiveError: kReadFailed when the file fails or changes while it is read,
  // kWriteFailed when the archive cannot be written.
  void Pack(zipFile zip, int fd, const std::filesystem::path& path, const StoredName& name,
            const struct stat& info, std::string_view password, bool store, ProgressMeter& meter);

 private:
  uint32_t CrcOfFile(int fd, const std::filesystem::path& path);
  size_t ReadChunk(int fd, uint64_t offset, const std::filesystem::path& path);
  void Deflate(const unsigned char* data, size_t size, int flush);
  void SetLevel(int level);
  void Emit(unsigned char* data, size_t size);

  int level_;
  z_stream deflate_{};
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  // Per entry:
  zipFile zip_ = nullptr;
  PkwareCipher* cipher_ = nullptr;
};

}  // namespace lumora::archive_internal
