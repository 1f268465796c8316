#pragma once
// Copying and emptying folder trees, and the temporary folder. Attribute rules follow
// file_attributes.h: only entries whose attribute set is exactly "directory" are treated as
// folders; links are never followed. Copies keep the source's modification time, as the
// Windows file copy does.

#include <filesystem>
#include <vector>

namespace lumora {

class DriveMap;

// Copies the contents of `source` into `target` (created with its parents when missing).
// Files are overwritten, except that with `skip_same_size` an existing target of exactly the
// source's size is kept. Folders are created and copied the same way, recursively, keeping
// the tree. Failures of single entries are skipped. Returns true.
// `keep_tree` is kept for callers written against the Windows signature: direct entries land
// at target / name either way and deeper levels always keep the tree.
bool CopyFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                bool keep_tree, bool skip_same_size);

// Result codes of CopyNewerFiles.
inline constexpr int kCopyOk = 0;
inline constexpr int kCopyFailed = -2;
inline constexpr int kCopyLastMissing = -3;

// Copies each file into `target_folder` (created when missing) unless a target of that name
// exists whose modification time is the same as or later than the source's; an older target
// is replaced. Returns kCopyOk (also for an empty list), kCopyFailed when a copy failed, or
// kCopyLastMissing when the last file's target does not exist afterwards.
int CopyNewerFiles(const std::vector<std::filesystem::path>& files,
                   const std::filesystem::path& target_folder);

// Empties a folder tree without changing the process's current folder. Every folder entry
// (exactly "directory") is emptied and removed, every other entry (files, links, hidden or
// read-only folders) is deleted as a file; single failures are skipped. A folder that was
// already empty is removed itself; one that had content stays, emptied.
// Refuses (returns false, touches nothing) the file-system root "/", the user's home folder
// and, in the second form, every root of the drive map, also when named through a link.
// Returns false when the folder cannot be listed, true once the walk has run.
// Throws std::filesystem::filesystem_error when the folder does not exist or cannot be entered.
bool DeleteDirectory(const std::filesystem::path& folder);
bool DeleteDirectory(const std::filesystem::path& folder, const DriveMap& drives);

// The guard of DeleteDirectory: true for "/", the home folder and (when given) every root of
// the drive map, however the path names them ("/tmp/..", "//", a link).
bool IsProtectedFolder(const std::filesystem::path& folder, const DriveMap* drives = nullptr);

// The folder for temporary files ($TMPDIR, else /tmp), with a trailing "/".
std::filesystem::path TempFolder();

}  // namespace lumora
