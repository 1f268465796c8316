/*
 * Runs an HTTP listener that can be switched on and off, and answers one request per connection
 * through a shared HttpExamProtocol. Toggle opens the acceptor and starts an accept loop in Impl,
 * which gives an accepted socket to a new HttpSession. A session reads the header first, then
 * takes the body either whole into memory or in chunks to a replacement file, calls the protocol's
 * Handle, writes the answer and closes. Pending handlers hold shared pointers to their session or
 * to Impl, so both outlive a stop for as long as work is outstanding. The acceptor and port are
 * shared between threads under Impl's mutex, while a session's state is kept to its strand.
 */
#include "lumora/server/net/http_service.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "lumora/common/replace_file.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/open_files.h"

namespace lumora::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kServerName = "Lumora";
constexpr std::size_t kUploadChunkBytes = 256U << 10;

// No copy is made: the result is valid only while the parsed message it points into is alive and
// unchanged.
std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// One connection: read one request, write its answer, close. The stream lives on its own
// strand, so its time-out and its reads never run at the same time.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<HttpExamProtocol> protocol)
      : stream_(std::move(socket)), owner_(std::move(protocol)), protocol_(*owner_) {
    beast::error_code ec;
    // A peer that is already gone makes this fail; the session then goes on with an empty address
    // and port 0.
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      address_ = remote.address().to_string();
      port_ = remote.port();
    }
  }

  // Runs when the last pending handler lets go of the session. The protocol can still be used here
  // because owner_ is destroyed only after this body.
  ~HttpSession() { protocol_.LogLine("Disconnect"); }

  // Needs the session to be owned by a shared_ptr already, since shared_from_this fails otherwise;
  // that is why reading does not begin in the constructor.
  void Start() {
    protocol_.LogLine("Connect");
    header_parser_.emplace();
    // The limit must be set before the header is parsed, because a Content-Length above it is
    // refused at that point.
    header_parser_->body_limit(kHttpMaxBodyBytes);
    // For a request that is not an upload, this one deadline covers the header, the go-ahead and
    // the whole body, as nothing renews it before the answer.
    stream_.expires_after(std::chrono::seconds(kHttpRequestTimeoutSeconds));
    http::async_read_header(
        stream_, buffer_, *header_parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

 private:
  // A client that asks "Expect: 100-continue" (libcurl does above 1 MB) waits for the go-ahead
  // before it sends the body; without it every upload would stall for the client's wait.
  void OnHeader(beast::error_code ec) {
    if (ec) return Close();
    if (!beast::iequals(header_parser_->get()[http::field::expect], "100-continue")) {
      return ReadBody();
    }
    // The write refers to the message without copying it, so the handler captures go_ahead to keep
    // it alive until the write ends.
    auto go_ahead = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    http::async_write(stream_, *go_ahead,
                      [self = shared_from_this(), go_ahead](beast::error_code e, std::size_t) {
                        if (e) return self->Close();
                        self->ReadBody();
                      });
  }

  // An upload's body goes straight to disk; every other body is small and read whole.
  void ReadBody() {
    const auto& head = header_parser_->get();
    // The choice rests on method and target alone, before body bytes are consumed. Both views
    // point into header_parser_, so they must be used before it is moved from below.
    upload_target_ = protocol_.UploadTarget(View(head.method_string()), View(head.target()));
    if (upload_target_) return StartUpload();
    // The new parser takes over the parsed header and continues with a body type. buffer_ is
    // passed on as well, since it may already hold the first body bytes that arrived with the
    // header.
    body_parser_.emplace(std::move(*header_parser_));
    body_parser_->body_limit(kHttpMaxBodyBytes);
    http::async_read(
        stream_, buffer_, *body_parser_,
        [self = shared_from_this()](beast::error_code e, std::size_t) { self->OnRead(e); });
  }

  void OnRead(beast::error_code ec) {
    // A time-out, a broken request or a body over the limit ends the connection without an answer.
    if (ec) return Close();
    auto& request = body_parser_->get();
    HttpRequestData data = RequestData(View(request.method_string()), View(request.target()));
    data.body = std::move(request.body());
    Answer(std::move(data));
  }

  // An upload's body goes to the replacement of its target as it arrives, so that a large
  // package is never held in memory; the time-out counts from the last bytes received.
  void StartUpload() {
    upload_parser_.emplace(std::move(*header_parser_));
    upload_parser_->body_limit(kHttpMaxBodyBytes);
    try {
      upload_ = std::make_shared<ReplacementFile>(*upload_target_);
    } catch (const std::system_error& error) {
      // upload_ stays null after a failed open. The body is still read to its end and dropped, and
      // FinishUpload then reports this text.
      upload_error_ = error.what();
    }
    chunk_.resize(kUploadChunkBytes);
    ReadUploadChunk();
  }

  void ReadUploadChunk() {
    // Tested before reading, so a body that is already complete, such as an empty one, goes
    // straight to FinishUpload.
    if (upload_parser_->is_done()) return FinishUpload();
    auto& body = upload_parser_->get().body();
    // The parser stores body bytes at data and lowers size by the amount stored, so both are reset
    // to the full chunk before each read.
    body.data = chunk_.data();
    body.size = chunk_.size();
    stream_.expires_after(std::chrono::seconds(kHttpRequestTimeoutSeconds));
    http::async_read_some(
        stream_, buffer_, *upload_parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          // need_buffer only says that the chunk is full; the next round offers it again.
          if (ec == http::error::need_buffer) ec = {};
          if (ec) return self->Close();  // cut off: the replacement is dropped with the session
          // What is left in size is unused room: with a chunk of 262144 bytes and 200000 left,
          // 62144 bytes arrived. They must be written before the next read overwrites the chunk.
          self->WriteUploadChunk(self->chunk_.size() - self->upload_parser_->get().body().size);
          self->ReadUploadChunk();
        });
  }

  void WriteUploadChunk(std::size_t length) {
    // upload_ is null once opening or writing has failed, so later chunks are skipped. A read can
    // also end without body bytes.
    if (!upload_ || length == 0) return;
    try {
      upload_->Write(chunk_.data(), length);
    } catch (const std::system_error& error) {
      // The rest of the body is read and dropped, so that the client hears the 500.
      upload_error_ = error.what();
      upload_->Discard();
      upload_.reset();
    }
  }

  void FinishUpload() {
    auto& request = upload_parser_->get();
    HttpRequestData data = RequestData(View(request.method_string()), View(request.target()));
    data.upload = std::move(upload_);
    data.upload_error = upload_error_;
    // Keeps the rule that a request without an upload file carries a non-empty error, even if the
    // exception's text was empty.
    if (!data.upload && data.upload_error.empty()) data.upload_error = "upload not written";
    Answer(std::move(data));
  }

  // Copies the texts and the client's address, so the result does not depend on the parser that
  // the views point into.
  HttpRequestData RequestData(std::string_view method, std::string_view target) const {
    HttpRequestData data;
    data.method = std::string(method);
    data.target = std::string(target);
    data.client_address = address_;
    data.client_port = port_;
    return data;
  }

  void Answer(HttpRequestData data) {
    answer_ = protocol_.Handle(data);
    Write();
  }

  // Fills in what the three kinds of response share. insert keeps repeated header names as
  // separate fields, whereas set replaces, so a content_type given in the answer wins over one
  // among its headers. Turning keep-alive off tells the client that the connection ends after this
  // response.
  template <class Response>
  void Prepare(Response& response) {
    response.version(11);
    response.set(http::field::server, kServerName);
    for (const auto& [name, value] : answer_.headers) response.insert(name, value);
    if (!answer_.content_type.empty()) {
      response.set(http::field::content_type, answer_.content_type);
    }
    response.keep_alive(false);
  }

  void Write() {
    // Replaces the deadline left from reading, which may have passed while the request was handled
    // and would cut the answer off at once.
    stream_.expires_after(std::chrono::seconds(kHttpWriteTimeoutSeconds));
    if (answer_.file && !answer_.head_only) {
      beast::error_code ec;
      http::file_body::value_type body;
      // Opened before the response is built, so that a failure can still become a 500 and
      // prepare_payload can take the length from the open file.
      body.open(answer_.file->c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        auto response = std::make_shared<http::response<http::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(body)),
            std::make_tuple(static_cast<http::status>(answer_.status), 11));
        Prepare(*response);
        response->prepare_payload();
        // The serializer refers to the response, so the two are passed on together and kept alive
        // by the handlers.
        auto serializer = std::make_shared<http::response_serializer<http::file_body>>(*response);
        return WriteFileChunks(response, serializer);
      }
      // Turns the answer into a plain 500 and falls through to the text response below. The
      // headers were meant for the file, so they go; the path is reset last because the diagnosis
      // still needs it.
      answer_.headers.clear();
      answer_.status = 500;
      answer_.content_type = "text/plain";
      protocol_.Diagnose("cannot open " + answer_.file->string() + ": " + ec.message());
      answer_.body = std::string(kInternalErrorBody);
      answer_.file.reset();
    }
    if (answer_.head_only) {
      auto response = std::make_shared<http::response<http::empty_body>>(
          static_cast<http::status>(answer_.status), 11);
      Prepare(*response);
      // States the file's length without opening it or sending a body; prepare_payload would
      // derive the length from the empty body instead.
      response->content_length(answer_.file_size);
      http::async_write(
          stream_, *response,
          [self = shared_from_this(), response](beast::error_code, std::size_t) { self->Close(); });
      return;
    }
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer_.status), 11);
    Prepare(*response);
    // The body must be in place before prepare_payload, which sets Content-Length from it.
    response->body() = std::move(answer_.body);
    response->prepare_payload();
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response](beast::error_code, std::size_t) { self->Close(); });
  }

  // A file goes out piece by piece, the time-out counting from the last piece: a slow but
  // steady download completes, a stalled one is dropped.
  void WriteFileChunks(
      const std::shared_ptr<http::response<http::file_body>>& response,
      const std::shared_ptr<http::response_serializer<http::file_body>>& serializer) {
    // The size passed on is that of the opened file. The next piece is started from the completion
    // handler of the one before, so writes do not overlap.
    if (serializer->is_done()) return OnFileWritten({}, response->body().size());
    stream_.expires_after(std::chrono::seconds(kHttpWriteTimeoutSeconds));
    http::async_write_some(
        stream_, *serializer,
        [self = shared_from_this(), response, serializer](beast::error_code ec, std::size_t) {
          if (ec) return self->OnFileWritten(ec, 0);
          self->WriteFileChunks(response, serializer);
        });
  }

  void OnFileWritten(beast::error_code ec, std::uint64_t size) {
    // A failure while sending drops the connection without the "sent" line.
    if (!ec && answer_.log_file_sent) {
      // answer_.file is still set here: Write clears it only when opening fails, and that path
      // does not lead to this method.
      protocol_.LogFileSent(*answer_.file, size, answer_.file_size, address_, port_);
    }
    Close();
  }

  // Ends the sending side first, then closes. Errors are ignored because the peer may already be
  // gone. The object itself lives on until the handler that holds it returns.
  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  // The parsers are used in turn: the header parser is moved into one of the other two once the
  // kind of body is known.
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
  std::optional<http::request_parser<http::buffer_body>> upload_parser_;
  std::optional<std::filesystem::path> upload_target_;
  std::shared_ptr<ReplacementFile> upload_;
  std::string upload_error_;
  // The parser writes straight into this memory, so it must not be resized while a read is
  // pending.
  std::vector<char> chunk_;
  // Must be declared before protocol_, which is initialised from it.
  std::shared_ptr<HttpExamProtocol> owner_;  // keeps the protocol alive past the service
  HttpExamProtocol& protocol_;
  HttpAnswer answer_;
  std::string address_;
  std::uint16_t port_ = 0;
};

}  // namespace

