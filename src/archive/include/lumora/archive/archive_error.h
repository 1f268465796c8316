#pragma once
// Errors of the zip layer. Every failure names its cause in the message (the archive or entry
// and what went wrong) and carries a code so that callers can react without parsing text.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/common/result.h"

namespace lumora {

enum class ArchiveErrc {
  kOpenFailed,        // the file cannot be opened or created
  kNotAZip,           // no end-of-central-directory record, or a directory that does not parse
  kTruncated,         // the file ends before an entry or the directory it declares
  kBadCrc,            // an entry's data does not match its stored CRC
  kBadData,           // the compressed data does not inflate
  kPasswordRequired,  // an encrypted entry was read without a password
  kWrongPassword,     // the password does not decrypt the entry
  kUnsafeName,        // the entry name would leave the target folder
  kNotFound,          // no entry of that name
  kUnsupported,       // compression method or encryption this layer does not read
  kReadFailed,        // a source file could not be read
  kWriteFailed,       // a target file could not be written
};

// Short English text for a code, e.g. "bad CRC".
std::string_view ArchiveErrcText(ArchiveErrc code);
// The same text under the name every library's codes share (lumora/common/result.h).
inline std::string_view ErrcText(ArchiveErrc code) { return ArchiveErrcText(code); }

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ArchiveErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ArchiveErrc code() const { return code_; }

 private:
  ArchiveErrc code_;
};

// The edge between the zip layer, which throws, and a caller that handles failures as values:
// runs `body` and hands back what it returns, or the ArchiveError it threw as a Failure with the
// same code and the error's own words as the cause. Any other exception passes through.
template <typename Body>
auto CatchArchiveError(Body&& body) {
  return CatchAsFailure<ArchiveError>(std::forward<Body>(body));
}

}  // namespace lumora
