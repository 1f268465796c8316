#pragma once
// Failures of the server core that its callers handle, in the convention of
// lumora/common/result.h: the roster of the sitting that cannot be opened, a test package that
// is refused or cannot be placed for the booths, and the console's tools after the exam
// (exception handling, package check). The proctor's Chinese messages are made from the code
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
  kRosterUnreadable,      // the sitting's roster cannot be read or lacks one of its fields
  kTestKeyMissing,        // no key is known for the test package
  kTestBadKey,            // the key found for the package is not in the key form
  kTestUnreadable,        // the package cannot be opened or read
  kTestTooShort,          // too short to hold a package trailer
  kTestDamaged,           // the package's trailer is damaged
  kTestIncomplete,        // the package holds fewer bytes than its trailer declares
  kTestOutputFailed,      // the package check could not write or start
  kTestWrongKey,          // the key does not decrypt the package
  kTestUnknownIssuer,     // the package is signed by an authority not trusted here
  kTestBadSignature,      // the signature does not match the content
  kTestOtherTest,         // the package holds another test than its trailer names
  kTestNotPlaced,         // the package cannot be copied into the FTP folder
};

// Short English text for a code, e.g. "duplicate exam numbers".
std::string_view ErrcText(CoreErrc code);

}  // namespace lumora::server
