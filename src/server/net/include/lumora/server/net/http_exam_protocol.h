#pragma once
// The HTTP exam protocol as one function from request to answer. The session that reads and
// writes the sockets lives in http_service.h; everything a command does to the sitting is
// here, so the commands can be driven and tested without a socket.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/server/core/candidate_list.h"

namespace lumora {
class DiagnosticLog;
class ReplacementFile;
}  // namespace lumora

namespace lumora::server {

// The body of a 500 answer: the same words whatever failed (the cause is in the diagnostic
// log).
inline constexpr std::string_view kInternalErrorBody = "Internal Server Error";

class LineLog;
class LoadedTestStore;
class SettingsStore;
class SittingState;
struct ServerPaths;

// The parts of the server the exam commands read and change.
struct HttpExamParts {
  const ServerPaths& paths;  // the web, "Ftp" and upload folders
  // Read by every command; a system-test FreeUser with the queue empty turns SystemTest off.
  SettingsStore& settings;
  CandidateList& candidates;
  SittingState& state;
  const LoadedTestStore& tests;
  LineLog& log;  // the HTTP log
  DiagnosticLog& diagnostics;
  CandidateList::TimeText time_text;
};

struct HttpRequestData {
  std::string method;  // "GET", "POST", "HEAD", ...
  std::string target;  // path and query as sent
  std::string body;
  std::string client_address;
  std::uint16_t client_port = 0;
  // An upload whose body the session wrote straight into the replacement of its target, as
  // it arrived (`body` is then empty); `upload_error` names a failure while writing it.
  std::shared_ptr<ReplacementFile> upload;
  std::string upload_error;
};

struct HttpAnswer {
  unsigned status = 200;
  // Result headers in their order, values already in GBK (the wire form).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;  // none when empty
  std::string body;
  // When set, the body is this file's bytes (the file is opened by the session).
  std::optional<std::filesystem::path> file;
  std::uint64_t file_size = 0;
  bool head_only = false;  // HEAD: length of the file, no body
  // Log "发送文件 ..." once the file went out (web-folder files).
  bool log_file_sent = false;
};

class HttpExamProtocol {
 public:
  // `on_first_login` hears the exam number of the first successful login of the sitting (the
  // window scrolls the list to it); it runs on the request's thread.
  explicit HttpExamProtocol(HttpExamParts parts,
                            std::function<void(const std::string&)> on_first_login = {});

  // The answer to one request. Never throws: an error inside a command answers 500 with the
  // error text.
  HttpAnswer Handle(const HttpRequestData& request);

  // The file the body of this request replaces when it is an accepted upload (POST
  // /UploadFile naming a file inside the upload folder, which is created when missing);
  // nothing for every other request. The session streams such a body to disk.
  std::optional<std::filesystem::path> UploadTarget(std::string_view method,
                                                    std::string_view target) const;

  // A new sitting's logins: the next successful login is the first again.
  void ResetFirstLogin() { first_login_seen_.store(false); }

  // The "发送文件" line after a web-folder file went out.
  void LogFileSent(const std::filesystem::path& file, std::uint64_t sent, std::uint64_t size,
                   const std::string& address, std::uint16_t port);
  // The cause of a failed answer, for the diagnostic log (the client sees no server paths).
  void Diagnose(std::string_view text);
  // "Connect", "Disconnect", "Command other: ..." and "Status: ..." lines.
  void LogLine(std::string line);

  // The content type of a file by its extension ("application/octet-stream" when unknown).
  std::string_view ContentTypeOf(const std::filesystem::path& file) const;

 private:
  class Request;
  HttpExamParts parts_;
  std::function<void(const std::string&)> on_first_login_;
  std::atomic<bool> first_login_seen_{false};
  // A login reads LoginCount for the test assignment, checks the row and counts the login:
  // one decision, so two logins never see the same count or both count as first.
  std::mutex login_mutex_;
  const std::map<std::string, std::string, std::less<>> mime_types_;
};

}  // namespace lumora::server
