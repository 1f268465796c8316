/*
 * Runs the booth's HTTP requests and FTP transfers through libcurl. Each public call builds its
 * URL, opens the local file if there is one, and hands both to Handle::Perform, which sets the
 * common options, runs the request and turns curl's result into an HttpReply. While it runs,
 * callbacks write the body, collect the header fields and watch the time limits. Failures come
 * back as an outcome with a code and a cause, not as an exception from a bad URL. The easy handle
 * is reused, so one CurlTransfer must not run two requests at once.
 */
#include "lumora/booth/curl_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>

#include "lumora/common/text_codec.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_query.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The limits of one transfer, checked by libcurl's progress callback (called about once a
// second while nothing moves, more often while data flows).
struct Watch {
  TransferLimits limits;
  Clock::time_point start = Clock::now();
  // Initialized from start, so it must stay declared after it. A transfer that moves no byte is
  // then measured from its beginning.
  Clock::time_point last_move = start;
  curl_off_t moved = 0;
  std::string why;  // set when the watch ended the transfer
  // Points into the caller's configuration, which must outlive the transfer.
  const std::function<bool(std::int64_t, std::int64_t)>* progress = nullptr;
  bool cancelled = false;  // the progress observer ended the transfer
};

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; cancelled or why then tells
// Perform which reason it was. The observer is asked first, so a cancel wins over a limit reached
// in the same call.
int WatchProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                  curl_off_t ulnow) {
  auto& watch = *static_cast<Watch*>(user);
  const auto now = Clock::now();
  const curl_off_t moved = dlnow + ulnow;
  // Any change of the byte count is progress, and sending counts like receiving.
  if (moved != watch.moved) {
    watch.moved = moved;
    watch.last_move = now;
  }
  if (watch.progress && *watch.progress &&
      !(*watch.progress)(static_cast<std::int64_t>(moved),
                         static_cast<std::int64_t>(std::max(dltotal, ultotal)))) {
    watch.cancelled = true;
    return 1;
  }
  if (now - watch.last_move >= watch.limits.no_progress) {
    watch.why = "no data for " + std::to_string(watch.limits.no_progress.count()) + " ms";
    return 1;
  }
  // The totals are 0 while the size is unknown, so the largest of the four is taken. Without a
  // stated length the limit then grows with the bytes already moved.
  const curl_off_t size = std::max({dltotal, dlnow, ultotal, ulnow});
  const auto limit = TotalTransferLimit(watch.limits, static_cast<std::int64_t>(size));
  if (now - watch.start >= limit) {
    watch.why = "not done within " + std::to_string(limit.count()) + " ms for " +
                std::to_string(size) + " bytes";
    return 1;
  }
  return 0;
}

// Takes the body either into a file or into a text; the file wins if both are set. failed
// separates a local write error from a network one.
struct Sink {
  std::FILE* file = nullptr;
  std::string* text = nullptr;
  bool failed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink.file) {
    if (std::fwrite(data, 1, bytes, sink.file) != bytes) {
      sink.failed = true;
      return 0;  // a full disk ends the transfer with an error
    }
  } else if (sink.text) {
    sink.text->append(data, bytes);
  }
  // libcurl takes a count other than the one it passed in as an error, so the full number is
  // returned even when the sink stores nothing.
  return bytes;
}

struct HeaderSink {
  std::map<std::string, std::string>* headers;
  std::string last_name;
};

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<HeaderSink*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or "100 Continue") starts the fields afresh.
    sink.headers->clear();
    sink.last_name.clear();
  } else {
    // last_name lives in the sink because a continuation line arrives in a later call and has to
    // find the field it belongs to.
    AddHeaderLine(line, *sink.headers, sink.last_name);
  }
  return size * count;
}

// Puts no slash before the path, so the caller's path must begin with one.
std::string Url(std::string_view scheme, const std::string& host, std::uint16_t port,
                std::string_view path) {
  return std::string(scheme) + "://" + host + ":" + std::to_string(port) + std::string(path);
}

