#pragma once
// The booth core's failures (lumora/common/result.h has the convention). The messages the
// booth shows are its own fixed texts; these codes and their causes go to the logs.

#include <string_view>

namespace lumora::booth {

enum class BoothErrc {
  kBadRequest,      // the request could not be made (a value GBK cannot hold)
  kConnectFailed,   // the server could not be reached at all
  kTransferFailed,  // the connection broke or the transfer did not run
  kTimedOut,        // the transfer stalled, or crawled past its time limit
  kBadStatus,       // the server answered with another status than success
  kReadFailed,      // a local file to send cannot be read
  kWriteFailed,     // what arrived cannot be written to its local file
};

// Short English text for a code, e.g. "cannot connect".
std::string_view BoothErrcText(BoothErrc code);
inline std::string_view ErrcText(BoothErrc code) { return BoothErrcText(code); }

}  // namespace lumora::booth
