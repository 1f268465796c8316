#pragma once
// Reads one entry's data: raw bytes from the store, decrypted and inflated here, so that every
// failure gets its own code (wrong password, damaged data, bad CRC, truncated archive).

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_io.h"
#include "central_directory.h"
#include "lumora/archive/zip_reader.h"

namespace lumora::archive_internal {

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
  // The entry's data must end before `data_limit` (where the central directory starts).
  void Read(const ArchiveSource& source, uint64_t data_limit, const EntryRecord& record,
            std::string_view password, const std::string& archive_name, const EntrySink& sink,
            const BytesDone& done) const;

 private:
  mutable z_stream inflate_{};
  mutable std::vector<unsigned char> in_;
  mutable std::vector<unsigned char> out_;
};

}  // namespace lumora::archive_internal
