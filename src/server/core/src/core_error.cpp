#include "lumora/server/core/core_error.h"

namespace lumora::server {

std::string_view ErrcText(CoreErrc code) {
  switch (code) {
    case CoreErrc::kNoRosterFiles:
      return "no roster files";
    case CoreErrc::kUnreadableFile:
      return "file unreadable";
    case CoreErrc::kMergedRosterMissing:
      return "merged roster missing";
    case CoreErrc::kDuplicateExamNumbers:
      return "duplicate exam numbers";
    case CoreErrc::kEmptyList:
      return "nothing listed";
    case CoreErrc::kCancelled:
      return "cancelled";
    case CoreErrc::kWriteFailed:
      return "write failed";
    case CoreErrc::kPackageMissing:
      return "package missing";
    case CoreErrc::kPackageDamaged:
      return "package damaged";
    case CoreErrc::kInnerPackagesDamaged:
      return "candidate packages damaged";
    case CoreErrc::kPackageUnreadable:
      return "package unreadable";
    case CoreErrc::kRosterUnreadable:
      return "roster unreadable";
    case CoreErrc::kTestKeyMissing:
      return "test package has no key";
    case CoreErrc::kTestBadKey:
      return "test key malformed";
    case CoreErrc::kTestUnreadable:
      return "test package unreadable";
    case CoreErrc::kTestTooShort:
      return "test package too short";
    case CoreErrc::kTestDamaged:
      return "test package trailer damaged";
    case CoreErrc::kTestIncomplete:
      return "test package incomplete";
    case CoreErrc::kTestOutputFailed:
      return "test package check failed to write";
    case CoreErrc::kTestWrongKey:
      return "wrong test key";
    case CoreErrc::kTestUnknownIssuer:
      return "test package from an unknown issuer";
    case CoreErrc::kTestBadSignature:
      return "test package signature wrong";
    case CoreErrc::kTestOtherTest:
      return "test package holds another test";
    case CoreErrc::kTestNotPlaced:
      return "test package not copied to the FTP folder";
  }
  return "unknown core failure";
}

}  // namespace lumora::server
