#pragma once
// Internal: one folder's entries with their Windows-style attributes, in a fixed order.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::detail {

struct DirEntry {
  std::string name;
  uint32_t attributes = 0;
  int64_t size = 0;  // regular files only; folders, links and special files count 0
};

// Attribute set of an entry from its lstat() data and name (rules in file_attributes.h).
uint32_t AttributesOf(std::string_view name, const struct stat& st);

// Size as the walks report it.
int64_t SizeOf(const struct stat& st);

// Entries of `folder` except "." and "..", sorted by name without regard to ASCII case, then
// by bytes. False when the folder cannot be opened.
bool ReadFolder(const std::filesystem::path& folder, std::vector<DirEntry>& entries);

// The same for a folder open as `dir_fd` (the descriptor stays open and owned by the caller).
bool ReadFolderAt(int dir_fd, std::vector<DirEntry>& entries);

// The user's home folder ($HOME, else the password database); empty when unknown.
std::filesystem::path HomeFolder();

// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace lumora::detail
