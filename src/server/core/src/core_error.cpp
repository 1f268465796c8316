#include "lumora/server/core/core_error.h"

namespace lumora::server {

std::string_view ErrcText(CoreErrc code) {
  switch (code) {
    case CoreErrc::kNoRosterFiles:
      return "no roster files";
    case CoreErrc::kUnreadableFile:
      return "file unreadable";
    case CoreErrc::kMergedRosterMissing:
      return "merged roster missing";
    case CoreErrc::kDuplicateExamNumbers:
      return "duplicate exam numbers";
    case CoreErrc::kEmptyList:
      return "nothing listed";
    case CoreErrc::kCancelled:
      return "cancelled";
    case CoreErrc::kWriteFailed:
      return "write failed";
    case CoreErrc::kPackageMissing:
      return "package missing";
    case CoreErrc::kPackageDamaged:
      return "package damaged";
    case CoreErrc::kInnerPackagesDamaged:
      return "candidate packages damaged";
    case CoreErrc::kPackageUnreadable:
      return "package unreadable";
  }
  return "unknown console error";
}

}  // namespace lumora::server
