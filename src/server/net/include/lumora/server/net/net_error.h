#pragma once
// Failures of the server's network services (lumora/common/result.h). The proctor's messages
// for a failed start are made from the code by ServiceStartMessage, at the window or console
// that shows them; the cause (addresses, folders, the socket's error) goes to the diagnostic
// log.

#include <string_view>

#include "lumora/common/result.h"

namespace lumora::server {

enum class NetErrc {
  kWebFolderMissing,  // the "Web" folder the HTTP service serves is not there
  kFtpFolderMissing,  // the "Ftp" folder the FTP service serves is not there
  kBadAddress,        // a listening or target address that does not parse
  kBindFailed,        // a listening socket cannot be opened, bound or put to listen
  kSocketFailed,      // the UDP sender cannot be opened
  kBadOption,         // a network option with a value it does not take
};

// Short English text for a code, e.g. "port cannot be bound".
std::string_view ErrcText(NetErrc code);

// The proctor's message when a service does not start ("HTTP启动目录 Web 没有找到!"); empty
// for the failures that show no message of their own (a port that cannot be bound: the
// proctor sees the summary of whoever started the service).
std::string_view ServiceStartMessage(NetErrc code);

}  // namespace lumora::server