// A path part as the server reads it: GBK bytes, percent-encoded.
std::string EncodePathPart(std::string_view utf8) {
  // Text that cannot be converted raises an exception, which FtpRetrieve and FtpStore turn into
  // kBadRequest before a connection is made.
  return protocol::PercentEncode(Utf8ToGbk(utf8));
}

// Closes the file on each way out of a transfer. The result of fclose is lost here, which is why
// the downloads flush and check beforehand.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void AddHeaderLine(std::string_view line, std::map<std::string, std::string>& headers,
                   std::string& last_name) {
  if (line.empty()) return;
  auto convert = [](std::string_view raw) {
    try {
      return GbkToUtf8(raw);
    } catch (const CodecError&) {
      // Bytes that are not valid GBK are kept as they came, so one odd field does not cost the
      // whole reply.
      return std::string(raw);
    }
  };
  // A line that begins with a blank continues the field before it: "X: a" followed by " b" gives
  // "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !last_name.empty()) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;
    headers[last_name] += " " + convert(line.substr(start));
    return;
  }
  const std::size_t colon = line.find(':');
  // A line without a colon, or without a name before it, is no field and is passed over.
  if (colon == std::string_view::npos || colon == 0) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Names are stored in lower case, and Field and HasField lower theirs too, which makes the
  // look-up independent of case.
  last_name = protocol::AsciiLowerCopy(line.substr(0, colon));
  // The first field of a name counts, as a reader by name finds it first.
  headers.emplace(last_name, convert(value));
}

// A missing field and an empty one both read as an empty text; HasField tells them apart.
std::string HttpReply::Field(std::string_view name) const {
  const auto it = headers.find(protocol::AsciiLowerCopy(name));
  return it == headers.end() ? std::string() : it->second;
}

bool HttpReply::HasField(std::string_view name) const {
  return headers.count(protocol::AsciiLowerCopy(name)) > 0;
}

// Allows the quiet time plus the time the size takes at the slowest rate. With 30000 ms, 1000
// bytes a second and 2500 bytes it is 30000 + 2000 + 500 = 32500 ms.
std::chrono::milliseconds TotalTransferLimit(const TransferLimits& limits,
                                             std::int64_t size_bytes) {
  // At least 1, so that a rate of zero in the settings does not divide by zero.
  const std::int64_t rate = std::max<std::int64_t>(1, limits.slowest_rate);
  const std::int64_t size = std::max<std::int64_t>(0, size_bytes);
  // Whole seconds and the remainder are worked out apart, since size * 1000 could overflow for a
  // very large size.
  return limits.no_progress +
         std::chrono::milliseconds(size / rate * 1000 + size % rate * 1000 / rate);
}

// Belongs at program start, before other threads use libcurl.
void InitCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }

struct CurlTransfer::Handle {
  CURL* curl = curl_easy_init();
  ~Handle() { curl_easy_cleanup(curl); }

