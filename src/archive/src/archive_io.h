#pragma once
// The byte stores archives are read from and written to:
// - ArchiveSource: a file or a memory block, read at offsets;
// - ArchiveSink: a new file that minizip writes through a large buffer (its
//   zlib_filefunc64_def hooks; minizip writes each header field separately and seeks back
//   once per entry to fill in sizes and CRC).

#include <minizip/ioapi.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::archive_internal {

class ArchiveSource {
 public:
  // Throws ArchiveError(kOpenFailed) when the file cannot be opened.
  static ArchiveSource OpenFile(const std::filesystem::path& path);
  static ArchiveSource FromMemory(std::string bytes);

  ArchiveSource(ArchiveSource&& other) noexcept;
  ArchiveSource& operator=(ArchiveSource&& other) = delete;
  ArchiveSource(const ArchiveSource&) = delete;
  ~ArchiveSource();

  uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; fewer only at the end of the store. -1 on error.
  // Safe from several threads: reads do not move a shared position.
  int64_t ReadAt(uint64_t offset, void* data, size_t size) const;

 private:
  ArchiveSource() = default;

  int fd_ = -1;
  std::string memory_;
  uint64_t size_ = 0;
};

class ArchiveSink {
 public:
  // Creates the file (which must not exist). Throws ArchiveError(kOpenFailed).
  explicit ArchiveSink(const std::filesystem::path& path);
  ~ArchiveSink();
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;

  // Writes out the buffer and closes the file; throws ArchiveError(kWriteFailed).
  void Finish();
  // errno of the first failed write, 0 when none.
  int error() const { return error_; }

  zlib_filefunc64_def FileFuncs();

 private:
  friend struct SinkHooks;
  bool Flush();
  bool Write(const void* data, size_t size);
  bool Seek(uint64_t position);

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  size_t buffered_ = 0;        // valid bytes in the buffer
  size_t cursor_ = 0;          // where the next write goes, at most buffered_
  int error_ = 0;
};

}  // namespace lumora::archive_internal
