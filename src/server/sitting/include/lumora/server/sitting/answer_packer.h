#pragma once
// Packing the answers of a sitting into its one zip file, so that no answer is ever lost:
// the archive is written under a temporary name beside its final one, signed, tagged, tested
// entry by entry, forced to disk, and only then renamed into place, never over another file.
// Nothing here deletes an input file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/archive/zip_writer.h"
#include "lumora/security/answer_package.h"
#include "lumora/server/sitting/sitting_error.h"

namespace lumora::server {

struct SittingPackJob {
  std::filesystem::path zip_file;            // the final name
  std::vector<std::filesystem::path> files;  // packed under their bare names, in order
  bool use_password = false;                 // [Official] PkgPassword
  std::string key_text;                      // the signing key (never stored)
  std::string version;                       // "major.minor" for the tail tag
  // "ZIPLOG.txt": one "%s 找不到、或不能打包文件： %s." per skipped file, no line break.
  std::filesystem::path zip_log;
  std::function<std::string(std::string_view kind)> time_text;
  ArchiveProgress progress;
};

struct SittingPackResult {
  std::filesystem::path zip_file;
  int added = 0;
  std::vector<SkippedFile> skipped;
  bool password_used = false;
  bool signed_ = false;
  bool has_tail = false;
  PackageId id;  // with a password: the package id and its zip password
};

// Writes, signs, tags and tests the archive, forces it to disk, then renames it to `zip_file`,
// or, when a file of that name exists, to the first free NumberedZipName; the result names
// the file written. When the signature or the tail tag cannot be added, the archive is written once
// more from the same files without password, signature and tail. Throws SittingError with the
// cause when a package changed while it was packed (kAnswersChanged), the archive does not
// pass its test (kArchiveTestFailed) or cannot be written or renamed (kPackFailed); no partial
// archive is left behind then.
SittingPackResult PackSittingAnswers(const SittingPackJob& job);

// "R_T.zip" for number 1, "R_T_2.zip" for 2, and so on.
std::filesystem::path NumberedZipName(const std::filesystem::path& zip_file, int number);

}  // namespace lumora::server
