#include "lumora/server/core/core_error.h"

namespace lumora::server {

std::string_view CoreErrcText(CoreErrc code) {
  switch (code) {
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
