#include "lumora/server/net/path_guard.h"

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

std::optional<fs::path> ResolveInside(const fs::path& root, std::string_view name) {
  ResolvedPath resolved = ResolveBelow(root, name);
  if (!resolved.inside) return std::nullopt;
  return std::move(resolved.path);
}

}  // namespace lumora::server
