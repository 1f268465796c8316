/*
 * Maps each sitting error code to a short English phrase and builds the exception that carries the
 * code and its cause, with the what() text composed by DescribeFailure.
 */
#include "lumora/server/sitting/sitting_error.h"

#include <utility>

#include "lumora/common/result.h"

namespace lumora::server {

std::string_view ErrcText(SittingErrc code) {
  switch (code) {
    case SittingErrc::kJournalMissing:
      return "no sitting journal";
    case SittingErrc::kJournalUnreadable:
      return "sitting journal unreadable";
    case SittingErrc::kNotAJournal:
      return "not a sitting journal";
    case SittingErrc::kAnswersChanged:
      return "changed while it was packed";
    case SittingErrc::kArchiveTestFailed:
      return "archive test failed";
    case SittingErrc::kPackFailed:
      return "archive not written";
  }
  return "unknown sitting error";
}

// The base class is initialised first and gets a copy of cause; only then is cause moved into
// cause_, so both hold the full text.
SittingError::SittingError(SittingErrc code, std::string cause)
    : std::runtime_error(DescribeFailure(Failure<SittingErrc>{code, cause})),
      code_(code),
      cause_(std::move(cause)) {}

}  // namespace lumora::server
