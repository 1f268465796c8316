#include "lumora/server/core/saved_answers.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "lumora/common/replace_file.h"
#include "lumora/security/crypto.h"
#include "lumora/security/hex.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestReadBytes = 256U << 10;

std::string DigestHex(DigestHandle& digest, const fs::path& what) {
  std::array<std::uint8_t, kDigestLength> out{};
  int length = 0;
  if (JY_MD_Final(digest.get(), out.data(), &length) < 0) {
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "cannot compute the MD5 of " + what.string());
  }
  std::string hex = BytesToHex(out);
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

}  // namespace

std::optional<fs::path> SavedAnswerFolder(const ServerPaths& paths, std::string_view exam_number) {
  if (exam_number.empty() || exam_number == "." || exam_number == ".." ||
      exam_number.find_first_of("/\\:") != std::string_view::npos ||
      exam_number.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return paths.saved_answers / fs::path(std::string(exam_number));
}

void CreateFolderDurably(const fs::path& folder) {
  std::vector<fs::path> created;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) break;
    created.push_back(p);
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

std::string Md5HexOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot read " + file.string());
  }
  DigestHandle digest = JY_MD_Init();
  std::vector<char> buffer(kDigestReadBytes);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    JY_MD_Update(digest.get(), {reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
  }
  if (in.bad()) {
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "cannot read " + file.string());
  }
  return DigestHex(digest, file);
}

std::string Md5HexOf(std::string_view bytes) {
  DigestHandle digest = JY_MD_Init();
  JY_MD_Update(digest.get(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return DigestHex(digest, "a request body");
}

fs::path KeepSavedAnswersAside(const ServerPaths& paths,
                               const std::function<std::string(std::string_view)>& time_text) {
  const fs::path& folder = paths.saved_answers;
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || fs::is_empty(folder, ec)) return {};
  const std::string base = folder.string() + "." + time_text("YMDHM");
  fs::path aside = base;
  for (int n = 2; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
  fs::rename(folder, aside, ec);
  if (ec) {
    throw std::system_error(ec, "cannot keep " + folder.string() + " aside as " + aside.string());
  }
  SyncFolder(folder.parent_path());
  return aside;
}

}  // namespace lumora::server