  // Runs one request with the common options; `sink` takes the body.
  HttpReply Perform(const std::string& url, const CurlTransferConfig& config, Sink& sink,
                    const std::function<void(CURL*)>& extra) {
    HttpReply reply;
    if (!curl) {
      reply.outcome = Fail(BoothErrc::kTransferFailed, "no transfer handle");
      return reply;
    }
    // Clears what the last request set. Its upload or POST options would otherwise apply to this
    // one, and its data pointers refer to variables that are gone.
    curl_easy_reset(curl);
    HeaderSink headers{&reply.headers, {}};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!config.local_address.empty()) {
      curl_easy_setopt(curl, CURLOPT_INTERFACE, config.local_address.c_str());
    }
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(config.limits.connect.count()));
    Watch watch;
    watch.limits = config.limits;
    watch.progress = &config.progress;
    // libcurl leaves progress reports off by default; without this the watch would not be called
    // and its limits would not hold.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    // One request per connection, as the server expects.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    const bool ftp = url.rfind("ftp:", 0) == 0;
    if (ftp) {
      // The anonymous account belongs to the FTP login; an HTTP request given a user name
      // would carry it to the server (and anyone listening) as Basic credentials.
      const std::string ftp_port = config.local_address.empty() ? "-" : config.local_address;
      // Setting a port address selects active FTP, where the server connects back to the booth.
      // "-" lets libcurl use the address of the control connection.
      curl_easy_setopt(curl, CURLOPT_FTPPORT, ftp_port.c_str());
      curl_easy_setopt(curl, CURLOPT_USERNAME, config.ftp_user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, config.ftp_password.c_str());
    }
    // Comes after the common options, so a caller's setting has the last word.
    if (extra) extra(curl);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Checked before the curl code: a short write also makes curl fail, and would otherwise be
    // reported as kTransferFailed instead of kWriteFailed.
    if (sink.failed) {
      reply.outcome = Fail(BoothErrc::kWriteFailed, "the received data could not be written");
      return reply;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && watch.cancelled) {
      reply.outcome = Fail(BoothErrc::kTransferFailed, "cancelled: the program is closing");
      return reply;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && !watch.why.empty()) {
      reply.outcome = Fail(BoothErrc::kTimedOut, watch.why);
      return reply;
    }
    if (code != CURLE_OK) {
      // No limit for the whole operation is set in curl, only the connect timeout, so its timeout
      // code is grouped with the unreachable cases. The watch reports its own as kTimedOut.
      const bool unreachable = code == CURLE_COULDNT_CONNECT ||
                               code == CURLE_COULDNT_RESOLVE_HOST ||
                               code == CURLE_OPERATION_TIMEDOUT;
      reply.outcome = Fail(unreachable ? BoothErrc::kConnectFailed : BoothErrc::kTransferFailed,
                           curl_easy_strerror(code));
      return reply;
    }
    // FTP accepts the whole 2xx range, for example 226, but HTTP accepts 200 alone, so a 204 is a
    // failure. The header fields stay in the reply either way.
    if (ftp ? (reply.status / 100 != 2) : reply.status != 200) {
      reply.outcome = Fail(BoothErrc::kBadStatus, "status " + std::to_string(reply.status));
    }
    return reply;
  }
};

CurlTransfer::CurlTransfer(CurlTransferConfig config)
    : config_(std::move(config)), handle_(std::make_unique<Handle>()) {}

// Defaulted here and not in the class, because the unique_ptr needs the complete Handle to delete
// it.
CurlTransfer::~CurlTransfer() = default;

namespace {

std::string CommandUrl(const CurlTransferConfig& config, std::string_view command,
                       const QueryList& query) {
  std::string url = Url("http", config.server_host, config.http_port, command);
  // BuildQuery may throw, so the callers build the URL inside a try block.
  if (!query.empty()) url += "?" + protocol::BuildQuery(query);
  return url;
}

HttpReply Failed(BoothErrc code, std::string cause) {
  HttpReply reply;
  reply.outcome = Fail(code, std::move(cause));
  return reply;
}

}  // namespace

HttpReply CurlTransfer::Get(std::string_view command, const QueryList& query,
                            const fs::path* body_file) {
  std::string url;
  try {
    url = CommandUrl(config_, command, query);
  } catch (const std::exception& error) {
    return Failed(BoothErrc::kBadRequest, error.what());
  }
  // Without a body file the body is read and dropped; the caller gets the status and the header
  // fields.
  std::string ignored;
  Sink sink{nullptr, &ignored};
  FilePtr file;
  if (body_file) {
    // "wb" empties an existing file before the request starts, so a failed request leaves an empty
    // or partial file behind.
    file.reset(std::fopen(body_file->c_str(), "wb"));
    if (!file) return Failed(BoothErrc::kWriteFailed, "cannot create " + body_file->string());
    sink = Sink{file.get(), nullptr};
  }
  HttpReply reply = handle_->Perform(url, config_, sink, {});
  // The last bytes may still be in the buffer and fail only now. An earlier failure keeps its own
  // cause.
  if (file && std::fflush(file.get()) != 0 && reply.ok()) {
    reply.outcome = Fail(BoothErrc::kWriteFailed, "cannot write " + body_file->string());
  }
  return reply;
}

