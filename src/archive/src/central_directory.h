#pragma once
// Reads the central directory and the local headers ourselves, Zip64 included: minizip 1.1
// compares the Zip64 placeholders against (unsigned long)-1, which never matches on 64-bit
// Linux, so it reads sizes and offsets held in Zip64 extra fields as 0xffffffff.

#include <cstdint>
#include <string>
#include <vector>

#include "archive_io.h"
#include "end_record.h"
#include "lumora/archive/zip_reader.h"

namespace lumora::archive_internal {

// What the reader keeps of each central directory record.
struct EntryRecord {
  ZipEntry entry;
  std::string stored_name;    // the name's bytes as stored
  uint64_t local_header = 0;  // file offset of the local header (prefix included)
  unsigned flag = 0;
  unsigned method = 0;
  uint32_t dos_date = 0;  // date << 16 | time, as stored
};

// Every record of the directory. Throws ArchiveError (kNotAZip for a damaged directory,
// kReadFailed) naming `archive_name`.
std::vector<EntryRecord> ReadCentralDirectory(const ArchiveSource& source,
                                              const DirectoryLocation& location,
                                              const std::string& archive_name);

// File offset of the entry's data, after its local header. Throws ArchiveError naming
// `context` (kTruncated when the header lies beyond the file, kNotAZip when it is not one).
uint64_t EntryDataOffset(const ArchiveSource& source, const EntryRecord& record,
                         const std::string& context);

}  // namespace lumora::archive_internal
