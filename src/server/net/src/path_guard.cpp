#include "lumora/server/net/path_guard.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

namespace lumora::server {
namespace fs = std::filesystem;

namespace {

bool HasDriveLetter(std::string_view name) { return name.find(':') != std::string_view::npos; }

}  // namespace

bool IsInsideFolder(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  const fs::path relative = real.lexically_relative(real_root);
  if (relative.empty()) return false;
  const auto first = *relative.begin();
  return first != "..";
}

bool IsInsideSavedAnswers(const fs::path& uploads, const fs::path& saved,
                          const fs::path& candidate) {
  if (IsInsideFolder(saved, candidate)) return true;
  std::error_code ec;
  const fs::path real_uploads = fs::weakly_canonical(uploads, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  const fs::path relative = real.lexically_relative(real_uploads);
  if (relative.empty() || *relative.begin() == "..") return false;
  const std::string first = relative.begin()->string();
  const std::string name = saved.filename().string();
  return first.size() == name.size() &&
         std::equal(first.begin(), first.end(), name.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

namespace {

// The parts of a relative name once "." and inner ".." are applied; nothing when the name is
// absolute, names a drive, holds a NUL or climbs above its start. `text` receives the name
// with '/' separators.
std::optional<std::vector<std::string>> NameParts(std::string_view name, std::string* text) {
  text->assign(name);
  for (char& c : *text) {
    if (c == '\\') c = '/';
  }
  if (text->find('\0') != std::string::npos || HasDriveLetter(*text) ||
      (!text->empty() && text->front() == '/')) {
    return std::nullopt;
  }
  // Walk the parts so that a ".." beyond the root is seen even when a later part would
  // bring the path back in ("../Ftp/a.zip" from inside "Ftp" leaves it first).
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text->size()) {
    const std::size_t slash = text->find('/', start);
    const std::string part =
        text->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

ResolvedPath Resolve(const fs::path& root, std::string_view name, bool ignore_case) {
  std::string text;
  const auto parts = NameParts(name, &text);
  if (!parts) {
    const bool relative = !text.empty() && text.front() != '/' && !HasDriveLetter(text);
    return {(relative ? root / fs::path(text) : fs::path(text)).lexically_normal(), false};
  }
  fs::path path = root;
  for (const auto& part : *parts) {
    if (!ignore_case) {
      path /= part;
      continue;
    }
    auto entry = FindEntryIgnoringCase(path, part);
    path = entry ? std::move(*entry) : path / part;
  }
  // An entry found by its name is still only a name: a link among them may lead anywhere.
  return {path, IsInsideFolder(root, path)};
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> FindEntryIgnoringCase(const fs::path& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path exact = folder / std::string(name);
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Of several names that differ in case only, the first in byte order: the same file
    // on every request.
    if (EqualsIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

ResolvedPath ResolveBelow(const fs::path& root, std::string_view name) {
  return Resolve(root, name, false);
}

ResolvedPath ResolveBelowIgnoringCase(const fs::path& root, std::string_view name) {
  return Resolve(root, name, true);
}

std::optional<fs::path> ResolveInsideIgnoringCase(const fs::path& root, std::string_view name) {
  ResolvedPath resolved = ResolveBelowIgnoringCase(root, name);
  if (!resolved.inside) return std::nullopt;
  return std::move(resolved.path);
}

std::optional<fs::path> ResolveInside(const fs::path& root, std::string_view name) {
  ResolvedPath resolved = ResolveBelow(root, name);
  if (!resolved.inside) return std::nullopt;
  return std::move(resolved.path);
}

}  // namespace lumora::server
