#include "lumora/common/drive_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "dir_listing.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDriveOption = "--drive";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "/a/b/" and "/a/b" name one folder.
fs::path WithoutTrailingSeparator(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The entry of `folder` named `part` in any ASCII letter case: the exact spelling when it
// exists, else the first spelling in byte order, else `part` itself.
std::string SpellingOnDisk(const fs::path& folder, const std::string& part, bool& exists) {
  struct stat st {};
  if (::lstat((folder / part).c_str(), &st) == 0) return part;
  std::vector<detail::DirEntry> entries;
  if (detail::ReadFolder(folder, entries)) {
    for (const detail::DirEntry& e : entries) {
      if (detail::EqualsNoCase(e.name, part)) return e.name;
    }
  }
  exists = false;
  return part;
}

}  // namespace

std::string DriveMap::NormalizeDrive(std::string_view drive) {
  if (!drive.empty() && IsSeparator(drive.back())) drive.remove_suffix(1);
  if (drive.size() != 2 || drive[1] != ':') return {};
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0])));
  if (letter < 'c' || letter > 'z') return {};
  return std::string{letter, ':'};
}

void DriveMap::Map(std::string_view drive, const fs::path& root) {
  const std::string key = NormalizeDrive(drive);
  if (key.empty()) {
    throw std::invalid_argument("drive \"" + std::string(drive) + "\" is not one of c: ... z:");
  }
  if (root.empty()) throw std::invalid_argument("drive " + key + " needs a folder");
  roots_[key] = WithoutTrailingSeparator(fs::absolute(root).lexically_normal());
}

void DriveMap::AddOption(std::string_view option) {
  const size_t eq = option.find('=');
  if (eq == std::string_view::npos) {
    throw std::invalid_argument("--drive expects DRIVE=FOLDER such as c:=/srv/exam/c, got \"" +
                                std::string(option) + "\"");
  }
  Map(option.substr(0, eq), fs::path(std::string(option.substr(eq + 1))));
}

void DriveMap::TakeOptions(std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == kDriveOption) {
      if (i + 1 >= args.size()) throw std::invalid_argument("--drive needs DRIVE=FOLDER");
      AddOption(args[++i]);
    } else if (arg.size() > kDriveOption.size() && arg.starts_with(kDriveOption) &&
               arg[kDriveOption.size()] == '=') {
      AddOption(std::string_view(arg).substr(kDriveOption.size() + 1));
    } else {
      rest.push_back(arg);
    }
  }
  args = std::move(rest);
}

bool DriveMap::IsMapped(std::string_view drive) const {
  return roots_.contains(NormalizeDrive(drive));
}

bool DriveMap::Exists(std::string_view drive) const {
  const auto root = Root(drive);
  std::error_code ec;
  return root && fs::is_directory(*root, ec);
}

std::optional<fs::path> DriveMap::Root(std::string_view drive) const {
  const auto it = roots_.find(NormalizeDrive(drive));
  if (it == roots_.end()) return std::nullopt;
  return it->second;
}

std::vector<fs::path> DriveMap::Roots() const {
  std::vector<fs::path> roots;
  for (const auto& [drive, root] : roots_) roots.push_back(root);
  return roots;
}

std::optional<fs::path> DriveMap::ToLocal(std::string_view windows_path) const {
  if (windows_path.size() < 2 || windows_path[1] != ':') return std::nullopt;
  const auto root = Root(windows_path.substr(0, 2));
  if (!root) return std::nullopt;
  std::string_view rest = windows_path.substr(2);
  const bool trailing = !rest.empty() && IsSeparator(rest.back());
  std::vector<std::string> parts;
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == ".") continue;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  fs::path local = *root;
  bool exists = true;
  for (const std::string& part : parts) {
    // Below a part that exists nowhere nothing can exist, so no more folders are read.
    local /= exists ? SpellingOnDisk(local, part, exists) : part;
  }
  if (trailing) local /= "";
  return local;
}

std::optional<std::string> DriveMap::ToWindows(const fs::path& local) const {
  std::error_code ec;
  fs::path absolute = fs::absolute(local, ec);
  if (ec) return std::nullopt;
  absolute = absolute.lexically_normal();
  const bool trailing = !absolute.has_filename() && absolute.has_relative_path();
  absolute = WithoutTrailingSeparator(absolute);
  const std::string* best_drive = nullptr;
  fs::path best_relative;
  size_t best_depth = 0;
  for (const auto& [drive, root] : roots_) {
    const fs::path relative = absolute.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    const auto depth = static_cast<size_t>(std::distance(root.begin(), root.end()));
    if (best_drive == nullptr || depth > best_depth) {
      best_drive = &drive;
      best_relative = relative;
      best_depth = depth;
    }
  }
  if (best_drive == nullptr) return std::nullopt;
  std::string text = *best_drive + "\\";
  if (best_relative != ".") {
    for (const fs::path& part : best_relative) {
      if (text.back() != '\\') text += '\\';
      text += part.native();
    }
    if (trailing) text += '\\';
  }
  return text;
}

bool DriveMap::ForceDirectories(std::string_view windows_folder) const {
  if (windows_folder.size() < 2 || !Exists(windows_folder.substr(0, 2))) return false;
  const auto local = ToLocal(windows_folder);
  if (!local) return false;
  std::error_code ec;
  fs::create_directories(*local, ec);
  return fs::is_directory(*local, ec);
}

fs::path DriveMap::DefaultSystemDriveRoot() {
  fs::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    data = detail::HomeFolder() / ".local" / "share";
  }
  return data / "lumora" / "booth" / "c";
}

}  // namespace lumora
