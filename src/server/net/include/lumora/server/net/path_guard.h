#pragma once
// Names that arrive over HTTP and FTP choose files only inside their folder. Clients send
// Windows names, so "\" counts as a separator; ".." may not climb above the folder, absolute
// names and drive letters are refused, and a symbolic link that leads out of the folder is
// as good as a ".." that does.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumora::server {

struct ResolvedPath {
  std::filesystem::path path;  // where the name leads (lexically normal)
  bool inside = false;         // true when it stays inside the root, links followed
};

// Resolves a relative name below `root` without refusing anything; `inside` says whether
// the result may be served. The web folder answers 403 for an existing file outside.
ResolvedPath ResolveBelow(const std::filesystem::path& root, std::string_view name);

// The file a name leads to when it stays inside `root`; nothing otherwise.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   std::string_view name);

// As ResolveInside, but each part of the name that does not exist as written matches an
// entry of its folder that differs only in ASCII letter case, as Windows names do ("TQA.ZIP"
// finds "tqa.zip"; the exact name wins when both exist). Parts that match nothing are kept as
// written (a file still to be created). The result is checked against `root` after the
// matching, so a letter case never leads out.
std::optional<std::filesystem::path> ResolveInsideIgnoringCase(const std::filesystem::path& root,
                                                               std::string_view name);

// Whether `candidate` lies in `root` (or is it) once symbolic links of both are followed.
bool IsInsideFolder(const std::filesystem::path& root, const std::filesystem::path& candidate);

}  // namespace lumora::server