HttpReply CurlTransfer::PostFile(std::string_view command, const QueryList& query,
                                 const fs::path& file) {
  std::string url;
  try {
    url = CommandUrl(config_, command, query);
  } catch (const std::exception& error) {
    return Failed(BoothErrc::kBadRequest, error.what());
  }
  FilePtr in(std::fopen(file.c_str(), "rb"));
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (!in || ec) return Failed(BoothErrc::kReadFailed, "cannot read " + file.string());
  std::string ignored;
  Sink sink{nullptr, &ignored};
  // The empty "Expect:" takes out the header libcurl may add, so the body goes without waiting for
  // "100 Continue". The content type replaces curl's form default for a POST.
  curl_slist* fields = curl_slist_append(nullptr, "Expect:");
  fields = curl_slist_append(fields, "Content-Type: application/octet-stream");
  HttpReply reply = handle_->Perform(url, config_, sink, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // No read function is set, so libcurl reads the FILE itself with fread, up to the size given
    // next.
    curl_easy_setopt(curl, CURLOPT_READDATA, in.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
  });
  // curl keeps only a pointer to the list, so it is freed after Perform has returned.
  curl_slist_free_all(fields);
  return reply;
}

// Continues a partial download. With 4096 bytes already there the file is opened for appending and
// the server is asked to start at 4096; with none it starts anew.
HttpReply CurlTransfer::FtpRetrieve(std::uint16_t port, std::string_view remote_name,
                                    const fs::path& local_file) {
  std::string url;
  try {
    url = Url("ftp", config_.server_host, port, "/" + EncodePathPart(remote_name));
  } catch (const std::exception& error) {
    return Failed(BoothErrc::kBadRequest, error.what());
  }
  std::error_code ec;
  // The bytes present are taken as the beginning of the same remote file. A caller who wants a
  // fresh copy must remove the local file first.
  const auto have = fs::exists(local_file, ec) ? fs::file_size(local_file, ec) : 0;
  FilePtr file(std::fopen(local_file.c_str(), have > 0 ? "ab" : "wb"));
  if (!file) return Failed(BoothErrc::kWriteFailed, "cannot create " + local_file.string());
  Sink sink{file.get(), nullptr};
  HttpReply reply = handle_->Perform(url, config_, sink, [&](CURL* curl) {
    if (have > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(have));
  });
  if (std::fflush(file.get()) != 0 && reply.ok()) {
    reply.outcome = Fail(BoothErrc::kWriteFailed, "cannot write " + local_file.string());
  }
  return reply;
}

// Sends the whole file each time, with no resuming. The remote folder must exist already, as curl
// is not told to create it.
HttpReply CurlTransfer::FtpStore(std::uint16_t port, std::string_view remote_folder,
                                 std::string_view remote_name, const fs::path& local_file) {
  std::string url;
  try {
    // Folder and name are encoded separately, so the slash between them remains a separator.
    url = Url("ftp", config_.server_host, port,
              "/" + EncodePathPart(remote_folder) + "/" + EncodePathPart(remote_name));
  } catch (const std::exception& error) {
    return Failed(BoothErrc::kBadRequest, error.what());
  }
  FilePtr in(std::fopen(local_file.c_str(), "rb"));
  std::error_code ec;
  const auto size = fs::file_size(local_file, ec);
  if (!in || ec) return Failed(BoothErrc::kReadFailed, "cannot read " + local_file.string());
  std::string ignored;
  Sink sink{nullptr, &ignored};
  return handle_->Perform(url, config_, sink, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The file stays open until Perform returns, because the lambda and the transfer both run
    // inside that call.
    curl_easy_setopt(curl, CURLOPT_READDATA, in.get());
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  });
}

}  // namespace lumora::booth
