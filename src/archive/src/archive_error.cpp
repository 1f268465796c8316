#include "lumora/archive/archive_error.h"

namespace lumora {

std::string_view ArchiveErrcText(ArchiveErrc code) {
  switch (code) {
    case ArchiveErrc::kOpenFailed:
      return "cannot open";
    case ArchiveErrc::kNotAZip:
      return "not a zip archive";
    case ArchiveErrc::kTruncated:
      return "truncated";
    case ArchiveErrc::kBadCrc:
      return "bad CRC";
    case ArchiveErrc::kBadData:
      return "damaged data";
    case ArchiveErrc::kPasswordRequired:
      return "password required";
    case ArchiveErrc::kWrongPassword:
      return "wrong password";
    case ArchiveErrc::kUnsafeName:
      return "unsafe entry name";
    case ArchiveErrc::kNotFound:
      return "no such entry";
    case ArchiveErrc::kUnsupported:
      return "unsupported";
    case ArchiveErrc::kReadFailed:
      return "read failed";
    case ArchiveErrc::kWriteFailed:
      return "write failed";
  }
  return "unknown archive error";
}

}  // namespace lumora
