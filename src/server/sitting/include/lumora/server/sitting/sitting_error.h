#pragma once
// Failures of the sitting's journal and of packing its answers (lumora/common/result.h). The
// journal's read comes back as a Result; a packing failure unwinds through the end of the
// sitting as SittingError. What the proctor is told is made from the code by the window or
// console; the cause (the file, the entry, the system's error) goes to the diagnostic log.

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::server {

enum class SittingErrc {
  kJournalMissing,     // there is no sitting journal
  kJournalUnreadable,  // the journal cannot be read
  kNotAJournal,        // the file does not start like a sitting journal
  kAnswersChanged,     // an answer package changed while it was packed
  kArchiveTestFailed,  // the packed archive does not pass its test
  kPackFailed,         // the archive cannot be written or given its name
};

// Short English text for a code, e.g. "not a sitting journal".
std::string_view ErrcText(SittingErrc code);

// A failure that unwinds: what() is "<code's text>: <cause>".
class SittingError : public std::runtime_error {
 public:
  SittingError(SittingErrc code, std::string cause);
  SittingErrc code() const { return code_; }
  const std::string& cause() const { return cause_; }

 private:
  SittingErrc code_;
  std::string cause_;
};

}  // namespace lumora::server
