#pragma once
// The HTTP exam protocol's command paths and result header names, for both sides. A request's
// command is its path compared with these names in full, ignoring ASCII letter case.

#include <string_view>

namespace lumora::protocol {

enum class HttpCommand {
  kFreeUser,
  kCheck,
  kLogin,
  kImage,
  kTestFile,
  kWorkDisk,
  kGetFtpPort,
  kGetTqInfo,
  kGetTestKey,
  kShowMicAdjustHint,
  kWait,
  kStart,
  kWork,
  kListenAnswer,
  kUpload,
  kUploadFile,
  kUploadOver,
  kOver,
  kRecordFail,
  // Our own extension (answers saved on the console as they are made, see saved_answer.h):
  // a server without it answers both as a missing web-folder file, 404.
  kSaveAnswer,
  kSavedAnswer,
  kSession,    // any path beginning with "/session"
  kWebFolder,  // anything else: a file of the web folder
};

// The path of a command as clients send it ("/login" for kLogin); empty for kSession and
// kWebFolder, which are not single paths.
std::string_view HttpCommandPath(HttpCommand command);
// Classifies a request path (without the query string).
HttpCommand ParseHttpCommand(std::string_view path);

// Content type of answers that carry results in headers.
inline constexpr std::string_view kResultContentType = "text/invalid";
inline constexpr std::string_view kSessionContentType = "text/HTML";

// Result header names, exactly as they go over the wire.
namespace header {
inline constexpr std::string_view kFreeUserId = "FreeUserID";
// /Check
inline constexpr std::string_view kCheckId = "id";
inline constexpr std::string_view kCheckName = "name";
inline constexpr std::string_view kCheckStatus = "status";
inline constexpr std::string_view kWorkDisk = "WorkDisk";
inline constexpr std::string_view kServerTime = "ServerTime";
inline constexpr std::string_view kDebug = "Debug";
inline constexpr std::string_view kTesting = "Testing";
inline constexpr std::string_view kCheckSize = "CheckSize";
inline constexpr std::string_view kCheckZipSize = "CheckZipSize";
inline constexpr std::string_view kClientVision = "ClientVision";
inline constexpr std::string_view kMicPosition = "MICPosition";
inline constexpr std::string_view kAdminPassword = "AdminPassword";
inline constexpr std::string_view kCheckMode = "CheckMode";
inline constexpr std::string_view kAnswerEncrypt = "AnswerEncrypt";
inline constexpr std::string_view kCheckWave = "CheckWave";
inline constexpr std::string_view kCheckList = "CheckList";
// /login
inline constexpr std::string_view kLoginId = "Id";
inline constexpr std::string_view kLoginName = "Name";
inline constexpr std::string_view kLoginStatus = "Status";
inline constexpr std::string_view kEFile = "EFile";
inline constexpr std::string_view kQId = "QId";
inline constexpr std::string_view kDKey = "DKey";
inline constexpr std::string_view kReplay = "Replay";
inline constexpr std::string_view kRewrite = "Rewrite";
inline constexpr std::string_view kUdpActive = "UDPActive";
inline constexpr std::string_view kUdpSendTq = "UDPSendTQ";
inline constexpr std::string_view kFileServer = "FileServer";
inline constexpr std::string_view kFtpPort = "FtpPort";
inline constexpr std::string_view kUseMp3Format = "Usemp3format";
inline constexpr std::string_view kConvertFormat = "ConvertFormat";
inline constexpr std::string_view kSampleRate = "SampleRate";
inline constexpr std::string_view kNoSoundRate = "nosoundrate";
inline constexpr std::string_view kRandom = "Random";
inline constexpr std::string_view kAllServerResponse = "AllServerResponse";
// Our extension: the answers the console keeps for a candidate who continues on another
// station (FormatSavedAnswerList); absent otherwise. Booths that do not know it ignore it.
inline constexpr std::string_view kSavedAnswers = "SavedAnswers";
// single-value commands
inline constexpr std::string_view kGetFtpPort = "FTPPort";
inline constexpr std::string_view kTqInfo = "TQInfo";
inline constexpr std::string_view kKey = "Key";
inline constexpr std::string_view kStart = "Start";
// Marker the web folder's answers carry (sent as a well-formed header line).
inline constexpr std::string_view kFtpAccount = "FTPAcount";
inline constexpr std::string_view kFtpAccountValue = "USER";
}  // namespace header

// Query parameter names.
namespace param {
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kIp = "ip";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kFileName = "FileName";
inline constexpr std::string_view kHint = "hint";
inline constexpr std::string_view kAnswer = "answer";
inline constexpr std::string_view kUserName = "username";
inline constexpr std::string_view kCheckStr = "checkstr";
inline constexpr std::string_view kCheckRst = "checkrst";
inline constexpr std::string_view kAction = "action";
// /SaveAnswer and /SavedAnswer (our extension); `file` names the answer file.
inline constexpr std::string_view kItem = "item";
inline constexpr std::string_view kSub = "sub";
inline constexpr std::string_view kMd5 = "md5";
}  // namespace param

// Values of the /Start header.
inline constexpr std::string_view kStartedAnswer = "OK";
inline constexpr std::string_view kNotStartedAnswer = "NO";
// /Check's id after the sitting started.
inline constexpr std::string_view kCheckStartedId = "Star";

}  // namespace lumora::protocol