struct HttpService::Impl : std::enable_shared_from_this<HttpService::Impl> {
  // io, paths and settings are kept as references, so what they refer to must outlive this object.
  // parts is moved from only for protocol, which is declared after the members that read it.
  Impl(asio::io_context& io_context, HttpExamParts parts, NetworkOptions net_options,
       std::function<void(const std::string&)> on_first_login)
      : io(io_context),
        paths(parts.paths),
        settings(parts.settings),
        options(std::move(net_options)),
        protocol(std::make_shared<HttpExamProtocol>(std::move(parts), std::move(on_first_login))) {}

  // Takes the mutex, which is not recursive, so callers must not hold it. An empty acceptor means
  // the service was stopped, and the loop ends here.
  void Accept() {
    std::lock_guard lock(mutex);
    if (!acceptor) return;
    // A strand of its own for the new socket keeps one session's handlers in sequence even when
    // several threads run io.
    acceptor->async_accept(asio::make_strand(io),
                           [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                             self->OnAccept(ec, std::move(socket));
                           });
  }

  void OnAccept(beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor cancels the pending accept with this error, so the loop must not be
    // renewed.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      std::make_shared<HttpSession>(std::move(socket), protocol)->Start();
      return Accept();
    }
    // Out of file descriptors (or another passing failure): the pending connection stays in
    // the backlog; try again after a pause instead of spinning on the error.
    auto pause = std::make_shared<asio::steady_timer>(io, kAcceptRetryPause);
    pause->async_wait([self = shared_from_this(), pause](beast::error_code) { self->Accept(); });
  }

  asio::io_context& io;
  const ServerPaths& paths;
  const SettingsStore& settings;
  NetworkOptions options;
  std::shared_ptr<HttpExamProtocol> protocol;
  mutable std::mutex mutex;  // guards acceptor and port (the proctor's thread and the pool)
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
};

