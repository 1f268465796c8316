#pragma once
// Finds a zip archive's central directory from its end: the end-of-central-directory record
// and, when the archive has one, the Zip64 end record and its locator. The archive may be
// followed by extra bytes (check text, answer signature, tail tag) and preceded by others.

#include <cstdint>
#include <optional>

#include "archive_io.h"

namespace lumora::archive_internal {

struct DirectoryLocation {
  uint64_t start = 0;        // file offset of the first central directory record
  uint64_t size = 0;         // bytes of the central directory
  uint64_t entries = 0;      // entries the end record declares
  uint64_t prefix = 0;       // bytes before the archive: stored offsets are relative to it
  uint64_t archive_end = 0;  // just past the end record and its comment
  bool zip64 = false;        // the values came from a Zip64 end record
};

// Of several candidate end records the one nearest the end whose central directory is where
// it claims to be wins, so that a stray "PK\5\6" in appended bytes is not taken for the
// record. Nothing when the store holds no plausible end record.
std::optional<DirectoryLocation> LocateDirectory(const ArchiveSource& source);

// True when the store starts like a zip archive (a local file header).
bool StartsLikeArchive(const ArchiveSource& source);

}  // namespace lumora::archive_internal
