/*
 * Answers the HTTP requests of the exam booths. Handle builds one Request for each call, which
 * turns the path into a command, runs the handler for it and hands back an answer made of headers,
 * a body or the path of a file to send. The handlers read and change the shared candidate list,
 * sitting state, loaded tests and settings that come in through parts_. An upload can take two
 * steps: UploadTarget names the file before the request is handled, so that the body can be
 * written beside it, and the handler then commits that file. A handler reports a failure by
 * throwing, which Handle turns into a plain 500.
 */
#include "lumora/server/net/http_exam_protocol.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "lumora/common/diagnostic_log.h"
#include "lumora/common/file_search.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"
#include "lumora/common/time_text.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_command.h"
#include "lumora/protocol/http_query.h"
#include "lumora/protocol/saved_answer.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/saved_answers.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/net/path_guard.h"

namespace lumora::server {
namespace fs = std::filesystem;
namespace header = protocol::header;
namespace param = protocol::param;
using protocol::HttpCommand;

namespace {

constexpr std::string_view kMicHintText = "协助调节录音音量";
constexpr std::string_view kAccessDeniedPage =
    "<html><head><title>Error</title></head><body><h1>Access denied</h1>\r"
    "You do not have sufficient privileges to access this document.</body></html>";
constexpr std::string_view kNotFoundPage =
    "<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>";
constexpr std::string_view kSessionPageStart =
    "<html><head><title>Virtual folder</title></head><body>";
constexpr std::string_view kSessionPageEnd = "</body></html>";
constexpr std::string_view kSessionCleared =
    "<h1>Session cleared</h1><p><a href=\"/sessions\">Back</a></p>";
constexpr std::string_view kNoSession = "<p color=#FF000>No session</p>";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kIndexFile = "index.html";
constexpr std::string_view kPhotoExtension = ".jpg";
constexpr std::string_view kFullWidthSemicolon = "；";
constexpr std::string_view kFullWidthComma = "，";

// The file an upload of `name` replaces: inside the upload folder only (created when
// missing), never through a link that leads out of it.
std::optional<fs::path> UploadTargetFor(const ServerPaths& paths, const std::string& name) {
  std::error_code ec;
  // A folder that cannot be made fails the upload's write, which answers the booth.
  fs::create_directories(paths.upload_dir, ec);
  auto target = ResolveInsideIgnoringCase(paths.upload_dir, name);
  // The saved answers are replaced only through /SaveAnswer, from the candidate's station.
  if (target && IsInsideSavedAnswers(paths.upload_dir, paths.saved_answers, *target)) {
    // Tested on the resolved path and not on the name as sent, so another spelling of the same
    // place is refused too. Nothing returned here becomes a 403 in UploadFile.
    return std::nullopt;
  }
  return target;
}

// Saved answers are taken while the exam of the sitting runs, up to its end.
bool SittingRuns(const SittingState& state, const CandidateList& candidates) {
  return state.ExamStarted() && !candidates.SittingClosed();
}

// The file a saved answer of `row` named `name` lies in (its folder created, durably), or
// nothing for a name no booth makes.
std::optional<fs::path> SavedAnswerTarget(const ServerPaths& paths, const CandidateRow& row,
                                          const std::string& name) {
  // The name is tested before the folder is made, so a refused name leaves no new folder behind. A
  // caption that gives no folder is refused in the same way.
  if (!protocol::IsSavedAnswerName(name)) return std::nullopt;
  const auto folder = SavedAnswerFolder(paths, row.caption);
  if (!folder) return std::nullopt;
  CreateFolderDurably(*folder);
  return ResolveInsideIgnoringCase(*folder, name);
}

// ContentTypeOf lowers the extension before it looks here, so a new key must be in lower case and
// begin with the dot; a key such as ".PNG" would never be found.
std::map<std::string, std::string, std::less<>> MakeMimeTypes() {
  return {
      {".htm", "text/html"},       {".html", "text/html"},
      {".txt", "text/plain"},      {".css", "text/css"},
      {".js", "text/javascript"},  {".json", "application/json"},
      {".xml", "text/xml"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".png", "image/png"},
      {".gif", "image/gif"},       {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},    {".svg", "image/svg+xml"},
      {".pdf", "application/pdf"}, {".zip", "application/zip"},
      {".mp3", "audio/mpeg"},      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},       {".swf", "application/x-shockwave-flash"},
  };
}

// Cuts blanks, tabs and line breaks at both ends and keeps those inside: " a b\r\n" becomes "a b".
// A text of blanks alone gives an empty string, which callers use as their test for a missing
// value.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The wall clock of the server's own time zone, as a time without a zone. localtime_r fills the
// caller's struct, so requests handled at the same moment do not share a buffer.
std::chrono::local_seconds LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, while chrono takes the real year and months from
  // 1: tm_year 100 with tm_mon 0 is January 2000.
  const local_days date{year{local.tm_year + 1900} /
                        month{static_cast<unsigned>(local.tm_mon + 1)} /
                        day{static_cast<unsigned>(local.tm_mday)}};
  return date + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

// An unreadable or missing path counts as not regular instead of throwing. The test follows
// symbolic links, so it says nothing about where the file lies; callers check that separately.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Throws when the size cannot be read, for instance when the file vanished after IsRegularFile saw
// it. Handle then answers 500 instead of a file answer with a wrong length.
std::uint64_t FileSizeOf(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec)
    throw std::runtime_error("cannot read the size of " + path.string() + ": " + ec.message());
  return size;
}

