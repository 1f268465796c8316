#include "end_record.h"

#include <algorithm>
#include <vector>

namespace lumora::archive_internal {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kZip64LocatorSize = 20;
// The record sits within its maximal comment of the end of the archive; the extra room
// covers the appended bytes this system knows (at most 96) with a wide margin.
constexpr uint64_t kSearchSpan = kEndRecordSize + 0xffff + 64 * 1024;

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool SignatureAt(const ArchiveSource& source, uint64_t offset, uint32_t signature) {
  unsigned char bytes[4];
  return source.ReadAt(offset, bytes, 4) == 4 && Le32(bytes) == signature;
}

bool PlausibleEndRecord(const ArchiveSource& source, uint64_t offset, const unsigned char* rec) {
  uint16_t comment = Le16(rec + 20);
  if (offset + kEndRecordSize + comment > source.size()) return false;
  uint16_t entries = Le16(rec + 10);
  uint32_t cd_size = Le32(rec + 12);
  uint32_t cd_offset = Le32(rec + 16);
  if (entries == 0xffff || cd_size == 0xffffffff || cd_offset == 0xffffffff) {
    return offset >= kZip64LocatorSize &&
           SignatureAt(source, offset - kZip64LocatorSize, kZip64LocatorSignature);
  }
  if (cd_size > offset) return false;
  uint64_t cd_start = offset - cd_size;
  if (cd_offset > cd_start) return false;
  if (entries == 0) return cd_size == 0;
  return SignatureAt(source, cd_start, kCentralSignature);
}

}  // namespace

std::optional<uint64_t> FindArchiveEnd(const ArchiveSource& source) {
  if (source.size() < kEndRecordSize) return std::nullopt;
  uint64_t span = std::min(source.size(), kSearchSpan);
  uint64_t base = source.size() - span;
  std::vector<unsigned char> tail(static_cast<size_t>(span));
  if (source.ReadAt(base, tail.data(), tail.size()) != static_cast<int64_t>(tail.size())) {
    return std::nullopt;
  }
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    if (tail[i] != 0x50 || Le32(&tail[i]) != kEndSignature) continue;
    uint64_t offset = base + i;
    if (PlausibleEndRecord(source, offset, &tail[i])) {
      return offset + kEndRecordSize + Le16(&tail[i] + 20);
    }
  }
  return std::nullopt;
}

bool StartsLikeArchive(const ArchiveSource& source) {
  return SignatureAt(source, 0, kLocalSignature);
}

}  // namespace lumora::archive_internal
