#pragma once
// Failures of the console's tools after the exam (exception handling, package check), in the
// convention of lumora/common/result.h. The proctor's Chinese messages are made from the code
// where they are shown; the cause (the file, the archive's or the system's words) goes to the
// diagnostic log.

#include <string_view>

namespace lumora::server {

enum class CoreErrc {
  kNoRosterFiles,         // the roster folder holds no "*.xml"
  kUnreadableFile,        // a roster or log that does not load
  kMergedRosterMissing,   // "all.xml" is not there at query time
  kDuplicateExamNumbers,  // ticked rows with the same exam number
  kEmptyList,             // nothing to export or print: nothing was done
  kCancelled,             // the save dialog or the overwrite question said no
  kWriteFailed,           // a roster or merged file could not be written
  kPackageMissing,        // the answer package to check is not there
  kPackageDamaged,        // the answer package fails its archive test
  kInnerPackagesDamaged,  // candidate packages inside it fail theirs, with no copy to stand in
  kPackageUnreadable,     // the package or its id tail cannot be read at all
};

// Short English text for a code, e.g. "duplicate exam numbers".
std::string_view ErrcText(CoreErrc code);

}  // namespace lumora::server
