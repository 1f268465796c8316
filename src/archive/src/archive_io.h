#pragma once
// The byte stores minizip reads and writes through (its zlib_filefunc64_def hooks):
// - ArchiveSource: a file or a memory block, read at offsets; the view minizip sees ends at
//   the archive's own end record, so bytes appended after the archive stay invisible;
// - ArchiveSink: a new file written through a large buffer (minizip writes each header field
//   separately and seeks back once per entry to fill in sizes and CRC).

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
  int64_t ReadAt(uint64_t offset, void* data, size_t size) const;

  // What minizip sees: bytes [0, view_end).
  void SetViewEnd(uint64_t view_end) { view_end_ = view_end; }
  // True when minizip asked for bytes beyond the view (the archive declares more than the
  // file holds), false after a plain I/O error.
  bool short_read() const { return short_read_; }
  bool io_error() const { return io_error_; }
  void ClearErrors() { short_read_ = io_error_ = false; }

  zlib_filefunc64_def FileFuncs();

 private:
  ArchiveSource() = default;
  friend struct SourceHooks;

  int fd_ = -1;
  std::string memory_;
  uint64_t size_ = 0;
  uint64_t view_end_ = 0;
  uint64_t position_ = 0;
  bool short_read_ = false;
  bool io_error_ = false;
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
