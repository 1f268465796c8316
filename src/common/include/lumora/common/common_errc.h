#pragma once
// The failures of the shared helpers' own making (lumora/common/result.h has the convention).
// File operations report theirs as std::system_error, which already carries errno's code.

#include <string_view>

namespace lumora {

enum class CommonErrc {
  kCodecUnavailable,  // the system cannot convert between UTF-8 and the local code page
  kUnencodable,       // a character the local code page (GBK) cannot hold
  kNotGbk,            // bytes that are not GBK text
};

// Short English text for a code, e.g. "not GBK text".
std::string_view CommonErrcText(CommonErrc code);
inline std::string_view ErrcText(CommonErrc code) { return CommonErrcText(code); }

}  // namespace lumora
