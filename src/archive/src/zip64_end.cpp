#include "zip64_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumora/archive/archive_error.h"
#include "zip_format.h"

namespace lumora::archive_internal {
namespace {

constexpr uint16_t kVersionZip64 = 45;

void Put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::vector<unsigned char>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void AddZip64EndWhenNeeded(const std::filesystem::path& path, uint64_t entries,
                           const std::filesystem::path& display_name) {
  if (entries < kZip64Placeholder16) return;
  auto fail = [&](const std::string& what) {
    return ArchiveError(ArchiveErrc::kWriteFailed,
                        "cannot finish archive " + display_name.string() + ": " + what);
  };
  Fd file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  if (file.fd < 0) throw fail(std::strerror(errno));
  off_t size = ::lseek(file.fd, 0, SEEK_END);
  constexpr off_t kTail = static_cast<off_t>(kZip64LocatorSize + kEndRecordSize);
  if (size < kTail) throw fail("no end record");
  unsigned char tail[kTail];
  if (::pread(file.fd, tail, sizeof tail, size - kTail) != kTail) {
    throw fail(std::strerror(errno));
  }
  const unsigned char* end = tail + kZip64LocatorSize;
  if (Le32(end) != kEndSignature || Le16(end + 20) != 0) throw fail("unexpected end record");
  if (Le32(tail) == kZip64LocatorSignature) return;  // minizip wrote the Zip64 end itself
  const uint64_t directory_size = Le32(end + 12);
  const uint64_t directory_offset = Le32(end + 16);
  const uint64_t record_offset = static_cast<uint64_t>(size) - kEndRecordSize;

  std::vector<unsigned char> out;
  Put32(out, kZip64EndSignature);
  Put64(out, kZip64EndRecordSize - 12);  // the record's size without its first 12 bytes
  Put16(out, kVersionZip64);
  Put16(out, kVersionZip64);
  Put32(out, 0);  // this disk
  Put32(out, 0);  // the disk where the directory starts
  Put64(out, entries);
  Put64(out, entries);
  Put64(out, directory_size);
  Put64(out, directory_offset);
  Put32(out, kZip64LocatorSignature);
  Put32(out, 0);
  Put64(out, record_offset);
  Put32(out, 1);  // disks in all
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, kZip64Placeholder16);
  Put16(out, kZip64Placeholder16);
  Put32(out, static_cast<uint32_t>(directory_size));
  Put32(out, static_cast<uint32_t>(directory_offset));
  Put16(out, 0);
  if (::pwrite(file.fd, out.data(), out.size(), static_cast<off_t>(record_offset)) !=
      static_cast<ssize_t>(out.size())) {
    throw fail(std::strerror(errno));
  }
  if (::close(std::exchange(file.fd, -1)) != 0) throw fail(std::strerror(errno));
}

}  // namespace lumora::archive_internal
