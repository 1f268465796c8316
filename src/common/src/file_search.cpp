#include "lumora/common/file_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dir_listing.h"
#include "lumora/common/file_attributes.h"

namespace lumora {

namespace fs = std::filesystem;
using detail::DirEntry;
using detail::ReadFolder;

namespace {

constexpr uint32_t kAttrFindFilesFolders = kAttrReadOnly | kAttrHidden | kAttrDirectory;

void FindInTree(const fs::path& folder, std::string_view name, bool recursive, fs::path& result) {
  std::vector<DirEntry> entries;
  if (!ReadFolder(folder, entries)) return;
  for (const DirEntry& e : entries) {
    if (!IsFolderAttributes(e.attributes) && detail::EqualsNoCase(e.name, name)) {
      result = folder / name;
    }
  }
  if (!recursive) return;
  for (const DirEntry& e : entries) {
    if (IsFolderAttributes(e.attributes)) FindInTree(folder / e.name, name, true, result);
  }
}

void CollectFolders(const fs::path& folder, std::vector<fs::path>& folders) {
  std::vector<DirEntry> entries;
  if (!ReadFolder(folder, entries)) return;
  for (const DirEntry& e : entries) {
    if (!IsFolderAttributes(e.attributes)) continue;
    folders.push_back(folder / e.name);
    CollectFolders(folders.back(), folders);
  }
}

void FindFilesIn(const fs::path& folder, std::string_view mask, bool recursive,
                 const FolderFilter& enter, std::vector<fs::path>& found) {
  std::vector<DirEntry> entries;
  if (!ReadFolder(folder, entries)) return;
  for (const DirEntry& e : entries) {
    if (!MatchesFileMask(e.name, mask)) continue;
    if ((e.attributes & ~kAttrAnyFile) == 0 || e.size > 0) found.push_back(folder / e.name);
  }
  if (!recursive) return;
  for (const DirEntry& e : entries) {
    if ((e.attributes & kAttrDirectory) == 0 || (e.attributes & ~kAttrFindFilesFolders) != 0) {
      continue;
    }
    const fs::path sub = folder / e.name;
    if (enter && !enter(sub)) continue;
    FindFilesIn(sub, mask, true, enter, found);
  }
}

}  // namespace

int64_t GetFileSize64(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw fs::filesystem_error("cannot open file", file,
                               std::error_code(errno, std::generic_category()));
  }
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);  // opened for reading: closing cannot lose anything
  if (rc != 0) {
    throw fs::filesystem_error("cannot read file size", file,
                               std::error_code(err, std::generic_category()));
  }
  if (S_ISDIR(st.st_mode)) {
    throw fs::filesystem_error("cannot open file", file,
                               std::make_error_code(std::errc::is_a_directory));
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t FileSizeByName(const fs::path& path) noexcept {
  try {
    const std::string mask = path.filename().native();
    if (mask.empty()) return -1;
    struct stat st {};
    if (!HasWildcards(mask) && ::lstat(path.c_str(), &st) == 0) return detail::SizeOf(st);
    std::vector<DirEntry> entries;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!ReadFolder(folder, entries)) return -1;
    for (const DirEntry& e : entries) {
      if (MatchesFileMask(e.name, mask)) return e.size;
    }
  } catch (...) {
    // Out of memory while listing: the same answer as "nothing matches".
  }
  return -1;
}

void FindFileInTree(const fs::path& folder, std::string_view name, bool recursive,
                    fs::path& result) {
  try {
    fs::path found = result;
    FindInTree(folder, name, recursive, found);
    result = std::move(found);
  } catch (...) {
    // Never throws: a walk that fails half-way leaves the result untouched.
  }
}

std::vector<fs::path> ListFiles(const fs::path& path_with_mask, bool recursive,
                                uint32_t attribute_mask) {
  if (attribute_mask == 0) attribute_mask = kAttrAnyFile;
  const std::string mask = path_with_mask.filename().native();
  std::vector<fs::path> found;
  if (mask.empty()) return found;
  const fs::path start =
      path_with_mask.has_parent_path() ? path_with_mask.parent_path() : fs::path(".");
  std::vector<fs::path> folders{start};
  if (recursive) CollectFolders(start, folders);
  std::vector<DirEntry> entries;
  for (const fs::path& folder : folders) {
    if (!ReadFolder(folder, entries)) continue;
    for (const DirEntry& e : entries) {
      if (MatchesFileMask(e.name, mask) && (e.attributes & ~attribute_mask) == 0) {
        found.push_back(folder / e.name);
      }
    }
  }
  return found;
}

std::vector<fs::path> FindFiles(const fs::path& folder, std::string_view mask, bool recursive,
                                const FolderFilter& enter) {
  std::vector<fs::path> found;
  FindFilesIn(folder, mask, recursive, enter, found);
  return found;
}

}  // namespace lumora
