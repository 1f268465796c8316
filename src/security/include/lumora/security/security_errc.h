#pragma once
// The security library's failures (lumora/common/result.h has the convention). Test packages
// keep their own PackageFault, whose values stand behind the integer codes their functions return.

#include <string_view>

namespace lumora {

enum class SecurityErrc {
  kNulAtEnd,         // a text to encrypt ends in a NUL byte, which decryption would drop
  kNotHex,           // a text that should be hex digits holds another character
  kSignFailed,       // the answer signature could not be appended
  kTailNotAppended,  // the tail tag could not be appended to an answer package
};

// Short English text for a code, e.g. "not a hex string".
std::string_view SecurityErrcText(SecurityErrc code);
inline std::string_view ErrcText(SecurityErrc code) { return SecurityErrcText(code); }

}  // namespace lumora
