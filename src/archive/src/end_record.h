#pragma once
// Finds where a zip archive ends inside a file that may carry extra bytes after it.

#include <cstdint>
#include <optional>

#include "archive_io.h"

namespace lumora::archive_internal {

// Offset just past the archive's end-of-central-directory record (and its comment), or
// nothing when the store holds no plausible end record. Of several candidates the one
// nearest the end whose central directory is where it claims to be wins, so that a stray
// "PK\5\6" in appended bytes is not taken for the record.
std::optional<uint64_t> FindArchiveEnd(const ArchiveSource& source);

// True when the store starts like a zip archive (a local file header).
bool StartsLikeArchive(const ArchiveSource& source);

}  // namespace lumora::archive_internal
