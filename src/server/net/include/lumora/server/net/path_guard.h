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

// As ResolveBelow and ResolveInside, with every part of the name matched against the entries
// of its folder without regard to ASCII letter case, as the clients' Windows does ("0103.JPG"
// for "0103.jpg"). A part that matches nothing is kept as given. The result is held to the
// same rule: it never leads out of `root`, through ".." or through a link.
ResolvedPath ResolveBelowIgnoringCase(const std::filesystem::path& root, std::string_view name);
std::optional<std::filesystem::path> ResolveInsideIgnoringCase(const std::filesystem::path& root,
                                                               std::string_view name);

// The entry of `folder` named `name` without regard to ASCII letter case: the exact name when
// it exists, else the first such entry in byte order; nothing when there is none or `name`
// is not a plain entry name.
std::optional<std::filesystem::path> FindEntryIgnoringCase(const std::filesystem::path& folder,
                                                           std::string_view name);

// Whether `candidate` lies in `root` (or is it) once symbolic links of both are followed.
bool IsInsideFolder(const std::filesystem::path& root, const std::filesystem::path& candidate);

// Whether `candidate` lies in the folder of the saved answers (`saved`, a folder of `uploads`),
// also under another letter case of its name. Those files are reached only through the checked
// saved-answer commands, never by the plain upload, download or FTP paths.
bool IsInsideSavedAnswers(const std::filesystem::path& uploads, const std::filesystem::path& saved,
                          const std::filesystem::path& candidate);

}  // namespace lumora::server
