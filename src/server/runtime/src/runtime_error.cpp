#include "lumora/server/runtime/runtime_error.h"

namespace lumora::server {

std::string_view ErrcText(RuntimeErrc code) {
  switch (code) {
    case RuntimeErrc::kUdpNotOpen:
      return "UDP not open";
    case RuntimeErrc::kNoTestLoaded:
      return "no test is loaded";
  }
  return "unknown runtime error";
}

}  // namespace lumora::server
