#pragma once
// Windows-style attribute bits for Linux directory entries, and Windows file masks.
//
// The file and folder helpers work with the attribute masks of the Windows programs, so every
// entry gets an attribute set computed from its lstat() data and its name, always the same way:
//
//   read-only  (1)    the owner write permission bit is missing
//   hidden     (2)    the name starts with "." (the Unix convention for hidden entries)
//   system     (4)    a special file: FIFO, socket, character or block device
//   directory  (16)   a directory (never a symbolic link to one)
//   archive    (32)   every entry that is not a directory: Windows marks files as changed
//                     when they are written, folders not
//   reparse    (1024) a symbolic link; links are never followed by the walks, so a linked
//                     folder is never entered, copied or emptied through the link
//
// An entry counts as a folder only when its set is exactly `kAttrDirectory`: hidden (".name")
// and read-only folders are not entered by the walks that ask for folders, as on Windows.
// Volume (8) is never set. "." and ".." are never listed.
//
// Masks ("*.xml", "a?c.*") compare without regard to ASCII letter case; "*" matches any run of
// characters, "?" one character, "*.*" matches every name, and a trailing ".*" also matches a
// name without any extension ("readme.*" matches "readme"), as the Windows search does.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace lumora {

inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrHidden = 2;
inline constexpr uint32_t kAttrSystem = 4;
inline constexpr uint32_t kAttrVolume = 8;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;
inline constexpr uint32_t kAttrAnyFile = 63;
inline constexpr uint32_t kAttrReparsePoint = 1024;

// Attribute set of the entry at `path` (not following a final symbolic link); 0 when the
// entry does not exist.
uint32_t FileAttributes(const std::filesystem::path& path);

// True when the set is exactly the directory attribute.
inline bool IsFolderAttributes(uint32_t attributes) { return attributes == kAttrDirectory; }

// True when `name` matches the Windows file mask `mask`.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// True when the mask holds "*" or "?".
bool HasWildcards(std::string_view mask);

}  // namespace lumora
