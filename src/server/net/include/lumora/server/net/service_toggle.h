#pragma once
// What a start/stop toggle of the HTTP or FTP service did.

#include <string>

namespace lumora::server {

struct ToggleOutcome {
  enum class Result { kStarted, kStopped, kFailed };
  Result result = Result::kFailed;
  // kFailed: the message for the proctor ("HTTP启动目录 Web 没有找到!"); empty when the
  // described behaviour shows none of its own (a port that cannot be bound).
  std::string error;
  // kFailed: the system's reason, for the diagnostic log.
  std::string cause;
  bool Ok() const { return result != Result::kFailed; }
};

}  // namespace lumora::server
