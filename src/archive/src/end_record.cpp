#include "end_record.h"

#include <algorithm>
#include <vector>

#include "zip_format.h"

namespace lumora::archive_internal {
namespace {

// The record sits within its maximal comment of the end of the archive; the extra room
// covers the appended bytes this system knows (at most 96) with a wide margin.
constexpr uint64_t kSearchSpan = kEndRecordSize + 0xffff + 64 * 1024;

bool SignatureAt(const ArchiveSource& source, uint64_t offset, uint32_t signature) {
  unsigned char bytes[4];
  return source.ReadAt(offset, bytes, 4) == 4 && Le32(bytes) == signature;
}

// Checks that a directory of `size` bytes ends at `directory_end` and that the stored offset
// fits; fills the start and the prefix.
bool PlaceDirectory(const ArchiveSource& source, uint64_t directory_end, uint64_t size,
                    uint64_t stored_offset, uint64_t entries, DirectoryLocation* location) {
  if (size > directory_end) return false;
  uint64_t start = directory_end - size;
  if (stored_offset > start) return false;
  if (entries == 0 && size != 0) return false;
  if (entries != 0 && !SignatureAt(source, start, kCentralSignature)) return false;
  location->start = start;
  location->size = size;
  location->entries = entries;
  location->prefix = start - stored_offset;
  return true;
}

// The Zip64 end record named by the locator just before the end record at `offset`.
bool PlaceZip64Directory(const ArchiveSource& source, uint64_t offset,
                         DirectoryLocation* location) {
  if (offset < kZip64LocatorSize + kZip64EndRecordSize) return false;
  unsigned char locator[kZip64LocatorSize];
  uint64_t locator_at = offset - kZip64LocatorSize;
  if (source.ReadAt(locator_at, locator, sizeof locator) != static_cast<int64_t>(sizeof locator) ||
      Le32(locator) != kZip64LocatorSignature) {
    return false;
  }
  // The record normally ends where the locator starts; with bytes before the archive the
  // stored offset is off by their number, so the record is looked for in both places.
  uint64_t stored = Le64(locator + 8);
  for (uint64_t record_at : {stored, locator_at - kZip64EndRecordSize}) {
    if (record_at > locator_at - kZip64EndRecordSize) continue;
    unsigned char record[kZip64EndRecordSize];
    if (source.ReadAt(record_at, record, sizeof record) != static_cast<int64_t>(sizeof record) ||
        Le32(record) != kZip64EndSignature) {
      continue;
    }
    if (PlaceDirectory(source, record_at, Le64(record + 40), Le64(record + 48), Le64(record + 32),
                       location)) {
      location->zip64 = true;
      return true;
    }
  }
  return false;
}

bool PlausibleEndRecord(const ArchiveSource& source, uint64_t offset, const unsigned char* rec,
                        DirectoryLocation* location) {
  uint16_t comment = Le16(rec + 20);
  if (offset + kEndRecordSize + comment > source.size()) return false;
  location->archive_end = offset + kEndRecordSize + comment;
  // Writers add the Zip64 records whenever they like (Info-ZIP does when it streams), not
  // only when a 16- or 32-bit field overflows; a locator in front of the record says so.
  if (PlaceZip64Directory(source, offset, location)) return true;
  // Placeholder values without a Zip64 record are taken as they stand (65,535 entries).
  return PlaceDirectory(source, offset, Le32(rec + 12), Le32(rec + 16), Le16(rec + 10), location);
}

}  // namespace

std::optional<DirectoryLocation> LocateDirectory(const ArchiveSource& source) {
  if (source.size() < kEndRecordSize) return std::nullopt;
  uint64_t span = std::min(source.size(), kSearchSpan);
  uint64_t base = source.size() - span;
  std::vector<unsigned char> tail(static_cast<size_t>(span));
  if (source.ReadAt(base, tail.data(), tail.size()) != static_cast<int64_t>(tail.size())) {
    return std::nullopt;
  }
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    if (tail[i] != 0x50 || Le32(&tail[i]) != kEndSignature) continue;
    DirectoryLocation location;
    if (PlausibleEndRecord(source, base + i, &tail[i], &location)) return location;
  }
  return std::nullopt;
}

bool StartsLikeArchive(const ArchiveSource& source) {
  return SignatureAt(source, 0, kLocalSignature);
}

}  // namespace lumora::archive_internal
