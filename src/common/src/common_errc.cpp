#include "lumora/common/common_errc.h"

namespace lumora {

std::string_view CommonErrcText(CommonErrc code) {
  switch (code) {
    case CommonErrc::kCodecUnavailable:
      return "text conversion unavailable";
    case CommonErrc::kUnencodable:
      return "cannot be written in GBK";
    case CommonErrc::kNotGbk:
      return "not GBK text";
  }
  return "unknown error";
}

}  // namespace lumora
