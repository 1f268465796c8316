#include "lumora/server/net/net_error.h"

namespace lumora::server {

std::string_view ErrcText(NetErrc code) {
  switch (code) {
    case NetErrc::kWebFolderMissing:
      return "web folder missing";
    case NetErrc::kFtpFolderMissing:
      return "FTP folder missing";
    case NetErrc::kBadAddress:
      return "bad address";
    case NetErrc::kBindFailed:
      return "port cannot be bound";
    case NetErrc::kSocketFailed:
      return "socket cannot be opened";
    case NetErrc::kBadOption:
      return "bad network option";
  }
  return "unknown network error";
}

std::string_view ServiceStartMessage(NetErrc code) {
  switch (code) {
    case NetErrc::kWebFolderMissing:
      return "HTTP启动目录 Web 没有找到!";
    case NetErrc::kFtpFolderMissing:
      return "FTP 启动目录 Ftp 没找到.";
    case NetErrc::kBadAddress:
    case NetErrc::kBindFailed:
    case NetErrc::kSocketFailed:
    case NetErrc::kBadOption:
      return {};
  }
  return {};
}

}  // namespace lumora::server
