#pragma once
// The failures of the server core that its callers handle: a roster that cannot be opened, a
// test package that is refused or cannot be placed for the booths.

#include <string_view>

namespace lumora::server {

enum class CoreErrc {
  kRosterUnreadable,   // the roster file cannot be read or lacks one of the roster's fields
  kTestKeyMissing,     // no key is known for the test package
  kTestBadKey,         // the key found for the package is not in the key form
  kTestUnreadable,     // the package cannot be opened or read
  kTestTooShort,       // too short to hold a package trailer
  kTestDamaged,        // the package's trailer is damaged
  kTestIncomplete,     // the package holds fewer bytes than its trailer declares
  kTestOutputFailed,   // the package check could not write or start
  kTestWrongKey,       // the key does not decrypt the package
  kTestUnknownIssuer,  // the package is signed by an authority not trusted here
  kTestBadSignature,   // the signature does not match the content
  kTestOtherTest,      // the package holds another test than its trailer names
  kTestNotPlaced,      // the package cannot be copied into the FTP folder
};

// Short English text for a code, e.g. "test package has no key".
std::string_view CoreErrcText(CoreErrc code);
// The same text under the name every library's codes share (lumora/common/result.h).
inline std::string_view ErrcText(CoreErrc code) { return CoreErrcText(code); }

}  // namespace lumora::server