// The last number of a dotted address, or nothing for another form.
std::optional<int> LastOctet(std::string_view address) {
  const auto dot = address.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view tail = address.substr(dot + 1);
  if (tail.empty() || tail.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : tail) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// What a booth is told about its test. AssignTest fills the members by position, so their order
// must stay file name, test id, key. A login succeeds only when none of the three is empty.
struct Assignment {
  std::string efile;
  std::string qid;
  std::string dkey;
  bool Complete() const { return !efile.empty() && !qid.empty() && !dkey.empty(); }
};

// The test a login gets, by [ostria] ClientXuanti.
std::optional<Assignment> AssignTest(const LoadedTestSet& tests, std::string_view mode,
                                     std::string_view client_address, int login_count) {
  if (mode == "0") {
    if (tests.empty()) return std::nullopt;
    std::size_t index = 0;
    if (tests.size() == 2) {
      // Neighbouring machines alternate between the two tests.
      index = static_cast<std::size_t>(LastOctet(client_address).value_or(0) % 2);
    } else {
      // Otherwise the tests are dealt out in turn by the number of logins so far: with three tests
      // and a count of 7 the index is 1. A negative count is taken as 0, since the cast to an
      // unsigned type would make it huge. One loaded test always gives index 0.
      index = static_cast<std::size_t>(login_count < 0 ? 0 : login_count) % tests.size();
    }
    const LoadedTest& test = tests[index];
    return Assignment{test.file_name, test.test_id, test.key};
  }
  if (mode == "1") {
    // The three lists are joined in the same order, so the n-th file name, id and key belong
    // together: two tests give "a;b" in each of the members. With no tests the strings stay empty
    // and Complete() is false.
    Assignment all;
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const std::string_view separator = i == 0 ? "" : ";";
      all.efile += std::string(separator) + tests[i].file_name;
      all.qid += std::string(separator) + tests[i].test_id;
      all.dkey += std::string(separator) + tests[i].key;
    }
    return all;
  }
  return std::nullopt;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

}  // namespace

// One request in progress: parameters, answer under construction and the shared state.
class HttpExamProtocol::Request {
 public:
  // Keeps references to the protocol and the request data, so both must outlive this object;
  // Handle uses it as a temporary within one expression. It is also built inside Handle's try
  // block, so an exception thrown while the query is parsed ends as a 500 as well.
  Request(HttpExamProtocol& protocol, const HttpRequestData& data)
      : protocol_(protocol),
        parts_(protocol.parts_),
        data_(data),
        settings_(parts_.settings.Get()) {
    const auto [path, query] = protocol::SplitTarget(data.target);
    path_ = std::string(path);
    query_ = protocol::QueryParameters(query);
  }

