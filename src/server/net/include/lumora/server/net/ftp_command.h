#pragma once
// The command side of the FTP service: parsing of command lines and of PORT arguments, and
// the reply texts. No sockets here, so the parser can be fed anything.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::server {

// The longest command line accepted; a longer one closes the connection.
inline constexpr std::size_t kFtpMaxCommandLine = 4096;

struct FtpCommandLine {
  std::string verb;      // upper case
  std::string argument;  // the rest after one blank, bytes as sent (GBK)
};

// Splits one command line (with or without its CR LF). nullopt when there is no verb: the
// verb is 1 to 4 ASCII letters (a few commands are longer by one letter, like "XPWD").
std::optional<FtpCommandLine> ParseFtpCommandLine(std::string_view line);

struct FtpHostPort {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
};

// "h1,h2,h3,h4,p1,p2" of PORT, each a decimal 0-255.
std::optional<FtpHostPort> ParsePortArgument(std::string_view argument);
// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)."
std::string PassiveReply(const FtpHostPort& where);

// The user names of anonymous login, compared without regard to letter case.
bool IsAnonymousUser(std::string_view user);

// The command words the service knows; anything else is answered 500.
enum class FtpVerb {
  kUser,
  kPass,
  kSyst,
  kPwd,
  kCwd,
  kCdup,
  kType,
  kMode,
  kStru,
  kPort,
  kPasv,
  kRetr,
  kStor,
  kAppe,
  kList,
  kNlst,
  kNoop,
  kQuit,
  kSize,
  kUnknown
};
FtpVerb FtpVerbOf(std::string_view verb);

namespace ftp_reply {
inline constexpr std::string_view kGreeting = "220 Lumora FTP service ready.";
inline constexpr std::string_view kUnknownCommand = "500 Syntax error, command unrecognized.";
inline constexpr std::string_view kSyntaxError = "501 Syntax error in parameters or arguments.";
inline constexpr std::string_view kSystem = "215 WIN32";
inline constexpr std::string_view kNeedPassword = "331 Password required.";
inline constexpr std::string_view kLoggedIn = "230 User logged in.";
inline constexpr std::string_view kLoginRefused = "530 Login incorrect.";
inline constexpr std::string_view kNotLoggedIn = "530 Please login with USER and PASS.";
inline constexpr std::string_view kBadSequence = "503 Login with USER first.";
inline constexpr std::string_view kChanged = "250 Directory changed.";
inline constexpr std::string_view kTypeSet = "200 Type set.";
inline constexpr std::string_view kTypeRefused = "504 Command not implemented for that parameter.";
inline constexpr std::string_view kOk = "200 Command okay.";
inline constexpr std::string_view kPortOk = "200 PORT command successful.";
inline constexpr std::string_view kPortRefused = "500 Illegal PORT command.";
inline constexpr std::string_view kNeedDataMode = "425 Use PORT or PASV first.";
inline constexpr std::string_view kPasvFailed = "425 Cannot open passive connection.";
inline constexpr std::string_view kOpening = "150 Opening BINARY mode data connection.";
inline constexpr std::string_view kOpeningList =
    "150 Opening ASCII mode data connection for file list.";
inline constexpr std::string_view kTransferDone = "226 Transfer complete.";
inline constexpr std::string_view kNoDataConnection = "425 Can't open data connection.";
inline constexpr std::string_view kTransferAborted = "426 Connection closed; transfer aborted.";
inline constexpr std::string_view kFileUnavailable = "550 File unavailable.";
inline constexpr std::string_view kFileNotCreated = "550 File could not be created.";
inline constexpr std::string_view kUploadRefused = "550 Uploads are accepted in UploadDir only.";
inline constexpr std::string_view kOutsideRoot = "550 Folder outside the FTP root.";
inline constexpr std::string_view kNoSpace = "452 Insufficient storage space in system.";
inline constexpr std::string_view kLocalError = "451 Requested action aborted: local error.";
inline constexpr std::string_view kGoodbye = "221 Goodbye.";
inline constexpr std::string_view kTimeout = "421 Timeout.";
inline constexpr std::string_view kShuttingDown = "421 Service shutting down.";
}  // namespace ftp_reply

}  // namespace lumora::server
