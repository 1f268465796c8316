#include "lumora/protocol/records.h"

namespace lumora::protocol {

std::string_view ProtocolErrcText(ProtocolErrc code) {
  switch (code) {
    case ProtocolErrc::kTooLong:
      return "does not fit its field";
    case ProtocolErrc::kUnencodable:
      return "cannot be written in GBK";
  }
  return "unknown record error";
}

}  // namespace lumora::protocol
