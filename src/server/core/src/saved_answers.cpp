/*
 * Maps an exam number to its folder of saved answers, creates folders so that they outlast a
 * crash, and moves the whole saved folder aside under a name with the time in it. A failed
 * creation or rename is thrown as std::system_error, while an unusable exam number or nothing to
 * move gives an empty result.
 */
#include "lumora/server/core/saved_answers.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "lumora/common/replace_file.h"
#include "lumora/security/file_digest.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {

namespace fs = std::filesystem;

std::optional<fs::path> SavedAnswerFolder(const ServerPaths& paths, std::string_view exam_number) {
  // The number must stay a single path component: a separator or dot name could lead out of the
  // saved folder, so "12/3" is refused.
  if (exam_number.empty() || exam_number == "." || exam_number == ".." ||
      exam_number.find_first_of("/\\:") != std::string_view::npos ||
      exam_number.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return paths.saved_answers / fs::path(std::string(exam_number));
}

void CreateFolderDurably(const fs::path& folder) {
  std::vector<fs::path> created;
  // Missing levels are noted before creation, since afterwards new and old look alike. If only /a
  // exists and /a/b/c is wanted, c and b are noted, then /a/b and /a are synced, because a new
  // folder's entry lives in its parent.
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) break;
    created.push_back(p);
    // The root is its own parent, so without this the walk up would never end.
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::system_error(ec, "cannot create " + folder.string());
  for (const fs::path& made : created) {
    if (const std::error_code sync = SyncFolder(made.parent_path())) {
      throw std::system_error(sync, "cannot force " + made.parent_path().string() + " to disk");
    }
  }
}

std::string Md5HexOfFile(const fs::path& file) { return lumora::Md5HexOfFile(file); }

std::string Md5HexOf(std::string_view bytes) { return lumora::Md5HexOf(bytes); }

fs::path KeepSavedAnswersAside(const ServerPaths& paths,
                               const std::function<std::string(std::string_view)>& time_text) {
  const fs::path& folder = paths.saved_answers;
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || fs::is_empty(folder, ec)) return {};
  const std::string base = folder.string() + "." + time_text("YMDHM");
  fs::path aside = base;
  // An existing name is never reused: if the base is taken, "-2" is tried, then "-3" and so on.
  for (int n = 2; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
  fs::rename(folder, aside, ec);
  if (ec) {
    throw std::system_error(ec, "cannot keep " + folder.string() + " aside as " + aside.string());
  }
  SyncFolder(folder.parent_path());
  return aside;
}

}  // namespace lumora::server
