#include "lumora/security/answer_archive.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace lumora {

namespace fs = std::filesystem;

AnswerPackageResult MakeAnswerPackage(const fs::path& package, const AnswerPackageJob& job) {
  AnswerPackageResult result;
  ZipWriteOptions options;
  if (job.use_password) {
    result.id = NewPackageId();
    options.password = result.id.password;
  }
  result.zip = WriteZip(package, job.files, options);
  result.password_used = job.use_password;
  result.sign_code = SignAnswerPackage(package, job.key_text, job.signer_name, job.test_id);
  if (result.sign_code < 0) {
    result.failure = Fail(SecurityErrc::kSignFailed,
                          package.string() + ": code " + std::to_string(result.sign_code));
  }
  if (result.sign_code < 0 || !job.use_password) return result;

  errno = 0;
  if (AppendIdTail(package, result.id.id, job.version) == "ok") {
    result.has_tail = true;
    return result;
  }
  std::string cause = package.string();
  if (errno != 0) cause += ": " + std::generic_category().message(errno);
  // Without its tail tag nobody could derive the password again: write the archive once more,
  // unencrypted, and leave it without signature and tail.
  std::error_code ec;
  fs::remove(package, ec);
  if (ec) cause += "; removing it first: " + ec.message();
  result.failure = Fail(SecurityErrc::kTailNotAppended, std::move(cause));
  result.zip = WriteZip(package, job.files, ZipWriteOptions{});
  result.password_used = false;
  result.id = PackageId{};
  return result;
}

ZipReader OpenAnswerPackage(const fs::path& package) {
  return ZipReader(package, ReadIdTail(package).password);
}

}  // namespace lumora