HttpService::HttpService(asio::io_context& io, HttpExamParts parts, const NetworkOptions& options,
                         std::function<void(const std::string&)> on_first_login)
    : impl_(std::make_shared<Impl>(io, std::move(parts), options, std::move(on_first_login))) {}

// Stops listening without the log lines that Stop writes. The pending accept handler may hold Impl
// a little longer, and open sessions finish with their own share of the protocol.
HttpService::~HttpService() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->acceptor) {
    beast::error_code ec;
    impl_->acceptor->close(ec);
    impl_->acceptor.reset();
  }
}

// Running and Stop lock the mutex themselves, so they are called before it is taken here.
ToggleOutcome HttpService::Toggle() {
  Impl& s = *impl_;
  // A running service always stops: the folder is only needed to start.
  if (Running()) {
    Stop();
    return ServiceToggle::kStopped;
  }
  std::error_code fs_error;
  if (!std::filesystem::is_directory(s.paths.web, fs_error)) {
    return Fail(NetErrc::kWebFolderMissing, "HTTP " + s.paths.web.string() + ": no such folder");
  }
  {
    std::lock_guard lock(s.mutex);
    const std::uint16_t wanted = PortOrDefault(s.settings.Get()->http_port, kDefaultHttpPort);
    beast::error_code ec;
    // Built as a local and moved into the shared state only once it listens. After a failure it
    // closes itself and the service stays stopped.
    tcp::acceptor acceptor(s.io);
    // An address that does not parse sets ec, and the later steps are skipped in turn, so the
    // message reports the first failure.
    const auto address = asio::ip::make_address(s.options.bind_address, ec);
    const tcp::endpoint endpoint(address, wanted);
    if (!ec) acceptor.open(endpoint.protocol(), ec);
    // Lets a restart bind the port while old connections on it are still winding down.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(kHttpBacklog, ec);
    if (ec) {
      s.protocol->LogLine("HTTP服务启动出错.");
      return Fail(NetErrc::kBindFailed, "HTTP " + s.options.bind_address + ":" +
                                            std::to_string(wanted) + ": " + ec.message());
    }
    // Read back from the socket, so Port reports what was really bound.
    s.port = acceptor.local_endpoint().port();
    s.acceptor.emplace(std::move(acceptor));
    s.protocol->ResetFirstLogin();
    s.protocol->LogLine("HTTP服务启动成功 " + s.options.bind_address + ":" +
                        std::to_string(s.port) + ".");
    s.protocol->LogLine("Status: Listening");
  }
  // Called after the block above has released the mutex, because Accept locks it again and would
  // deadlock.
  s.Accept();
  return ServiceToggle::kStarted;
}

// Does nothing, and logs nothing, when already stopped. Only the listener is closed: sessions
// under way run on to their answer or time-out.
void HttpService::Stop() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  if (!s.acceptor) return;
  beast::error_code ec;  // errors on stopping are of no interest
  s.acceptor->close(ec);
  s.acceptor.reset();
  s.port = 0;
  s.protocol->LogLine("HTTP服务停止.");
  s.protocol->LogLine("Status: Stopped");
}

bool HttpService::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->acceptor.has_value();
}

// Gives 0 before the first start and after Stop.
std::uint16_t HttpService::Port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

// The reference does not share ownership, so it should not be kept beyond the service's life.
HttpExamProtocol& HttpService::Protocol() { return *impl_->protocol; }

}  // namespace lumora::server
