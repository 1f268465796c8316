#include "lumora/server/core/package_decrypt.h"

#include <algorithm>
#include <system_error>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/security/answer_package.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {
// A package id is 8 decimal digits; the last 16 bytes of a package without a tail tag are not.
constexpr std::size_t kPackageIdDigits = 8;
}  // namespace

std::string ExtractedCountText(int count) { return "导出 " + std::to_string(count) + " 个文件 "; }

PackageDecryptor::PackageDecryptor() = default;
PackageDecryptor::~PackageDecryptor() = default;

bool PackageDecryptor::Read(const fs::path& package, const fs::path& folder, Prompts& prompts) {
  std::error_code ec;
  if (package.empty() || !fs::is_regular_file(package, ec)) {
    prompts.Message(kCaptionInfo, kAskEncryptedFile);
    return false;
  }
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    prompts.Message(kCaptionInfo, kAskExportFolder);
    return false;
  }
  // A second package replaces the list of the first, ticks included.
  reader_.reset();
  entries_.clear();
  folder_ = folder;
  const PackageId id = ReadIdTail(package);
  // Without a tail tag there is no password to derive: the package was written without one
  // (or is not an answer package), which is exactly what the read error says.
  bool ok = id.id.size() == kPackageIdDigits &&
            std::all_of(id.id.begin(), id.id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (ok) {
    // Whatever the archive's failure, the proctor sees the read error below.
    ok = CatchArchiveError([&] {
           auto reader = std::make_unique<ZipReader>(package, id.password);
           for (const ZipEntry& entry : reader->Entries()) entries_.push_back(entry.name);
           reader_ = std::move(reader);
         }).ok();
  }
  if (!ok) {
    entries_.clear();
    prompts.Message(kCaptionInfo, kDecryptReadError);
  }
  return ok;
}

int PackageDecryptor::Extract(const std::vector<std::size_t>& ticked, Prompts& prompts) {
  if (entries_.empty() || !reader_) return -1;
  std::vector<std::string> names;
  for (std::size_t index : ticked) {
    if (index < entries_.size()) names.push_back(entries_[index]);
  }
  int extracted = 0;
  if (!names.empty()) extracted = reader_->ExtractSelected(folder_, names).extracted;
  prompts.Message(kCaptionInfo, ExtractedCountText(extracted));
  return extracted;
}

}  // namespace lumora::server
