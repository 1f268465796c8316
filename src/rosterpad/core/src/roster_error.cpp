#include "lumora/rosterpad/roster_error.h"

namespace lumora {

std::string_view RosterErrcText(RosterErrc code) {
  switch (code) {
    case RosterErrc::kNoTable:
      return "no table open";
    case RosterErrc::kReadFailed:
      return "read failed";
    case RosterErrc::kWriteFailed:
      return "write failed";
    case RosterErrc::kBadSource:
      return "damaged source";
    case RosterErrc::kMissingField:
      return "missing field";
    case RosterErrc::kCodePage:
      return "wrong code page";
    case RosterErrc::kBlankTable:
      return "bad blank table";
    case RosterErrc::kUnsafeName:
      return "unsafe name";
  }
  return "unknown roster error";
}

}  // namespace lumora
