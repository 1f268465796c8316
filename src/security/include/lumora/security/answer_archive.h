#pragma once
// Making and opening answer packages with the zip layer, in the order the package layout
// needs: password from a new package id, archive, answer signature, tail tag.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumora/archive/zip_reader.h"
#include "lumora/archive/zip_writer.h"
#include "lumora/common/result.h"
#include "lumora/security/answer_package.h"
#include "lumora/security/security_errc.h"

namespace lumora {

struct AnswerPackageJob {
  std::vector<ZipSource> files;
  bool use_password = false;  // "AnswerEncrypt" on the booth, [Official] PkgPassword on the server
  std::string key_text;       // the digest key (not stored in the package)
  std::string signer_name;    // exam number, or empty
  std::string test_id;        // or empty
  std::string version;        // "major.minor" of the program that makes the package
};

struct AnswerPackageResult {
  int sign_code = 0;           // SignAnswerPackage's result; negative = failed package
  bool password_used = false;  // false when the package had to be written again without one
  bool has_tail = false;
  PackageId id;  // the package id and password when one was used
  ZipWriteResult zip;
  // Why the package is not the one asked for: kSignFailed (with a negative `sign_code`) or
  // kTailNotAppended (written again without password); empty when it is.
  std::optional<Failure<SecurityErrc>> failure;
};

// Writes the package. With a password: new package id, encrypted archive, signature, tail tag;
// when the tail tag cannot be appended the package is written again from the same files
// without password, signature or tail. Throws ArchiveError when the archive cannot be written.
AnswerPackageResult MakeAnswerPackage(const std::filesystem::path& package,
                                      const AnswerPackageJob& job);

// Opens an answer package for reading: the password comes from the tail tag (a package without
// one opens as long as its entries are not encrypted). Throws ArchiveError.
ZipReader OpenAnswerPackage(const std::filesystem::path& package);

}  // namespace lumora
