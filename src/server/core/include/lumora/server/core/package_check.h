#pragma once
// The package check of the answer export and of "答案包检测(*.zip)": the archive test of a
// sitting's package and, optionally, of every candidate package inside it, remembered in the
// check record CheckLog.ini on the export drive so that what passed is not tested again.

#include <filesystem>
#include <string>
#include <string_view>

#include "lumora/common/result.h"
#include "lumora/server/core/core_error.h"

namespace lumora::server {

inline constexpr std::string_view kCheckLogName = "CheckLog.ini";
inline constexpr std::string_view kCheckListSection = "CheckList";
inline constexpr std::string_view kOnlyZipChecked = "只支持检测扩展名为.zip的文件！";
inline constexpr std::string_view kCheckPassed = "文件经过检测正常！";
inline constexpr std::string_view kCheckDamaged = "文件损坏！";

// Success when the file exists, its directory reads and every entry passes the archive test
// (encrypted entries with the password of the package's id tail). Failures: kPackageMissing,
// kPackageDamaged (the first entry that fails, with the archive's code and words),
// kPackageUnreadable (the reader's code and words).
Status<CoreErrc> TestZipFile(const std::filesystem::path& file);
// TestZipFile(file).ok(), for callers that only choose between two files.
bool IsReadableZip(const std::filesystem::path& file);

// Creates the check record with [CheckList] Check=1 when it does not exist. Returns false when
// it could not be written. Callers may go on without it: a check record that cannot be written
// only means that nothing is remembered and the next export tests every package again.
bool EnsureCheckLog(const std::filesystem::path& check_log);

// Between an entry's name and its finding in a kInnerPackagesDamaged cause: no entry name of a
// candidate package holds it.
inline constexpr char kDamagedEntrySeparator = '\t';

struct PackageCheckContext {
  // The check record; empty when no export drive was chosen yet (nothing is remembered).
  std::filesystem::path check_log;
  // [Official] PkgPassword: the packages carry an id tail from which the password comes.
  bool pkg_password = false;
  std::filesystem::path upload_dir;  // "FTP/UploadDir": the candidates' uploaded packages
  std::filesystem::path abnormal;    // "异常考生目录": where an uploaded copy stands in
};

// CheckPackage: success when the package is fine. A damaged inner package is replaced by the
// candidate's uploaded copy in the exception folder when there is one; only then does the
// package still pass. Failures: kPackageMissing, kPackageDamaged (the cause is the archive
// test's finding), kInnerPackagesDamaged (the cause names the damaged entries, one a line, each
// followed by kDamagedEntrySeparator and what the archive test found in it),
// kPackageUnreadable (the reader's error).
Status<CoreErrc> CheckPackage(const std::filesystem::path& package, bool check_inner,
                              const PackageCheckContext& context);

// The proctor's words for a failed check of `package`:
// "答案包'<package>'已损坏，请重新拷贝该答案包。", a
// "文件'<entry>'损坏，请到客户机收集该卡生答案到异常考生目录。" line per damaged inner package, the
// reader's error for a package that does not read, nothing for a missing one.
std::string PackageCheckMessage(const std::filesystem::path& package,
                                const Failure<CoreErrc>& failure);

// "答案包检测(*.zip)" on one file: the extension message for anything but ".zip" (any letter
// case), else the check with inner packages and "文件经过检测正常！" or "文件损坏！". The text
// shown is returned.
std::string CheckSinglePackageText(const std::filesystem::path& file,
                                   const PackageCheckContext& context, bool& passed);

}  // namespace lumora::server
