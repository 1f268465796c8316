#include "lumora/server/net/path_guard.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lumora::server {
namespace fs = std::filesystem;

namespace {

bool HasDriveLetter(std::string_view name) { return name.find(':') != std::string_view::npos; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// `folder / part`, or the entry of `folder` whose name differs only in letter case (the first
// in name order when several do, so that the choice does not depend on the listing order).
fs::path MatchEntry(const fs::path& folder, const std::string& part) {
  fs::path exact = folder / part;
  std::error_code ec;
  // Anything but "not found" (an existing entry, or one that cannot be looked at) is taken
  // as written.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found) return exact;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (SameIgnoringAsciiCase(name, part) && (!best || name < *best)) best = name;
  }
  return best ? folder / *best : exact;
}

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

ResolvedPath ResolveBelow(const fs::path& root, std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.find('\0') != std::string::npos || HasDriveLetter(text) ||
      (!text.empty() && text.front() == '/')) {
    return {fs::path(text).lexically_normal(), false};
  }
  // Walk the parts so that a ".." beyond the root is seen even when a later part would
  // bring the path back in ("../Ftp/a.zip" from inside "Ftp" leaves it first).
  std::vector<std::string> parts;
  bool climbed_out = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = text.find('/', start);
    const std::string part =
        text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (parts.empty()) {
        climbed_out = true;
      } else {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (climbed_out) {
    return {(root / fs::path(text)).lexically_normal(), false};
  }
  fs::path path = root;
  for (const auto& part : parts) path /= part;
  return {path, IsInsideFolder(root, path)};
}

std::optional<fs::path> ResolveInsideIgnoringCase(const fs::path& root, std::string_view name) {
  const std::optional<fs::path> written = ResolveInside(root, name);
  if (!written) return std::nullopt;
  fs::path path = root;
  for (const auto& part : written->lexically_relative(root)) {
    if (part == ".") continue;
    path = MatchEntry(path, part.string());
  }
  if (path != root && !IsInsideFolder(root, path)) return std::nullopt;
  return path;
}

std::optional<fs::path> ResolveInside(const fs::path& root, std::string_view name) {
  ResolvedPath resolved = ResolveBelow(root, name);
  if (!resolved.inside) return std::nullopt;
  return std::move(resolved.path);
}

}  // namespace lumora::server
