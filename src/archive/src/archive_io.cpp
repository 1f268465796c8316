#include "archive_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "lumora/archive/archive_error.h"

namespace lumora::archive_internal {
namespace {

// Large enough that the file system sees few, big writes.
constexpr size_t kSinkBufferSize = size_t{1} << 20;

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

// ---- ArchiveSource -------------------------------------------------------------------------

ArchiveSource ArchiveSource::OpenFile(const std::filesystem::path& path) {
  ArchiveSource source;
  source.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd_ < 0) {
    throw ArchiveError(ArchiveErrc::kOpenFailed,
                       "cannot open archive " + path.string() + ": " + ErrnoText(errno));
  }
  off_t end = ::lseek(source.fd_, 0, SEEK_END);
  if (end < 0) {
    throw ArchiveError(ArchiveErrc::kOpenFailed,
                       "cannot read archive " + path.string() + ": " + ErrnoText(errno));
  }
  source.size_ = static_cast<uint64_t>(end);
  return source;
}

ArchiveSource ArchiveSource::FromMemory(std::string bytes) {
  ArchiveSource source;
  source.memory_ = std::move(bytes);
  source.size_ = source.memory_.size();
  return source;
}

ArchiveSource::ArchiveSource(ArchiveSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(std::move(other.memory_)), size_(other.size_) {}

ArchiveSource::~ArchiveSource() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t ArchiveSource::ReadAt(uint64_t offset, void* data, size_t size) const {
  if (offset >= size_) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  if (fd_ < 0) {
    std::memcpy(data, memory_.data() + offset, size);
    return static_cast<int64_t>(size);
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// ---- ArchiveSink ---------------------------------------------------------------------------

ArchiveSink::ArchiveSink(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw ArchiveError(ArchiveErrc::kOpenFailed,
                       "cannot create archive " + path.string() + ": " + ErrnoText(errno));
  }
  buffer_.resize(kSinkBufferSize);
}

ArchiveSink::~ArchiveSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveSink::Flush() {
  size_t done = 0;
  while (done < buffered_) {
    ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffered_ - done,
                         static_cast<off_t>(buffer_start_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error_ == 0) error_ = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer_start_ += cursor_;
  buffered_ = 0;
  cursor_ = 0;
  return true;
}

bool ArchiveSink::Write(const void* data, size_t size) {
  if (error_ != 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (cursor_ == buffer_.size() && !Flush()) return false;
    size_t take = std::min(size, buffer_.size() - cursor_);
    std::memcpy(buffer_.data() + cursor_, bytes, take);
    cursor_ += take;
    buffered_ = std::max(buffered_, cursor_);
    bytes += take;
    size -= take;
  }
  return true;
}

bool ArchiveSink::Seek(uint64_t position) {
  // minizip seeks back once per entry to fill in its local header; when that header is still
  // in the buffer it is patched there.
  if (position >= buffer_start_ && position <= buffer_start_ + buffered_) {
    cursor_ = static_cast<size_t>(position - buffer_start_);
    return true;
  }
  if (!Flush()) return false;
  buffer_start_ = position;
  return true;
}

void ArchiveSink::Finish() {
  bool flushed = Flush();
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && error_ == 0) error_ = errno;
  if (!flushed || error_ != 0) {
    throw ArchiveError(ArchiveErrc::kWriteFailed,
                       "cannot write archive " + path_.string() + ": " + ErrnoText(error_));
  }
}

struct SinkHooks {
  static voidpf Open(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
    return opaque;
  }
  static uLong Read(voidpf, voidpf, void*, uLong) { return 0; }
  static uLong Write(voidpf, voidpf stream, const void* buf, uLong size) {
    return static_cast<ArchiveSink*>(stream)->Write(buf, size) ? size : 0;
  }
  static ZPOS64_T Tell(voidpf, voidpf stream) {
    auto* sink = static_cast<ArchiveSink*>(stream);
    return sink->buffer_start_ + sink->cursor_;
  }
  static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* sink = static_cast<ArchiveSink*>(stream);
    uint64_t here = sink->buffer_start_ + sink->cursor_;
    uint64_t target = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        target = offset;
        break;
      case ZLIB_FILEFUNC_SEEK_CUR:
        target = here + offset;
        break;
      case ZLIB_FILEFUNC_SEEK_END:
        // minizip seeks to the end only to learn the size of a file it appends to.
        if (!sink->Flush()) return -1;
        {
          off_t end = ::lseek(sink->fd_, 0, SEEK_END);
          if (end < 0) return -1;
          target = static_cast<uint64_t>(end) + offset;
        }
        break;
      default:
        return -1;
    }
    return sink->Seek(target) ? 0 : -1;
  }
  static int Close(voidpf, voidpf) { return 0; }
  static int Error(voidpf, voidpf stream) {
    return static_cast<ArchiveSink*>(stream)->error_ != 0 ? 1 : 0;
  }
};

zlib_filefunc64_def ArchiveSink::FileFuncs() {
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = &SinkHooks::Open;
  funcs.zread_file = &SinkHooks::Read;
  funcs.zwrite_file = &SinkHooks::Write;
  funcs.ztell64_file = &SinkHooks::Tell;
  funcs.zseek64_file = &SinkHooks::Seek;
  funcs.zclose_file = &SinkHooks::Close;
  funcs.zerror_file = &SinkHooks::Error;
  funcs.opaque = this;
  return funcs;
}

}  // namespace lumora::archive_internal
