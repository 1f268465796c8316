#include "lumora/booth/booth_errc.h"

namespace lumora::booth {

std::string_view BoothErrcText(BoothErrc code) {
  switch (code) {
    case BoothErrc::kBadRequest:
      return "request not made";
    case BoothErrc::kConnectFailed:
      return "cannot connect";
    case BoothErrc::kTransferFailed:
      return "transfer failed";
    case BoothErrc::kTimedOut:
      return "timed out";
    case BoothErrc::kBadStatus:
      return "refused by the server";
    case BoothErrc::kReadFailed:
      return "read failed";
    case BoothErrc::kWriteFailed:
      return "write failed";
  }
  return "unknown booth error";
}

}  // namespace lumora::booth