  // Each case either sets headers, changes the candidate's row or calls one handler. A handler
  // that returns early without touching answer_ sends the answer just as HttpAnswer constructs it.
  HttpAnswer Run() {
    const HttpCommand command = protocol::ParseHttpCommand(path_);
    // These two commands are answered without a line in the HTTP log and without counting a view
    // change; the others do both before their handler runs, so a request that fails later is
    // logged too.
    if (command != HttpCommand::kFreeUser && command != HttpCommand::kStart) LogRequest();
    switch (command) {
      case HttpCommand::kFreeUser:
        FreeUser();
        break;
      case HttpCommand::kCheck:
        Check();
        break;
      case HttpCommand::kLogin:
        Login();
        break;
      case HttpCommand::kImage:
        Image();
        break;
      case HttpCommand::kTestFile:
        TestFile();
        break;
      case HttpCommand::kWorkDisk:
        AddHeader(header::kWorkDisk, settings_->work_disk);
        break;
      case HttpCommand::kGetFtpPort:
        AddHeader(header::kGetFtpPort, settings_->ftp_port);
        break;
      case HttpCommand::kGetTqInfo:
        TqInfo();
        break;
      case HttpCommand::kGetTestKey:
        TestKey();
        break;
      case HttpCommand::kShowMicAdjustHint:
        MicHint();
        break;
      case HttpCommand::kWait:
        Update({{kSubAddress, data_.client_address},
                {kSubStatus, std::string(kStatusWaiting)},
                {kSubRecordTime, Now("DHMS")},
                {kSubStageMark, std::string(kStageWaiting)}});
        break;
      case HttpCommand::kStart:
        AddHeader(header::kStart, parts_.state.ExamStarted() ? protocol::kStartedAnswer
                                                             : protocol::kNotStartedAnswer);
        break;
      case HttpCommand::kWork:
        Update({{kSubStatus, std::string(kStatusWorking)},
                {kSubRecordTime, Now("DHMS")},
                {kSubStageMark, std::string(kStageWorking)}});
        break;
      case HttpCommand::kListenAnswer:
        Update({{kSubAnswer, query_.Get(param::kAnswer)}});
        break;
      // The three upload commands are separate: this one and kUploadOver only set the status and
      // time of the row and leave its stage mark alone, while UploadFile stores the data and does
      // not touch the row.
      case HttpCommand::kUpload:
        Update({{kSubStatus, std::string(kStatusUploading)}, {kSubRecordTime, Now("DHMS")}});
        break;
      case HttpCommand::kUploadFile:
        UploadFile();
        break;
      case HttpCommand::kUploadOver:
        Update({{kSubStatus, std::string(kStatusUploaded)}, {kSubRecordTime, Now("DHMS")}});
        break;
      case HttpCommand::kOver:
        Update({{kSubStatus, std::string(kStatusFinished)},
                {kSubRecordTime, Now("DHMS")},
                {kSubStageMark, std::string(kStageFinished)}});
        break;
      case HttpCommand::kRecordFail:
        RecordFail();
        break;
      case HttpCommand::kSaveAnswer:
        SaveAnswer();
        break;
      case HttpCommand::kSavedAnswer:
        SavedAnswerFile();
        break;
      case HttpCommand::kSession:
        Session();
        break;
      case HttpCommand::kWebFolder:
        WebFolder();
        break;
    }
    // A member is not moved by a plain return, so the move is spelled out. It leaves answer_
    // emptied, and Run must therefore be called only once for a Request.
    return std::move(answer_);
  }

 private:
  std::string Now(std::string_view kind) const { return parts_.time_text(kind); }
  std::string User() const { return query_.Get(param::kUser); }

