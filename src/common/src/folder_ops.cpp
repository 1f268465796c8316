#include "lumora/common/folder_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dir_listing.h"
#include "lumora/common/drive_map.h"
#include "lumora/common/file_attributes.h"
#include "lumora/common/file_search.h"
#include "lumora/common/replace_file.h"

namespace lumora {

namespace fs = std::filesystem;
using detail::DirEntry;

namespace {

// Copies one file keeping its modification time. The copy is written beside the target and
// renamed over it, so a failed copy never destroys the target that was there.
bool CopyFileKeepTime(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(source, ec);
  if (ec) return false;
  try {
    ReplaceFileAtomically(target, [&source, time](const fs::path& temporary) {
      fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
      fs::last_write_time(temporary, time);
    });
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool SameEntry(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

void CopyFolderInto(const fs::path& source, const fs::path& target, bool skip_same_size,
                    const fs::path& top_target) {
  std::error_code ec;
  // A folder that cannot be made fails each copy below, which reports it.
  fs::create_directories(target, ec);
  for (const fs::path& entry : FindFiles(source, "*.*", false)) {
    // A target inside the source would otherwise be copied into itself without end.
    if (SameEntry(entry, top_target)) continue;
    const fs::path to = target / entry.filename();
    if (IsFolderAttributes(FileAttributes(entry))) {
      CopyFolderInto(entry, to, skip_same_size, top_target);
      continue;
    }
    if (skip_same_size) {
      std::error_code e1;
      std::error_code e2;
      const auto target_size = fs::file_size(to, e1);
      const auto source_size = fs::file_size(entry, e2);
      if (!e1 && !e2 && target_size == source_size) continue;
    }
    CopyFileKeepTime(entry, to);
  }
}

fs::path Comparable(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) absolute = p;
  fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) real = absolute.lexically_normal();
  // "/a/b/" and "/a/b" name one folder.
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

bool IsProtected(const fs::path& folder, const std::vector<fs::path>& drive_roots) {
  const fs::path real = Comparable(folder);
  if (real == Comparable("/")) return true;
  if (const fs::path home = detail::HomeFolder(); !home.empty() && real == Comparable(home))
    return true;
  for (const fs::path& root : drive_roots) {
    if (real == Comparable(root)) return true;
  }
  return false;
}

// Empties the folder open as `dir_fd`, whose entries are given, as far as it can: an entry that
// will not go (held, or not ours to delete) stays, and the walk goes on with the others. Every step
// works relative to an open folder and never follows a link, so a link swapped in during the walk
// cannot lead the deletion out of the tree.
void EmptyFolderAt(int dir_fd, const std::vector<DirEntry>& entries) {
  for (const DirEntry& e : entries) {
    if (IsFolderAttributes(e.attributes)) {
      const int sub =
          ::openat(dir_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        std::vector<DirEntry> sub_entries;
        if (detail::ReadFolderAt(sub, sub_entries)) EmptyFolderAt(sub, sub_entries);
        ::close(sub);  // a folder opened for reading: closing cannot lose anything
      }
      ::unlinkat(dir_fd, e.name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir_fd, e.name.c_str(), 0);
    }
  }
}

bool DeleteDirectoryGuarded(const fs::path& folder, const std::vector<fs::path>& drive_roots) {
  if (folder.empty() || IsProtected(folder, drive_roots)) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    throw fs::filesystem_error("cannot enter folder", folder,
                               std::error_code(errno, std::generic_category()));
  }
  if (!S_ISDIR(st.st_mode)) {
    throw fs::filesystem_error("cannot enter folder", folder,
                               std::make_error_code(std::errc::not_a_directory));
  }
  if (::access(folder.c_str(), X_OK) != 0) {
    throw fs::filesystem_error("cannot enter folder", folder,
                               std::error_code(errno, std::generic_category()));
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<DirEntry> entries;
  const bool listed = detail::ReadFolderAt(fd, entries);
  if (listed) EmptyFolderAt(fd, entries);
  ::close(fd);  // read-only, as above
  if (!listed) return false;
  // An empty folder goes too; one that will not is left as it was, empty, which harms nothing.
  if (entries.empty()) ::rmdir(folder.c_str());
  return true;
}

}  // namespace

bool CopyFolder(const fs::path& source, const fs::path& target, bool /*keep_tree*/,
                bool skip_same_size) {
  CopyFolderInto(source, target, skip_same_size, target);
  return true;
}

int CopyNewerFiles(const std::vector<fs::path>& files, const fs::path& target_folder) {
  if (files.empty()) return kCopyOk;
  std::vector<const fs::path*> copy_set;
  for (const fs::path& file : files) {
    const fs::path target = target_folder / file.filename();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) {
      copy_set.push_back(&file);
      continue;
    }
    const fs::file_time_type target_time = fs::last_write_time(target, ec);
    std::error_code source_ec;
    const fs::file_time_type source_time = fs::last_write_time(file, source_ec);
    // A source whose time cannot be read counts as not newer, so the target is kept.
    if (!ec && !source_ec && target_time < source_time) copy_set.push_back(&file);
  }
  bool failed = false;
  if (!copy_set.empty()) {
    std::error_code ec;
    // A folder that cannot be made fails each copy, which sets `failed`.
    fs::create_directories(target_folder, ec);
    for (const fs::path* file : copy_set) {
      if (!CopyFileKeepTime(*file, target_folder / file->filename())) failed = true;
    }
  }
  if (failed) return kCopyFailed;
  std::error_code ec;
  return fs::exists(target_folder / files.back().filename(), ec) ? kCopyOk : kCopyLastMissing;
}

bool IsProtectedFolder(const fs::path& folder, const DriveMap* drives) {
  return IsProtected(folder, drives != nullptr ? drives->Roots() : std::vector<fs::path>{});
}

bool DeleteDirectory(const fs::path& folder) { return DeleteDirectoryGuarded(folder, {}); }

bool DeleteDirectory(const fs::path& folder, const DriveMap& drives) {
  return DeleteDirectoryGuarded(folder, drives.Roots());
}

fs::path TempFolder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  if (temp.has_filename()) temp /= "";
  return temp;
}

}  // namespace lumora
