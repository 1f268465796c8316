#pragma once
// Reads one entry's data: raw bytes from minizip, decrypted and inflated here, so that every
// failure gets its own code (wrong password, damaged data, bad CRC, truncated archive).

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_io.h"
#include "lumora/archive/zip_reader.h"

namespace lumora::archive_internal {

// What the reader keeps of each central directory record.
struct EntryRecord {
  ZipEntry entry;
  unz64_file_pos position{};
  unsigned flag = 0;
  unsigned method = 0;
  uint32_t dos_date = 0;  // date << 16 | time, as stored
};

using EntrySink = std::function<void(const unsigned char* data, size_t size)>;
using BytesDone = std::function<void(uint64_t uncompressed_bytes)>;

class EntryReader {
 public:
  EntryReader();
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Streams the entry's uncompressed bytes into `sink` (which may be empty) and checks them
  // against size and CRC. `password` holds the password's stored bytes. Throws ArchiveError
  // whose message names the archive and the entry.
  void Read(unzFile file, ArchiveSource& source, const EntryRecord& record,
            std::string_view password, const std::string& archive_name, const EntrySink& sink,
            const BytesDone& done) const;

 private:
  mutable z_stream inflate_{};
  mutable std::vector<unsigned char> in_;
  mutable std::vector<unsigned char> out_;
};

// Throws the ArchiveError that fits a failed minizip call, preferring what the source saw
// (bytes missing at the end of the file, an I/O error) over minizip's own code.
[[noreturn]] void ThrowUnzipError(int code, const ArchiveSource& source,
                                  const std::string& context);

}  // namespace lumora::archive_internal