  // A header with an empty value is not sent at all; results set the content type.
  void AddHeader(std::string_view name, std::string_view utf8_value) {
    AddRawHeader(name, Utf8ToGbk(utf8_value));
  }
  // For values that are echoed back exactly as the client sent them. A line break inside a
  // value would start a header of the sender's choosing, so breaks become blanks.
  void AddRawHeader(std::string_view name, std::string raw_value) {
    // Set before the test for an empty value, so a command whose only header is left out, such as
    // TqInfo with no tests, still answers with the result content type.
    answer_.content_type = std::string(protocol::kResultContentType);
    if (raw_value.empty()) return;
    for (char& c : raw_value) {
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    answer_.headers.emplace_back(std::string(name), std::move(raw_value));
  }

  void Update(std::initializer_list<SubItemPair> pairs) {
    parts_.candidates.UpdateCandidateRow(-1, User(), pairs);
  }

  void LogRequest() {
    protocol_.LogLine(Now("DHMS") + " 命令 " + data_.method + " " + path_ + " 来源于 " +
                      data_.client_address + ":" + std::to_string(data_.client_port) + " " +
                      User());
    parts_.candidates.AddViewChanges(1);
  }

  // Hands out the next free exam number while the system test is on. When the numbers run out, the
  // mode is switched off in the shared settings, so later requests no longer ask for one; the
  // booth gets no header then.
  void FreeUser() {
    std::string exam_number;
    if (settings_->system_test) exam_number = parts_.state.TakeFreeUser();
    if (Trim(exam_number).empty() && settings_->system_test) {
      // The settings are shared as a constant object, so the change is made on a copy that
      // replaces the whole set. This request goes on with the set it started with.
      ServerSettings changed = *settings_;
      changed.system_test = false;
      parts_.settings.Set(std::move(changed));
    }
    AddHeader(header::kFreeUserId, exam_number);
  }

  // Sent to known and unknown candidates alike. Text settings that are empty are missing from the
  // answer, while a number is sent even when it is zero, because Decimal(0) is "0" and not an
  // empty text.
  void SettingsHeadersForCheck() {
    const ServerSettings& s = *settings_;
    AddHeader(header::kWorkDisk, s.work_disk);
    AddHeader(header::kServerTime, SystemTimeText(LocalNow()));
    AddHeader(header::kDebug, BoolText(s.debug));
    AddHeader(header::kTesting, BoolText(s.testing));
    AddHeader(header::kCheckSize, Decimal(s.check_size));
    AddHeader(header::kCheckZipSize, Decimal(s.check_zip_size));
    AddHeader(header::kClientVision, ClientVersionForCheck(s));
    AddHeader(header::kMicPosition, Decimal(s.mic_position));
    AddHeader(header::kAdminPassword, s.admin_password);
    AddHeader(header::kCheckMode, s.check_mode);
    AddHeader(header::kAnswerEncrypt, BoolText(s.password));
    AddHeader(header::kCheckWave, s.check_wave);
    AddHeader(header::kCheckList, s.check_list);
  }

  // Once the exam has started, anyone but a continued candidate gets the fixed "started" id
  // instead of their own, with no name or status. Before the start, an unknown candidate gets no
  // id header at all, only the settings.
  void Check() {
    answer_.content_type = std::string(protocol::kResultContentType);
    const auto row = parts_.candidates.Row(User());
    // A candidate continued on another station logs in there after the start.
    if (parts_.state.ExamStarted() && !(row && row->continued)) {
      AddHeader(header::kCheckId, protocol::kCheckStartedId);
    } else if (row) {
      // The id goes back in the bytes the client sent, through GetRaw and AddRawHeader; AddHeader
      // would convert it to GBK a second time.
      AddRawHeader(header::kCheckId, query_.GetRaw(param::kUser));
      AddHeader(header::kCheckName, Trim(row->sub_items[kSubName]));
      AddHeader(header::kCheckStatus, Trim(row->Status()));
    }
    SettingsHeadersForCheck();
  }

  void Login() {
    answer_.content_type = std::string(protocol::kResultContentType);
    // Held until the login is counted at the end. Choosing a test reads LoginCount and AddLogin
    // raises it later, so without the lock two booths logging in together could read the same
    // count and get the same test out of turn, or both find the row's status empty and be counted
    // twice.
    const std::lock_guard lock(protocol_.login_mutex_);
    const std::string user = User();
    const auto row = parts_.candidates.Row(user);
    std::optional<Assignment> assignment;
    if (row) {
      const auto tests = parts_.tests.Get();
      assignment = AssignTest(*tests, Trim(settings_->client_xuanti), data_.client_address,
                              parts_.state.LoginCount());
    }
    const bool success = row && assignment && assignment->Complete();
    const std::string status_before = row ? Trim(row->Status()) : std::string();
    if (success) {
      AddRawHeader(header::kLoginId, query_.GetRaw(param::kUser));
      AddHeader(header::kLoginName, Trim(row->sub_items[kSubName]));
      AddHeader(header::kLoginStatus, status_before);
      AddHeader(header::kEFile, assignment->efile);
      AddHeader(header::kQId, assignment->qid);
      AddHeader(header::kDKey, assignment->dkey);
    }
    // These settings follow whether or not the login succeeded. A failed login differs by the
    // missing id, name, status and test headers, not by its HTTP status.
    const ServerSettings& s = *settings_;
    AddHeader(header::kReplay, BoolText(s.replay));
    AddHeader(header::kRewrite, BoolText(s.rewrite));
    AddHeader(header::kUdpActive, BoolText(s.udp_active));
    AddHeader(header::kUdpSendTq, BoolText(s.udp_send_tq));
    AddHeader(header::kFileServer, s.file_server);
    AddHeader(header::kFtpPort, s.ftp_port);
    AddHeader(header::kUseMp3Format, BoolText(s.usemp3format));
    AddHeader(header::kConvertFormat, s.convert_format);
    AddHeader(header::kSampleRate, Decimal(s.sample_rate));
    AddHeader(header::kNoSoundRate, s.no_sound_rate);
    AddHeader(header::kRandom, s.random);
    AddHeader(header::kAllServerResponse, BoolText(s.all_server_response));
    // Past this point row and assignment are both known to hold a value, which the code below
    // relies on.
    if (!success) return;
    // A candidate who continues on another station learns the names and digests of the answers
    // already stored, and can then fetch each one through SavedAnswerFile.
    if (row->continued) {
      std::vector<protocol::SavedAnswerEntry> saved;
      for (const SavedAnswer& answer : row->saved_answers)
        saved.push_back({answer.file, answer.md5});
      AddHeader(header::kSavedAnswers, protocol::FormatSavedAnswerList(saved));
    }

    // exchange returns the old value, so just one login finds false and the callback runs at most
    // once in the life of the protocol object. It runs with login_mutex_ held: a slow callback
    // holds up the other logins.
    if (!protocol_.first_login_seen_.exchange(true) && protocol_.on_first_login_) {
      protocol_.on_first_login_(row->caption);
    }
    // Only a row without a status is marked and counted. Logging in again after a restart of the
    // booth still gets its headers, but neither sets the status back nor raises the count that
    // deals out the tests.
    if (row->Status().empty()) {
      const std::string& efile = assignment->efile;
      // The test name is the part before the first dot: "A01.dat;A02.dat" is shown as "A01".
      // Without a dot, find gives npos and the whole text is kept.
      parts_.candidates.UpdateCandidateRow(-1, user,
                                           {{kSubAddress, data_.client_address},
                                            {kSubStatus, std::string(kStatusLoggedIn)},
                                            {kSubTestName, efile.substr(0, efile.find('.'))},
                                            {kSubRecordTime, Now("DHMS")},
                                            {kSubStageMark, std::string(kStageLoggedIn)}});
      parts_.state.AddLogin();
    }
  }

  // Only names the file and its size; the contents are not read here. Callers must have checked
  // that the file is regular and may be given out.
  void SendFile(const fs::path& file, std::string_view content_type) {
    answer_.file = file;
    answer_.file_size = FileSizeOf(file);
    answer_.content_type = std::string(content_type);
  }

  void Image() {
    const fs::path& folder = settings_->photo;
    const std::string user = User();
    if (folder.empty() || user.empty()) return;
    // A plain file name only: no separator, no climbing.
    if (user.find_first_of("/\\") != std::string::npos || user.find("..") != std::string::npos ||
        user.find(':') != std::string::npos) {
      return;
    }
    fs::path found;
    FindFileInTree(folder, user + std::string(kPhotoExtension), true, found);
    if (found.empty()) return;
    // The walk matches without regard to case but names the file as asked ("0103.jpg");
    // schools deliver photos named on Windows ("0103.JPG").
    const auto on_disk = FindEntryIgnoringCase(found.parent_path(), found.filename().string());
    // The entry found may be a link, so its place is checked again after the search: a photo that
    // resolves outside the photo folder is not sent. As with no photo at all, the booth just gets
    // an answer without a file.
    if (!on_disk || !IsRegularFile(*on_disk) || !IsInsideFolder(folder, *on_disk)) return;
    SendFile(*on_disk, "image/jpeg");
  }

  void TestFile() {
    // The requested name is resolved below the FTP root, regardless of case. A name that leads
    // outside, a missing file and a saved answer all end the same way, with no file and no log
    // line.
    const auto file = ResolveInsideIgnoringCase(parts_.paths.ftp_root, query_.Get(param::kFile));
    if (!file || !IsRegularFile(*file)) return;
    // The saved answers go back only through /SavedAnswer, to the candidate's station.
    if (IsInsideSavedAnswers(parts_.paths.upload_dir, parts_.paths.saved_answers, *file)) return;
    protocol_.LogLine(User() + " 请求通过http下载试题：" + file->string());
    SendFile(*file, kOctetStream);
  }

  // Each name is followed by ";", the last one too: two tests give "a;b;". Entries with a blank
  // file name are skipped, and an empty list sends no header.
  void TqInfo() {
    std::string text;
    for (const auto& test : *parts_.tests.Get()) {
      if (Trim(test.file_name).empty()) continue;
      text += test.file_name + ";";
    }
    AddHeader(header::kTqInfo, text);
  }

  void TestKey() {
    const std::string wanted = query_.Get(param::kFileName);
    std::string key;
    for (const auto& test : *parts_.tests.Get()) {
      // The search does not stop at a match, so when two tests have the same name apart from case,
      // the key of the later one is sent. Without a match the key stays empty and its header is
      // left out.
      if (protocol::EqualsIgnoreCase(test.file_name, wanted)) key = test.key;
    }
    AddHeader(header::kKey, key);
  }

  void MicHint() {
    const bool yes = protocol::EqualsIgnoreCase(query_.Get(param::kHint), "Yes");
    Update({{kSubAddress, data_.client_address},
            {kSubProgress, yes ? std::string(kMicHintText) : std::string(" ")},
            {kSubRecordTime, Now("DHMS")},
            {kSubStageMark, std::string(kStageWaiting)}});
  }

  // The name is judged before the upload error is looked at, so a refused name gets its 403 even
  // when the transfer failed as well. An empty name is not an error: nothing is stored and nothing
  // is reported.
  void UploadFile() {
    const std::string name = query_.Get(param::kFile);
    if (name.empty()) return;
    const auto target = UploadTargetFor(parts_.paths, name);
    if (!target) {
      answer_.status = 403;
      answer_.content_type = "text/plain";
      answer_.body = "Refused upload name: " + name;
      return;
    }
    protocol_.LogLine(Now("HMS") + " 请求上传:" + target->string() + " ");
    // The package replaces the stored one only whole and on disk; a failed upload (disk full,
    // cut off) leaves the stored package as it was and answers 500.
    if (!data_.upload_error.empty()) throw std::runtime_error(data_.upload_error);
    std::shared_ptr<ReplacementFile> upload = data_.upload;
    // No file was filled while the body arrived, so the body is in memory; it takes the same way
    // through a replacement file, and Commit below serves both cases.
    if (!upload) {
      upload = std::make_shared<ReplacementFile>(*target);
      upload->Write(data_.body);
    }
    upload->Commit();
    protocol_.LogLine(Now("HMS") + " 上传答案:" + target->string() + " ");
  }

  // A refused saved answer: the reason goes to the booth and into the HTTP log.
  void RefuseSave(unsigned status, std::string_view reason) {
    answer_.status = status;
    answer_.content_type = "text/plain";
    answer_.body = std::string(reason);
    protocol_.LogLine(Now("HMS") + " 拒绝保存答案:" + User() + " " + query_.Get(param::kFile) +
                      " " + std::string(reason) + " ");
  }

  // The checks run from who is asking to what is sent: candidate, running exam, station, name,
  // digest. Those about permission answer 403 and those about the request's form 400, and no data
  // is written or committed here until they have passed.
  void SaveAnswer() {
    const auto row = parts_.candidates.Row(User());
    if (!row) return RefuseSave(403, "Unknown candidate");
    if (!SittingRuns(parts_.state, parts_.candidates)) {
      return RefuseSave(403, "The exam is not running");
    }
    // The empty address is refused on its own: a row that has no station yet must not match a
    // request whose address is empty too.
    if (row->Address().empty() || row->Address() != data_.client_address) {
      return RefuseSave(403, "Not the candidate's station");
    }
    const std::string name = query_.Get(param::kFile);
    if (!protocol::IsSavedAnswerName(name)) return RefuseSave(400, "Refused answer name");
    // Lowered first, so a booth may send the digest in capitals and still match the comparison
    // below.
    const std::string md5 = protocol::AsciiLowerCopy(query_.Get(param::kMd5));
    if (!protocol::IsMd5Hex(md5)) return RefuseSave(400, "md5 is not 32 hexadecimal digits");
    if (!data_.upload_error.empty()) throw std::runtime_error(data_.upload_error);
    std::shared_ptr<ReplacementFile> upload = data_.upload;
    if (!upload) {
      const auto target = SavedAnswerTarget(parts_.paths, *row, name);
      if (!target) return RefuseSave(400, "Refused answer name");
      upload = std::make_shared<ReplacementFile>(*target);
      upload->Write(data_.body);
    }
    // The digest is taken from the temporary file, so it covers what was really written. On a
    // mismatch the temporary file is dropped and an answer stored earlier under this name stays as
    // it was.
    if (Md5HexOfFile(upload->TemporaryPath()) != md5) {
      upload->Discard();
      return RefuseSave(400, "md5 does not match the body");
    }
    // On disk (file and folder) before the list records it, and the journal has it before
    // the booth hears 200.
    upload->Commit();
    // The name recorded is that of the file written, not the spelling in the query, because
    // SavedAnswerFile later looks for the file by the recorded name.
    SavedAnswer saved{upload->Target().filename().string(), md5, query_.Get(param::kItem),
                      query_.Get(param::kSub), upload->BytesWritten()};
    // The sitting may close between the check at the top and this call, so the list has the last
    // word, and the booth hears 200 only when the answer was recorded.
    if (parts_.candidates.AddSavedAnswer(row->caption, std::move(saved)) !=
        CandidateList::SaveOutcome::kSaved) {
      return RefuseSave(403, "The exam is not running");
    }
    protocol_.LogLine(Now("HMS") + " 保存答案:" + upload->Target().string() + " ");
  }

  // Unlike saving, fetching needs only the services started and the sitting open, not the exam
  // started. The address must still be that of the candidate's station.
  void SavedAnswerFile() {
    const auto row = parts_.candidates.Row(User());
    if (!row) return RefuseSave(403, "Unknown candidate");
    if (parts_.candidates.SittingClosed() || !parts_.state.ServicesStarted()) {
      return RefuseSave(403, "The sitting is not running");
    }
    if (row->Address().empty() || row->Address() != data_.client_address) {
      return RefuseSave(403, "Not the candidate's station");
    }
    // The name is looked up in the candidate's own list and only the recorded name is used on
    // disk, so a file that lies in the folder without being listed is not served. The pointer
    // found refers to data of row, which must stay alive until the file is resolved.
    const SavedAnswer* saved = row->FindSavedAnswer(query_.Get(param::kFile));
    const auto folder = SavedAnswerFolder(parts_.paths, row->caption);
    const auto file = saved && folder ? FindEntryIgnoringCase(*folder, saved->file) : std::nullopt;
    if (!file || !IsRegularFile(*file)) {
      answer_.status = 404;
      answer_.content_type = "text/plain";
      answer_.body = "No saved answer of that name";
      return;
    }
    SendFile(*file, kOctetStream);
  }

  void RecordFail() {
    // The collected text is split at ";" (records) and "," (fields): a field must hold
    // neither. Their full-width forms keep what a Chinese text meant.
    const auto field = [](std::string text) {
      std::string clean;
      // Going byte by byte does not split a character in UTF-8, where the bytes of ";" and ","
      // never occur inside a longer one. For example "a;b,c" becomes "a；b，c".
      for (char c : text) {
        if (c == ';') {
          clean += kFullWidthSemicolon;
        } else if (c == ',') {
          clean += kFullWidthComma;
        } else {
          clean += c;
        }
      }
      return clean;
    };
    // Six fields in a fixed order: user, name, address, check text, check result, time. The
    // address and the time are made by the server and skip the replacement.
    const std::string record = field(User()) + "," + field(query_.Get(param::kUserName)) + "," +
                               data_.client_address + "," + field(query_.Get(param::kCheckStr)) +
                               "," + field(query_.Get(param::kCheckRst)) + "," + Now("YMDHM");
    parts_.state.AppendRecordFail(record);
  }

  // No session is kept or ended here: the action only chooses which of two fixed texts stands in
  // the page.
  void Session() {
    answer_.content_type = std::string(protocol::kSessionContentType);
    const bool close = protocol::EqualsIgnoreCase(query_.Get(param::kAction), "close");
    answer_.body = std::string(kSessionPageStart) +
                   std::string(close ? kSessionCleared : kNoSession) + std::string(kSessionPageEnd);
  }

  void WebFolder() {
    parts_.state.AddWebClientIP(data_.client_address);
    const fs::path& web = parts_.paths.web;
    std::string name;
    try {
      // The path is percent-decoded to bytes first and then read as GBK. Bytes that are not valid
      // GBK cannot name a file, so they get a 404 here and not the 500 that an escaping exception
      // would cause.
      name = GbkToUtf8(protocol::PercentDecode(path_, false));
    } catch (const CodecError&) {
      NotFound();
      return;
    }
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.erase(0, 1);
    ResolvedPath resolved = ResolveBelowIgnoringCase(web, name);
    std::error_code ec;
    if (fs::is_directory(resolved.path, ec)) {
      const auto index = FindEntryIgnoringCase(resolved.path, kIndexFile);
      if (!index || !IsRegularFile(*index)) {
        NotFound();
        return;
      }
      // Both must hold: the folder asked for lies inside, and so does the index file itself, which
      // may be a link to somewhere else.
      resolved = {*index, resolved.inside && IsInsideFolder(web, *index)};
    }
    // Existence is tested before the place, so a missing file is a 404 and only an existing one
    // outside the web folder is a 403.
    if (!IsRegularFile(resolved.path)) {
      NotFound();
      return;
    }
    if (!resolved.inside) {
      answer_.status = 403;
      answer_.content_type = "text/html";
      answer_.body = std::string(kAccessDeniedPage);
      return;
    }
    SendFile(resolved.path, protocol_.ContentTypeOf(resolved.path));
    if (data_.method == "HEAD") {
      answer_.head_only = true;
      return;
    }
    answer_.headers.emplace_back(std::string(header::kFtpAccount),
                                 std::string(header::kFtpAccountValue));
    // Only files of the web folder fetched with GET ask for this log entry; photos, tests and
    // saved answers leave the flag alone.
    answer_.log_file_sent = true;
  }

  void NotFound() {
    answer_.status = 404;
    answer_.headers.emplace_back(std::string(header::kFtpAccount),
                                 std::string(header::kFtpAccountValue));
    answer_.content_type = "text/html";
    answer_.body = std::string(kNotFoundPage);
  }

  HttpExamProtocol& protocol_;
  const HttpExamParts& parts_;
  const HttpRequestData& data_;
  std::shared_ptr<const ServerSettings> settings_;
  std::string path_;
  protocol::QueryParameters query_;
  HttpAnswer answer_;
};

HttpExamProtocol::HttpExamProtocol(HttpExamParts parts,
                                   std::function<void(const std::string&)> on_first_login)
    : parts_(std::move(parts)),
      on_first_login_(std::move(on_first_login)),
      mime_types_(MakeMimeTypes()) {}

// Tells where the body of an upload may be written before the request is handled. Nothing returned
// does not refuse the request: Handle repeats the checks and gives the answer. Although const, the
// call may create the upload folder or the candidate's answer folder.
std::optional<fs::path> HttpExamProtocol::UploadTarget(std::string_view method,
                                                       std::string_view target) const {
  if (method != "POST") return std::nullopt;
  const auto [path, query] = protocol::SplitTarget(target);
  const HttpCommand command = protocol::ParseHttpCommand(path);
  if (command != HttpCommand::kUploadFile && command != HttpCommand::kSaveAnswer) {
    return std::nullopt;
  }
  try {
    const protocol::QueryParameters parameters(query);
    const std::string name = parameters.Get(param::kFile);
    if (name.empty()) return std::nullopt;
    if (command == HttpCommand::kUploadFile) return UploadTargetFor(parts_.paths, name);
    // Only a save that can be taken goes to disk as it arrives; the station's address is
    // checked with the whole request.
    const auto row = parts_.candidates.Row(parameters.Get(param::kUser));
    if (!row || !SittingRuns(parts_.state, parts_.candidates)) return std::nullopt;
    return SavedAnswerTarget(parts_.paths, *row, name);
  } catch (const std::exception&) {
    return std::nullopt;  // answered with its error when handled
  }
}

// Methods are compared exactly, in capitals; others get a 501 without a body and never reach a
// handler.
HttpAnswer HttpExamProtocol::Handle(const HttpRequestData& request) {
  if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
    LogLine("Command other: " + request.method);
    HttpAnswer answer;
    answer.status = 501;
    return answer;
  }
  HttpAnswer answer;
  try {
    answer = Request(*this, request).Run();
  } catch (const std::exception& e) {
    // The reason may name files of the server; it goes to the diagnostic log only.
    Diagnose(request.method + " " + request.target + " from " + request.client_address + ": " +
             e.what());
    // Starts again from an empty answer, so headers or a file that the handler had set before it
    // threw are not sent along with the 500.
    answer = HttpAnswer();
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = std::string(kInternalErrorBody);
  }
  // HEAD answers as GET would, headers and length, but never with a body.
  if (request.method == "HEAD") {
    // The length must be taken before the body is cleared: a 404 page asked for with HEAD still
    // reports the size of that page. For a file, SendFile has already set the size.
    if (!answer.file) answer.file_size = answer.body.size();
    answer.body.clear();
    answer.head_only = true;
    answer.log_file_sent = false;
  }
  return answer;
}

void HttpExamProtocol::Diagnose(std::string_view text) {
  parts_.diagnostics.Write(kDiagnosticHttp, text);
}

// Writes both the bytes sent and the full size, so a transfer that broke off can be told from a
// complete one in the log.
void HttpExamProtocol::LogFileSent(const fs::path& file, std::uint64_t sent, std::uint64_t size,
                                   const std::string& address, std::uint16_t port) {
  LogLine("发送文件 " + file.string() + " (" + std::to_string(sent) + " bytes / " +
          std::to_string(size) + " bytes sent) to " + address + ":" + std::to_string(port));
}

void HttpExamProtocol::LogLine(std::string line) { parts_.log.Add(std::move(line)); }

// The view returned points into mime_types_ or at a constant, so it stays valid as long as this
// object does. "PAGE.HTM" gives "text/html"; an unknown or missing extension gives the general
// binary type.
std::string_view HttpExamProtocol::ContentTypeOf(const fs::path& file) const {
  const auto it = mime_types_.find(protocol::AsciiLowerCopy(file.extension().string()));
  return it == mime_types_.end() ? kOctetStream : std::string_view(it->second);
}

}  // namespace lumora::server
