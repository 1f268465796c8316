#pragma once
// Errors of the roster editor's core. Every failure names its cause in the message (the file,
// the field or the name that was refused) and carries a code for callers that react to it.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/common/result.h"

namespace lumora {

enum class RosterErrc {
  kNoTable,       // the operation needs an open table
  kReadFailed,    // a roster or source file cannot be read or parsed
  kWriteFailed,   // a roster file cannot be written
  kBadSource,     // an import source is damaged or empty where it must not be
  kMissingField,  // an import source lacks a chosen field
  kCodePage,      // a source text is not in the expected code page
  kBlankTable,    // "blank.xml" is missing or its fields differ from the edited table's
  kUnsafeName,    // a group text would make a file or folder name outside the output folder
};

// Short English text for a code, e.g. "unsafe name".
std::string_view RosterErrcText(RosterErrc code);
// The same text under the name every library's codes share (lumora/common/result.h).
inline std::string_view ErrcText(RosterErrc code) { return RosterErrcText(code); }

class RosterError : public std::runtime_error {
 public:
  RosterError(RosterErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  RosterErrc code() const { return code_; }

 private:
  RosterErrc code_;
};

// The edge between the roster editor's core, which throws, and a caller that handles failures
// as values: what `body` returns, or the RosterError it threw as a Failure with the same code
// and the error's own words (the proctor's message) as the cause.
template <typename Body>
auto CatchRosterError(Body&& body) {
  return CatchAsFailure<RosterError>(std::forward<Body>(body));
}

}  // namespace lumora
