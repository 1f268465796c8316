#include "central_directory.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "entry_names.h"
#include "lumora/archive/archive_error.h"
#include "zip_format.h"

namespace lumora::archive_internal {
namespace {

// Read in pieces: a directory of 100,000 entries is a few megabytes.
constexpr size_t kDirectoryChunk = 1 << 20;

// The directory held in memory piece by piece, read forward.
class DirectoryBytes {
 public:
  DirectoryBytes(const ArchiveSource& source, const DirectoryLocation& location,
                 const std::string& archive_name)
      : source_(source),
        next_(location.start),
        end_(location.start + location.size),
        name_(archive_name) {}

  bool AtEnd() const { return offset_ == bytes_.size() && next_ == end_; }

  // The next `size` bytes, or nullptr when the directory ends before them.
  const unsigned char* Take(size_t size) {
    if (bytes_.size() - offset_ < size) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset_));
      offset_ = 0;
      size_t want = static_cast<size_t>(
          std::min<uint64_t>(end_ - next_, std::max(kDirectoryChunk, size - bytes_.size())));
      size_t old = bytes_.size();
      bytes_.resize(old + want);
      int64_t got = source_.ReadAt(next_, bytes_.data() + old, want);
      if (got < 0) throw ArchiveError(ArchiveErrc::kReadFailed, name_ + ": read error");
      bytes_.resize(old + static_cast<size_t>(got));
      next_ += static_cast<uint64_t>(got);
      if (bytes_.size() < size) return nullptr;
    }
    const unsigned char* p = bytes_.data() + offset_;
    offset_ += size;
    return p;
  }

 private:
  const ArchiveSource& source_;
  uint64_t next_;
  uint64_t end_;
  const std::string& name_;
  std::vector<unsigned char> bytes_;
  size_t offset_ = 0;
};

// Replaces the placeholders by the values of the Zip64 extra field. The field holds only the
// values whose ordinary field is the placeholder, in this order.
bool ApplyZip64Extra(const unsigned char* extra, size_t size, uint64_t* uncompressed,
                     uint64_t* compressed, uint64_t* local_offset) {
  while (size >= 4) {
    uint16_t id = Le16(extra);
    size_t length = Le16(extra + 2);
    if (length > size - 4) return false;
    if (id == kZip64ExtraId) {
      const unsigned char* p = extra + 4;
      size_t left = length;
      for (uint64_t* field : {uncompressed, compressed, local_offset}) {
        if (*field != kZip64Placeholder32) continue;
        if (left < 8) return false;
        *field = Le64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    extra += 4 + length;
    size -= 4 + length;
  }
  return true;
}

}  // namespace

std::vector<EntryRecord> ReadCentralDirectory(const ArchiveSource& source,
                                              const DirectoryLocation& location,
                                              const std::string& archive_name) {
  auto damaged = [&](const std::string& what) {
    return ArchiveError(ArchiveErrc::kNotAZip,
                        archive_name + ": damaged central directory (" + what + ")");
  };
  std::vector<EntryRecord> records;
  DirectoryBytes bytes(source, location, archive_name);
  while (!bytes.AtEnd()) {
    const unsigned char* h = bytes.Take(kCentralHeaderSize);
    if (h == nullptr || Le32(h) != kCentralSignature) {
      throw damaged("record " + std::to_string(records.size() + 1) + " is not a directory record");
    }
    EntryRecord record;
    record.flag = Le16(h + 8);
    record.method = Le16(h + 10);
    record.dos_date = uint32_t{Le16(h + 14)} << 16 | Le16(h + 12);
    record.entry.crc = Le32(h + 16);
    uint64_t compressed = Le32(h + 20);
    uint64_t uncompressed = Le32(h + 24);
    size_t name_length = Le16(h + 28);
    size_t extra_length = Le16(h + 30);
    size_t comment_length = Le16(h + 32);
    uint64_t local_offset = Le32(h + 42);
    const unsigned char* name = bytes.Take(name_length);
    if (name == nullptr) throw damaged("a name runs past its end");
    record.stored_name.assign(reinterpret_cast<const char*>(name), name_length);
    const unsigned char* extra = bytes.Take(extra_length);
    if (extra == nullptr) throw damaged("an extra field runs past its end");
    if (!ApplyZip64Extra(extra, extra_length, &uncompressed, &compressed, &local_offset)) {
      throw damaged("entry '" + record.stored_name + "' has a damaged Zip64 extra field");
    }
    if (bytes.Take(comment_length) == nullptr) throw damaged("a comment runs past its end");
    if (local_offset > location.start - location.prefix) {
      throw damaged("entry '" + record.stored_name + "' starts after the directory");
    }
    record.local_header = location.prefix + local_offset;
    const bool utf8_flag = (record.flag & kUtf8NameFlag) != 0;
    const std::optional<std::string> unicode_path =
        utf8_flag ? std::nullopt
                  : UnicodePathFromExtra(
                        std::string_view(reinterpret_cast<const char*>(extra), extra_length),
                        record.stored_name);
    record.entry.name =
        unicode_path ? *unicode_path : DecodeEntryName(record.stored_name, utf8_flag);
    record.entry.compressed_size = compressed;
    record.entry.uncompressed_size = uncompressed;
    record.entry.encrypted = (record.flag & 1) != 0;
    record.entry.is_directory = IsFolderName(record.stored_name);
    records.push_back(std::move(record));
  }
  // Without Zip64 the 16-bit count wraps in big archives (or holds the placeholder).
  const bool count_matches = location.zip64 ? records.size() == location.entries
                                            : location.entries == kZip64Placeholder16 ||
                                                  (records.size() & 0xffff) == location.entries;
  if (!count_matches) {
    throw damaged("it holds " + std::to_string(records.size()) + " records, the end record says " +
                  std::to_string(location.entries));
  }
  return records;
}

uint64_t EntryDataOffset(const ArchiveSource& source, const EntryRecord& record,
                         const std::string& context) {
  unsigned char header[kLocalHeaderSize];
  int64_t got = source.ReadAt(record.local_header, header, sizeof header);
  if (got < 0) throw ArchiveError(ArchiveErrc::kReadFailed, context + ": read error");
  if (got != static_cast<int64_t>(sizeof header)) {
    throw ArchiveError(ArchiveErrc::kTruncated,
                       context + ": the archive ends before the entry (truncated)");
  }
  if (Le32(header) != kLocalSignature) {
    throw ArchiveError(ArchiveErrc::kNotAZip, context +
                                                  ": no local header where the directory "
                                                  "says the entry starts (damaged archive)");
  }
  return record.local_header + kLocalHeaderSize + Le16(header + 26) + Le16(header + 28);
}

}  // namespace lumora::archive_internal
