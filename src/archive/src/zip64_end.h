#pragma once
// The Zip64 end of an archive that minizip 1.1 leaves without one: it writes the Zip64 end
// record only when the directory starts beyond 4 GiB, and for 65,535 entries or more it
// stores 0xffff as the count with nothing behind it (Info-ZIP's unzip then stops at entry
// 65,536). The end record is rewritten here as Zip64 end record, locator and end record.

#include <cstdint>
#include <filesystem>

namespace lumora::archive_internal {

// Gives the finished archive at `path` (without comment) its Zip64 end when `entries` does not
// fit the end record's 16-bit count and the archive has none. Throws ArchiveError
// (kWriteFailed) naming `display_name`.
void AddZip64EndWhenNeeded(const std::filesystem::path& path, uint64_t entries,
                           const std::filesystem::path& display_name);

}  // namespace lumora::archive_internal
