#pragma once
// File sizes and file searches. Attribute bits and masks follow file_attributes.h. Every walk
// lists the entries of one folder in name order (without regard to ASCII case, then byte
// order), so results do not depend on the order the file system happens to keep.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace lumora {

// Size in bytes of a file, opened for reading. Throws std::filesystem::filesystem_error when
// the file cannot be opened (missing, unreadable, or a folder).
int64_t GetFileSize64(const std::filesystem::path& file);

// Size of the first entry matching `path` (its last part may be a mask), -1 when nothing
// matches. Folders and links count 0 bytes, as Windows reports folders. Never throws.
int64_t FileSizeByName(const std::filesystem::path& path) noexcept;

// Looks for non-folder entries named `name` (compared without regard to ASCII case; "*" and
// "?" are plain characters here, so a name from outside cannot pick other files) in `folder`
// and, when `recursive`, in every subfolder, depth first (a folder's own entries before its
// subfolders). Each match sets `result` to folder / name as passed in, so the last match of
// the walk wins; `result` is left untouched when nothing matches. Never throws.
void FindFileInTree(const std::filesystem::path& folder, std::string_view name, bool recursive,
                    std::filesystem::path& result);

// Full paths of the entries matching the mask at the end of `path_with_mask`
// ("/data/*.xml") whose attribute bits all lie within `attribute_mask` (0 means 63). With
// `recursive` the same mask is applied in every folder below, depth first: the start
// folder's matches come first, then those of each subfolder in the order found.
// A start folder that cannot be listed gives an empty list.
std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& path_with_mask,
                                             bool recursive, uint32_t attribute_mask);

// Called with a subfolder's full path before FindFiles enters it; false skips the subfolder.
using FolderFilter = std::function<bool(const std::filesystem::path&)>;

// Full paths (folder / name) of the entries of `folder` matching `mask` that have no
// attribute bit outside 63 or a size above zero: every file and folder that matches, no
// links. With `recursive` it also walks every subfolder whose attributes lie within
// read-only, hidden and directory (mask 19), after the folder's own matches; `enter` (when
// given) decides for each such subfolder. Folders that cannot be listed add nothing; only
// what `enter` throws leaves the call.
std::vector<std::filesystem::path> FindFiles(const std::filesystem::path& folder,
                                             std::string_view mask, bool recursive,
                                             const FolderFilter& enter = {});

}  // namespace lumora
