#include "http_session.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "connection_table.h"
#include "lumora/common/replace_file.h"
#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/http_service.h"

namespace lumora::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kServerName = "Lumora";
// An upload's body is read straight from the socket into a buffer that grows with the body
// from the first size to the largest, so that a package arrives in few large reads and goes
// to disk in few large writes.
constexpr std::size_t kUploadFirstBufferBytes = 64U << 10;
constexpr std::size_t kUploadLargestBufferBytes = 1U << 20;
// A file reply goes out by sendfile in passes of at most this many bytes; between passes the
// connection's strand lets other work of the thread run.
constexpr std::size_t kSendfilePassBytes = 16U << 20;
// Beast reads at most this much per read; a buffer reserved this large makes every read one.
constexpr std::size_t kReadBufferBytes = 64U << 10;

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// A file descriptor closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  void Assign(int fd) {
    Reset();
    fd_ = fd;
  }
  void Reset() {
    // A file opened for reading: closing it cannot lose anything, so its result is not asked.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, const tcp::endpoint& peer,
              std::shared_ptr<HttpExamProtocol> protocol, std::shared_ptr<ConnectionTicket> ticket)
      : stream_(std::move(socket)),
        owner_(std::move(protocol)),
        protocol_(*owner_),
        ticket_(std::move(ticket)),
        transfer_deadline_(stream_.get_executor()),
        address_(peer.address().to_string()),
        port_(peer.port()) {}

  ~HttpSession() { protocol_.LogLine("Disconnect"); }

  void Start() {
    protocol_.LogLine("Connect");
    if (ticket_) {
      // Shedding an idle connection runs on its own strand, like every other handler.
      ticket_->SetCloser([weak = weak_from_this(), executor = stream_.get_executor()] {
        asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->Close();
        });
      });
    }
    header_parser_.emplace();
    header_parser_->body_limit(kHttpMaxBodyBytes);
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
    // The request has come: the connection is busy from now on, never shed as idle.
    if (ticket_) ticket_->SetIdle(false);
    const auto& head = header_parser_->get();
    method_ = View(head.method_string());
    target_ = View(head.target());
    if (!beast::iequals(head[http::field::expect], "100-continue")) return ReadBody();
    auto go_ahead = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    http::async_write(stream_, *go_ahead,
                      [self = shared_from_this(), go_ahead](beast::error_code e, std::size_t) {
                        if (e) return self->Close();
                        self->ReadBody();
                      });
  }

  // An upload's body goes straight to disk; every other body is small and read whole.
  void ReadBody() {
    upload_target_ = protocol_.UploadTarget(method_, target_);
    if (upload_target_) return StartUpload();
    if (header_parser_->is_done()) {  // no body: the common case of every poll
      return Answer(RequestData());
    }
    body_parser_.emplace(std::move(*header_parser_));
    body_parser_->body_limit(kHttpMaxBodyBytes);
    http::async_read(
        stream_, buffer_, *body_parser_,
        [self = shared_from_this()](beast::error_code e, std::size_t) { self->OnRead(e); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return Close();
    HttpRequestData data = RequestData();
    data.body = std::move(body_parser_->get().body());
    Answer(std::move(data));
  }

  // ---- Uploads --------------------------------------------------------------------------

  // The body goes to the replacement of its target as it arrives, so that a large package is
  // never held in memory; the time-out counts from the last bytes received.
  void StartUpload() {
    try {
      upload_ = std::make_shared<ReplacementFile>(*upload_target_);
    } catch (const std::system_error& error) {
      upload_error_ = error.what();
    }
    if (header_parser_->chunked()) return StartChunkedUpload();
    const std::uint64_t length = header_parser_->content_length().value_or(0);
    if (length > kHttpMaxBodyBytes) return Close();
    upload_left_ = length;
    chunk_.resize(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(length, kUploadFirstBufferBytes, kUploadLargestBufferBytes)));
    // The bytes that came with the head are the body's first.
    const auto head_bytes = buffer_.data();
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(head_bytes.size(), upload_left_));
    asio::buffer_copy(asio::buffer(chunk_.data(), taken), head_bytes);
    buffer_.consume(taken);
    chunk_filled_ = taken;
    upload_left_ -= taken;
    ReadUploadBytes();
  }

  void ReadUploadBytes() {
    if (upload_left_ == 0 || chunk_filled_ == chunk_.size()) {
      WriteUploadChunk(chunk_filled_);
      chunk_filled_ = 0;
      if (upload_left_ == 0) return FinishUpload();
      // A body larger than the buffer makes it grow towards the body, up to the largest.
      if (chunk_.size() < kUploadLargestBufferBytes && upload_left_ > chunk_.size()) {
        chunk_.resize(std::min(chunk_.size() * 2, kUploadLargestBufferBytes));
      }
    }
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk_.size() - chunk_filled_, upload_left_));
    stream_.expires_after(std::chrono::seconds(kHttpRequestTimeoutSeconds));
    stream_.async_read_some(asio::buffer(chunk_.data() + chunk_filled_, room),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              // Cut off: the replacement is dropped with the session.
                              if (ec) return self->Close();
                              self->chunk_filled_ += n;
                              self->upload_left_ -= n;
                              self->ReadUploadBytes();
                            });
  }

  // A chunked body (no length known before) goes through the parser, piece by piece.
  void StartChunkedUpload() {
    upload_parser_.emplace(std::move(*header_parser_));
    upload_parser_->body_limit(kHttpMaxBodyBytes);
    chunk_.resize(kUploadLargestBufferBytes);
    buffer_.reserve(kReadBufferBytes);
    ReadChunkedPiece();
  }

  void ReadChunkedPiece() {
    if (upload_parser_->is_done()) {
      WriteUploadChunk(chunk_filled_);
      return FinishUpload();
    }
    if (chunk_filled_ == chunk_.size()) {
      WriteUploadChunk(chunk_filled_);
      chunk_filled_ = 0;
    }
    auto& body = upload_parser_->get().body();
    body.data = chunk_.data() + chunk_filled_;
    body.size = chunk_.size() - chunk_filled_;
    stream_.expires_after(std::chrono::seconds(kHttpRequestTimeoutSeconds));
    http::async_read_some(stream_, buffer_, *upload_parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            if (ec) return self->Close();
                            auto& piece = self->upload_parser_->get().body();
                            self->chunk_filled_ = self->chunk_.size() - piece.size;
                            self->ReadChunkedPiece();
                          });
  }

  void WriteUploadChunk(std::size_t length) {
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
    HttpRequestData data = RequestData();
    data.upload = std::move(upload_);
    data.upload_error = upload_error_;
    if (!data.upload && data.upload_error.empty()) data.upload_error = "upload not written";
    Answer(std::move(data));
  }

  // ---- Answers --------------------------------------------------------------------------

  HttpRequestData RequestData() {
    HttpRequestData data;
    data.method = std::move(method_);
    data.target = std::move(target_);
    data.client_address = address_;
    data.client_port = port_;
    return data;
  }

  void Answer(HttpRequestData data) {
    answer_ = protocol_.Handle(data);
    Write();
  }

  // The answer's head as one text, in the order Beast's serializer writes it (status line,
  // Server, the result headers, Content-Type, Connection, Content-Length), built in one
  // buffer instead of a field list walked piece by piece.
  void FormatHead(std::uint64_t content_length) {
    head_.clear();
    const auto status = static_cast<http::status>(answer_.status);
    const beast::string_view reason = http::obsolete_reason(status);
    head_ += "HTTP/1.1 ";
    head_ += std::to_string(answer_.status);
    head_ += ' ';
    head_.append(reason.data(), reason.size());
    head_ += "\r\nServer: ";
    head_ += kServerName;
    head_ += "\r\n";
    for (const auto& [name, value] : answer_.headers) {
      head_ += name;
      head_ += ": ";
      head_ += value;
      head_ += "\r\n";
    }
    if (!answer_.content_type.empty()) {
      head_ += "Content-Type: ";
      head_ += answer_.content_type;
      head_ += "\r\n";
    }
    head_ += "Connection: close\r\nContent-Length: ";
    head_ += std::to_string(content_length);
    head_ += "\r\n\r\n";
  }

  void Write() {
    stream_.expires_after(std::chrono::seconds(kHttpWriteTimeoutSeconds));
    if (answer_.file && !answer_.head_only) {
      if (OpenReplyFile()) return WriteFileHead();
      answer_.headers.clear();
      answer_.status = 500;
      answer_.content_type = "text/plain";
      answer_.body = std::string(kInternalErrorBody);
      answer_.file.reset();
    }
    if (answer_.head_only) {
      FormatHead(answer_.file_size);
      asio::async_write(
          stream_, asio::buffer(head_),
          [self = shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
      return;
    }
    FormatHead(answer_.body.size());
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_), asio::buffer(answer_.body)};
    asio::async_write(stream_, pieces, [self = shared_from_this()](beast::error_code, std::size_t) {
      self->Close();
    });
  }

  // ---- File replies: the head as above, the bytes by sendfile ----------------------------

  bool OpenReplyFile() {
    file_.Assign(::open(answer_.file->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file_.Get() >= 0 && ::fstat(file_.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
      file_left_ = static_cast<std::uint64_t>(info.st_size);
      file_total_ = file_left_;
      return true;
    }
    protocol_.Diagnose("cannot open " + answer_.file->string() + ": " + std::strerror(errno));
    file_.Reset();
    return false;
  }

  void WriteFileHead() {
    // The head and the file's last, short piece go out at once, not after an acknowledgement.
    // A refusal only costs the wait for an acknowledgement; the bytes go out either way.
    beast::error_code no_delay_error;
    stream_.socket().set_option(tcp::no_delay(true), no_delay_error);
    FormatHead(file_total_);
    asio::async_write(stream_, asio::buffer(head_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->OnFileWritten(ec);
                        self->StartFileBody();
                      });
  }

  // One deadline for the whole transfer, not one per piece: it fires at most once per
  // kHttpWriteTimeoutSeconds and drops the connection only when no byte went out for that
  // long, so a slow but steady download completes and a stalled one is dropped.
  void StartFileBody() {
    stream_.expires_never();
    beast::error_code ec;
    stream_.socket().native_non_blocking(true, ec);
    if (ec) return OnFileWritten(ec);
    last_progress_ = Clock::now();
    ArmTransferDeadline(last_progress_ + std::chrono::seconds(kHttpWriteTimeoutSeconds));
    SendFilePass();
  }

  void ArmTransferDeadline(Clock::time_point at) {
    transfer_deadline_.expires_at(at);
    transfer_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelled when the transfer ended; an expiry after that finds nothing to do.
      if (ec || self->file_.Get() < 0) return;
      const auto due = self->last_progress_ + std::chrono::seconds(kHttpWriteTimeoutSeconds);
      if (Clock::now() < due) return self->ArmTransferDeadline(due);
      self->Close();  // the pending wait for room ends with an error and the transfer with it
    });
  }

  void SendFilePass() {
    const int socket_fd = stream_.socket().native_handle();
    std::size_t this_pass = 0;
    while (file_left_ > 0 && this_pass < kSendfilePassBytes) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(file_left_, kSendfilePassBytes - this_pass));
      const ssize_t sent = ::sendfile(socket_fd, file_.Get(), &file_offset_, want);
      if (sent > 0) {
        file_left_ -= static_cast<std::uint64_t>(sent);
        this_pass += static_cast<std::size_t>(sent);
        last_progress_ = Clock::now();
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The file got shorter while it was sent, or the socket failed: drop the connection.
      return OnFileWritten(sent == 0 ? beast::error_code(asio::error::eof)
                                     : beast::error_code(errno, beast::system_category()));
    }
    if (file_left_ == 0) return OnFileWritten({});
    // The socket is full (or this pass had its share): go on when it takes bytes again.
    stream_.socket().async_wait(tcp::socket::wait_write,
                                [self = shared_from_this()](beast::error_code ec) {
                                  if (ec) return self->OnFileWritten(ec);
                                  self->SendFilePass();
                                });
  }

  void OnFileWritten(beast::error_code ec) {
    transfer_deadline_.cancel();
    file_.Reset();
    // A failure while sending drops the connection without the "sent" line.
    if (!ec && answer_.log_file_sent) {
      protocol_.LogFileSent(*answer_.file, file_total_, answer_.file_size, address_, port_);
    }
    Close();
  }

  void Close() {
    // The session is over whatever these say: a peer already gone makes them fail, harmlessly.
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
  std::optional<http::request_parser<http::buffer_body>> upload_parser_;
  std::string method_;
  std::string target_;
  std::optional<std::filesystem::path> upload_target_;
  std::shared_ptr<ReplacementFile> upload_;
  std::string upload_error_;
  std::vector<char> chunk_;
  std::size_t chunk_filled_ = 0;
  std::uint64_t upload_left_ = 0;
  std::shared_ptr<HttpExamProtocol> owner_;  // keeps the protocol alive past the service
  HttpExamProtocol& protocol_;
  std::shared_ptr<ConnectionTicket> ticket_;
  HttpAnswer answer_;
  std::string head_;
  FileDescriptor file_;
  off_t file_offset_ = 0;
  std::uint64_t file_left_ = 0;
  std::uint64_t file_total_ = 0;
  asio::steady_timer transfer_deadline_;
  Clock::time_point last_progress_;
  std::string address_;
  std::uint16_t port_ = 0;
};

}  // namespace

void StartHttpSession(tcp::socket socket, const tcp::endpoint& peer,
                      std::shared_ptr<HttpExamProtocol> protocol,
                      std::shared_ptr<ConnectionTicket> ticket) {
  std::make_shared<HttpSession>(std::move(socket), peer, std::move(protocol), std::move(ticket))
      ->Start();
}

}  // namespace lumora::server
