#include "lumora/security/security_errc.h"

namespace lumora {

std::string_view SecurityErrcText(SecurityErrc code) {
  switch (code) {
    case SecurityErrc::kNulAtEnd:
      return "text ends in a NUL byte";
    case SecurityErrc::kNotHex:
      return "not a hex string";
    case SecurityErrc::kSignFailed:
      return "answer signature failed";
    case SecurityErrc::kTailNotAppended:
      return "tail tag not appended";
  }
  return "unknown security error";
}

}  // namespace lumora
