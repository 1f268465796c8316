#include "ftp_session.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <istream>
#include <system_error>

#include "lumora/common/diagnostic_log.h"
#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/net/path_guard.h"

namespace lumora::server {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bytes moved per turn before a transfer lets other work of the pool run.
constexpr std::uint64_t kTransferTurnBytes = 4U << 20;
// An upload is read into a buffer of the thread that runs it, taken only between a wake-up
// and the socket running dry: a room of 1,000 uploading at once then holds one such buffer
// per pool thread instead of one per upload, and each read stays large.
constexpr std::size_t kReceiveBufferBytes = 256U << 10;

char* ThreadReceiveBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kReceiveBufferBytes]);
  return buffer.get();
}

// "/a/b" + "c" -> "/a/b/c"; nothing when a ".." climbs above "/" (out of the FTP root).
std::optional<std::string> JoinVirtual(const std::string& cwd, const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> parts;
  bool climbed_out = false;
  auto add = [&parts, &climbed_out](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto slash = path.find('/', start);
      const std::string part =
          path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part == "..") {
        if (parts.empty()) climbed_out = true;
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  };
  if (text.empty() || text.front() != '/') add(cwd);
  add(text);
  if (climbed_out) return std::nullopt;
  std::string joined;
  for (const auto& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

}  // namespace

void FtpService::Shared::Log(const std::string& line) { parts.log.Add(line); }

std::string FtpService::Shared::Now(std::string_view kind) const { return parts.time_text(kind); }

FtpSession::FtpSession(tcp::socket socket, std::shared_ptr<FtpService::Shared> shared,
                       std::shared_ptr<ConnectionTicket> ticket)
    : control_(std::move(socket)),
      shared_(std::move(shared)),
      ticket_(std::move(ticket)),
      input_(kFtpMaxCommandLine),
      deadline_(control_.get_executor()) {
  error_code ec;
  const auto remote = control_.remote_endpoint(ec);
  if (!ec) peer_ = remote.address();
}

FtpSession::~FtpSession() {
  if (file_ >= 0) ::close(file_);  // a download's file, opened for reading: nothing to lose
  upload_.reset();                 // an unfinished upload leaves no file behind
  shared_->Log(shared_->Now("HMS") + " Disconnect");
  std::vector<std::function<void()>> stopped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->sessions.erase(this);
    if (shared_->sessions.empty()) stopped.swap(shared_->when_no_session);
    shared_->ended.notify_all();
  }
  for (const auto& fn : stopped) fn();
}

void FtpSession::Start() {
  // Replies are small writes that follow one another ("150", then "226" when the data is
  // through): without this, the second waits for the client's delayed acknowledgement of the
  // first, 40 ms on every transfer.
  // A refusal only costs that wait; the replies go out either way.
  error_code no_delay_error;
  control_.set_option(tcp::no_delay(true), no_delay_error);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->sessions.emplace(this, weak_from_this());
  }
  if (ticket_) {
    // Shedding an idle connection runs on its own strand, like every other handler.
    ticket_->SetCloser([weak = weak_from_this(), executor = control_.get_executor()] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->Close();
      });
    });
  }
  shared_->Log(shared_->Now("HMS") + " Connect");
  ReplyAndRead(ftp_reply::kGreeting);
}

void FtpSession::Shutdown() {
  asio::post(control_.get_executor(), [self = shared_from_this()] {
    self->shutting_down_ = true;
    if (!self->transferring_) self->Close();
  });
}

void FtpSession::ForceClose() {
  asio::post(control_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void FtpSession::ArmDeadline(std::chrono::steady_clock::duration after) {
  data_deadline_armed_ = false;
  deadline_.expires_after(after);
  deadline_.async_wait([self = shared_from_this(), expiry = deadline_.expiry()](error_code ec) {
    // A re-armed timer may still deliver the old expiry; only the current one counts.
    if (ec || self->deadline_.expiry() != expiry) return;
    self->Close();
  });
}

void FtpSession::KeepDataMoving() {
  data_progress_ = std::chrono::steady_clock::now();
  if (data_deadline_armed_) return;
  data_deadline_armed_ = true;
  ArmDataDeadline(data_progress_ + kFtpDataTimeout);
}

void FtpSession::ArmDataDeadline(std::chrono::steady_clock::time_point at) {
  deadline_.expires_at(at);
  deadline_.async_wait([self = shared_from_this(), at](error_code ec) {
    // Another deadline took this one's place (ArmDeadline clears the flag): not ours.
    if (ec || !self->data_deadline_armed_ || self->deadline_.expiry() != at) return;
    const auto due = self->data_progress_ + kFtpDataTimeout;
    if (std::chrono::steady_clock::now() < due) return self->ArmDataDeadline(due);
    self->Close();
  });
}

void FtpSession::Close() {
  if (closed_) return;
  closed_ = true;
  // A continuation waiting for the data connection holds this session; dropping it lets the
  // session go, and the temporary file of an upload that never completed goes now, not when
  // the last handler has run.
  waiting_for_data_ = nullptr;
  upload_.reset();
  error_code ec;
  deadline_.cancel();
  // The session is closing: a socket the peer already dropped fails these, harmlessly.
  if (data_) data_->close(ec);
  if (passive_) passive_->close(ec);
  control_.shutdown(tcp::socket::shutdown_both, ec);
  control_.close(ec);
}

void FtpSession::ReadCommand() {
  if (closed_) return;
  if (shutting_down_) return Close();
  ArmDeadline(kFtpIdleTimeout);
  asio::async_read_until(
      control_, input_, "\n", [self = shared_from_this()](error_code ec, std::size_t length) {
        if (ec) return self->Close();
        std::string line(length, '\0');
        std::istream(&self->input_).read(line.data(), static_cast<std::streamsize>(length));
        self->OnCommand(line);
      });
}

const std::map<FtpVerb, FtpSession::Handler>& FtpSession::Handlers() {
  static const std::map<FtpVerb, Handler> kHandlers = {
      {FtpVerb::kUser, &FtpSession::User}, {FtpVerb::kPass, &FtpSession::Pass},
      {FtpVerb::kSyst, &FtpSession::Syst}, {FtpVerb::kPwd, &FtpSession::Pwd},
      {FtpVerb::kCwd, &FtpSession::Cwd},   {FtpVerb::kCdup, &FtpSession::Cdup},
      {FtpVerb::kType, &FtpSession::Type}, {FtpVerb::kMode, &FtpSession::Mode},
      {FtpVerb::kStru, &FtpSession::Stru}, {FtpVerb::kPort, &FtpSession::Port},
      {FtpVerb::kPasv, &FtpSession::Pasv}, {FtpVerb::kRetr, &FtpSession::Retr},
      {FtpVerb::kStor, &FtpSession::Stor}, {FtpVerb::kAppe, &FtpSession::Stor},
      {FtpVerb::kList, &FtpSession::List}, {FtpVerb::kNlst, &FtpSession::List},
      {FtpVerb::kNoop, &FtpSession::Noop}, {FtpVerb::kQuit, &FtpSession::Quit},
      {FtpVerb::kSize, &FtpSession::Size},
  };
  return kHandlers;
}

void FtpSession::OnCommand(const std::string& line) {
  deadline_.cancel();
  // A client that speaks is at work: never shed as idle.
  if (ticket_) ticket_->SetIdle(false);
  const auto command = ParseFtpCommandLine(line);
  const FtpVerb verb = command ? FtpVerbOf(command->verb) : FtpVerb::kUnknown;
  const auto handler = Handlers().find(verb);
  if (handler == Handlers().end()) return ReplyAndRead(ftp_reply::kUnknownCommand);
  const bool open_to_all = verb == FtpVerb::kUser || verb == FtpVerb::kPass ||
                           verb == FtpVerb::kQuit || verb == FtpVerb::kSyst ||
                           verb == FtpVerb::kNoop;
  if (!logged_in_ && !open_to_all) return ReplyAndRead(ftp_reply::kNotLoggedIn);
  (this->*(handler->second))(command->argument);
}

void FtpSession::Reply(std::string_view text, Next next) {
  if (closed_) return;
  auto wire = std::make_shared<std::string>(std::string(text) + "\r\n");
  asio::async_write(
      control_, asio::buffer(*wire),
      [self = shared_from_this(), wire, next = std::move(next)](error_code ec, std::size_t) {
        if (ec) return self->Close();
        if (next) next();
      });
}

void FtpSession::ReplyAndRead(std::string_view text) {
  Reply(text, [self = shared_from_this()] { self->ReadCommand(); });
}

// ---- Login and folders --------------------------------------------------------------------

void FtpSession::User(const std::string& argument) {
  pending_user_ = argument;
  user_given_ = true;
  logged_in_ = false;
  ReplyAndRead(ftp_reply::kNeedPassword);
}

void FtpSession::Pass(const std::string& argument) {
  if (!user_given_) return ReplyAndRead(ftp_reply::kBadSequence);
  user_given_ = false;
  if (!IsAnonymousUser(pending_user_) || argument.empty()) {
    return ReplyAndRead(ftp_reply::kLoginRefused);
  }
  logged_in_ = true;
  cwd_ = "/";
  shared_->Log(shared_->Now("HMS") + " 用户 <" + pending_user_ + "> 登录");
  ReplyAndRead(ftp_reply::kLoggedIn);
}

void FtpSession::Syst(const std::string&) { ReplyAndRead(ftp_reply::kSystem); }

void FtpSession::Pwd(const std::string&) {
  std::string quoted;
  for (const char c : cwd_) {
    quoted += c;
    if (c == '"') quoted += '"';  // RFC 959 doubles quotes inside the name
  }
  std::string reply;
  try {
    reply = "257 \"" + Utf8ToGbk(quoted) + "\" is the current directory.";
  } catch (const CodecError&) {
    reply = "257 \"/\" is the current directory.";
  }
  ReplyAndRead(reply);
}

void FtpSession::Cwd(const std::string& argument) {
  const auto name = DecodeName(argument);
  if (!name) return ReplyAndRead(ftp_reply::kSyntaxError);
  const auto joined = JoinVirtual(cwd_, *name);
  if (!joined) return ReplyAndRead(ftp_reply::kOutsideRoot);
  std::string folder = *joined;
  if (folder != "/") {
    // A folder reached through a link that leads out of the root is refused like a "..".
    const fs::path& root = shared_->parts.paths.ftp_root;
    const auto real = ResolveInsideIgnoringCase(root, folder.substr(1));
    if (!real) return ReplyAndRead(ftp_reply::kOutsideRoot);
    // An existing folder is named as stored ("uploaddir" -> "/UploadDir"); a missing one
    // is kept as asked, and a later transfer there fails on its own.
    std::error_code ec;
    if (fs::is_directory(*real, ec)) folder = "/" + real->lexically_relative(root).generic_string();
  }
  cwd_ = folder;
  shared_->Log(cwd_ + " Change");
  ReplyAndRead(ftp_reply::kChanged);
}

void FtpSession::Cdup(const std::string&) { Cwd(".."); }

void FtpSession::Type(const std::string& argument) {
  const char kind = argument.empty() ? '\0' : static_cast<char>(argument[0] & ~0x20);
  ReplyAndRead(kind == 'A' || kind == 'I' || kind == 'L' ? ftp_reply::kTypeSet
                                                         : ftp_reply::kTypeRefused);
}

void FtpSession::Mode(const std::string& argument) {
  ReplyAndRead(argument == "S" || argument == "s" ? ftp_reply::kOk : ftp_reply::kTypeRefused);
}

void FtpSession::Stru(const std::string& argument) {
  ReplyAndRead(argument == "F" || argument == "f" ? ftp_reply::kOk : ftp_reply::kTypeRefused);
}

void FtpSession::Noop(const std::string&) { ReplyAndRead(ftp_reply::kOk); }

void FtpSession::Quit(const std::string&) {
  Reply(ftp_reply::kGoodbye, [self = shared_from_this()] { self->Close(); });
}

std::optional<std::string> FtpSession::DecodeName(const std::string& argument) {
  if (argument.find('\0') != std::string::npos) return std::nullopt;
  try {
    return CleanNetworkText(GbkToUtf8(argument));
  } catch (const CodecError&) {
    return std::nullopt;
  }
}

std::optional<fs::path> FtpSession::Resolve(const std::string& name) const {
  // Names are relative to the session's folder; "/" starts at the root. A name that climbs
  // out of the root is refused, not clamped.
  std::string relative = name;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  if (relative.empty() || relative.front() != '/') relative = cwd_ + "/" + relative;
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  return ResolveInsideIgnoringCase(shared_->parts.paths.ftp_root, relative);
}

void FtpSession::Size(const std::string& argument) {
  auto name = DecodeName(argument);
  if (!name) return ReplyAndRead(ftp_reply::kSyntaxError);
  const auto file = Resolve(name->substr(0, name->find('&')));
  std::error_code ec;
  if (!file || IsSavedAnswer(*file) || !fs::is_regular_file(*file, ec)) {
    return ReplyAndRead(ftp_reply::kFileUnavailable);
  }
  const auto size = fs::file_size(*file, ec);
  if (ec) return ReplyAndRead(ftp_reply::kFileUnavailable);
  ReplyAndRead("213 " + std::to_string(size));
}

// ---- Data connections ---------------------------------------------------------------------

void FtpSession::Port(const std::string& argument) {
  const auto where = ParsePortArgument(argument);
  if (!where) return ReplyAndRead(ftp_reply::kSyntaxError);
  const asio::ip::address_v4 address(where->address);
  // Data goes only to the machine on the control connection (no bounce through the server).
  if (!peer_.is_v4() || address != peer_.to_v4() || where->port == 0) {
    return ReplyAndRead(ftp_reply::kPortRefused);
  }
  CloseData();
  active_target_ = tcp::endpoint(address, where->port);
  ReplyAndRead(ftp_reply::kPortOk);
}

void FtpSession::Pasv(const std::string&) {
  CloseData();
  error_code ec;
  const auto local = control_.local_endpoint(ec);
  if (ec || !local.address().is_v4()) return ReplyAndRead(ftp_reply::kPasvFailed);
  tcp::acceptor acceptor(control_.get_executor());
  const tcp::endpoint endpoint(local.address(), 0);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1, ec);
  if (ec) return ReplyAndRead(ftp_reply::kPasvFailed);
  FtpHostPort where;
  where.address = local.address().to_v4().to_bytes();
  where.port = acceptor.local_endpoint().port();
  passive_.emplace(std::move(acceptor));
  AcceptPassive();
  ReplyAndRead(PassiveReply(where));
}

void FtpSession::AcceptPassive() {
  // The peer's address comes with the accept itself: a connection reset before it was taken
  // has none left to ask its socket for.
  passive_peer_ = tcp::endpoint();
  passive_->async_accept(passive_peer_, [self = shared_from_this()](error_code ec,
                                                                    tcp::socket socket) {
    if (ec == asio::error::operation_aborted || self->closed_ || !self->passive_) return;
    if (ec) return self->DataConnectionLost("accept: " + ec.message(), false);
    error_code peer_error;
    const auto remote = socket.remote_endpoint(peer_error);
    if (peer_error) {
      // Reset before it was accepted. Only the client's own machine may end the transfer so: a
      // stranger who connects to the port and resets must not cut a booth's upload, and a
      // connection whose address is unknown counts as a stranger's.
      socket.close(ec);
      const auto& from = self->passive_peer_;
      return self->DataConnectionLost("connection from " + from.address().to_string() +
                                          " reset before it was accepted: " + peer_error.message(),
                                      from.port() == 0 || from.address() != self->peer_);
    }
    if (remote.address() != self->peer_) {
      // Someone else than the client: not our data connection; keep waiting.
      socket.close(peer_error);
      return self->AcceptPassive();
    }
    self->data_.emplace(std::move(socket));
    // The passive listener has done its one accept; a failed close leaves nothing to act on.
    error_code ignored;
    self->passive_->close(ignored);
    self->passive_.reset();
    if (self->waiting_for_data_) self->OnDataReady();
  });
}

void FtpSession::DataConnectionLost(const std::string& cause, bool listen_on) {
  shared_->parts.diagnostics.Write(
      kDiagnosticFtp, "passive data connection of " + peer_.to_string() + ": " + cause);
  // A client that reset its data connection has usually gone away as a whole; its upload's
  // temporary file goes now instead of at the data deadline.
  if (ControlGone()) return Close();
  // A stranger's vanished connection must not cut the client's transfer: listen on. The
  // client's own reset, and a failing listener (out of descriptors), fail the waiting transfer
  // now with 425, as any unopened connection does, instead of at the data deadline or in a
  // tight loop of retries; a later transfer asks for a new PASV or PORT.
  if (listen_on) return AcceptPassive();
  CloseData();
  // The transfer command may still be replying "150"; it fails as soon as it asks for the data.
  data_lost_ = true;
  if (waiting_for_data_) {
    waiting_for_data_ = nullptr;
    FinishTransfer(ftp_reply::kNoDataConnection);
  }
}

void FtpSession::OpenData(Next then) {
  if (data_) {
    waiting_for_data_ = std::move(then);
    return OnDataReady();
  }
  if (passive_) {
    waiting_for_data_ = std::move(then);
    ArmDeadline(kFtpDataTimeout);
    return;
  }
  if (active_target_) {
    waiting_for_data_ = std::move(then);
    data_.emplace(control_.get_executor());
    ArmDeadline(kFtpDataTimeout);
    data_->async_connect(*active_target_, [self = shared_from_this()](error_code ec) {
      if (self->closed_) return;
      if (ec) {
        self->waiting_for_data_ = nullptr;
        return self->FinishTransfer(ftp_reply::kNoDataConnection);
      }
      self->OnDataReady();
    });
    return;
  }
  FinishTransfer(data_lost_ ? ftp_reply::kNoDataConnection : ftp_reply::kNeedDataMode);
}

void FtpSession::OnDataReady() {
  deadline_.cancel();
  Next then = std::move(waiting_for_data_);
  waiting_for_data_ = nullptr;
  if (then) then();
}

void FtpSession::CloseData() {
  data_lost_ = false;
  // The data connection is finished with; its peer may already have closed it.
  error_code ec;
  if (data_) {
    data_->shutdown(tcp::socket::shutdown_both, ec);
    data_->close(ec);
    data_.reset();
  }
  if (passive_) {
    passive_->close(ec);
    passive_.reset();
  }
  active_target_.reset();
}

void FtpSession::FinishTransfer(std::string_view reply) {
  if (file_ >= 0) {
    ::close(file_);  // a download's file, opened for reading: nothing to lose
    file_ = -1;
  }
  upload_.reset();  // removes the temporary file of an upload that did not complete
  CloseData();
  transferring_ = false;
  deadline_.cancel();
  ReplyAndRead(reply);
}

// ---- Transfers ----------------------------------------------------------------------------

void FtpSession::List(const std::string&) {
  // Listings are always empty: clients know the names they fetch.
  transferring_ = true;
  Reply(ftp_reply::kOpeningList, [self = shared_from_this()] {
    self->OpenData([self] { self->FinishTransfer(ftp_reply::kTransferDone); });
  });
}

void FtpSession::Retr(const std::string& argument) {
  const auto name = DecodeName(argument);
  if (!name) return ReplyAndRead(ftp_reply::kSyntaxError);
  std::string file_name = *name;
  const auto amp = name->find('&');
  if (amp != std::string::npos) {
    // "file&exam number": the download names the candidate, whose row shows it.
    file_name = name->substr(0, amp);
    shared_->Log(shared_->Now("HMS") + " 请求下载:" + *name + " ");
    auto& candidates = shared_->parts.candidates;
    candidates.UpdateCandidateRow(-1, name->substr(amp + 1),
                                  {{kSubStatus, std::string(kStatusDownloading)}});
    candidates.AddViewChanges(1);
  }
  const auto file = Resolve(file_name);
  std::error_code fs_error;
  if (!file || IsSavedAnswer(*file) || !fs::is_regular_file(*file, fs_error)) {
    return ReplyAndRead(ftp_reply::kFileUnavailable);
  }
  file_ = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file_ < 0 || ::fstat(file_, &info) != 0) {
    shared_->Log(shared_->Now("HMS") + " 下载出错:" + *name + " ");
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    return ReplyAndRead(ftp_reply::kFileUnavailable);
  }
  shared_->Log(shared_->Now("HMS") + " 下载完毕:" + *name + " ");
  remaining_ = static_cast<std::uint64_t>(info.st_size);
  offset_ = 0;
  transferring_ = true;
  Reply(ftp_reply::kOpening, [self = shared_from_this()] {
    self->OpenData([self] {
      error_code ec;
      self->data_->native_non_blocking(true, ec);
      // The file's last, short piece goes out at once instead of waiting for an acknowledgement.
      error_code no_delay_error;  // a refusal only costs that wait
      self->data_->set_option(tcp::no_delay(true), no_delay_error);
      if (ec) return self->FinishTransfer(ftp_reply::kTransferAborted);
      self->SendFile();
    });
  });
}

void FtpSession::SendFile() {
  if (closed_ || !data_) return;
  std::uint64_t this_turn = 0;
  while (remaining_ > 0) {
    if (this_turn >= kTransferTurnBytes) {
      asio::post(control_.get_executor(), [self = shared_from_this()] { self->SendFile(); });
      return;
    }
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, 1U << 20));
    const ssize_t sent = ::sendfile(data_->native_handle(), file_, &offset_, chunk);
    if (sent > 0) {
      remaining_ -= static_cast<std::uint64_t>(sent);
      this_turn += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      KeepDataMoving();
      data_->async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (ec) return self->FinishTransfer(ftp_reply::kTransferAborted);
        self->SendFile();
      });
      return;
    }
    // sendfile gave 0 (the file shrank) or failed: the download is incomplete.
    return FinishTransfer(ftp_reply::kTransferAborted);
  }
  FinishTransfer(ftp_reply::kTransferDone);
}

bool FtpSession::IsSavedAnswer(const fs::path& file) const {
  const ServerPaths& paths = shared_->parts.paths;
  return IsInsideSavedAnswers(paths.upload_dir, paths.saved_answers, file);
}

void FtpSession::Stor(const std::string& argument) {
  const auto name = DecodeName(argument);
  if (!name) return ReplyAndRead(ftp_reply::kSyntaxError);
  const auto file = Resolve(*name);
  if (!file) return ReplyAndRead(ftp_reply::kFileNotCreated);
  // Clients deliver answer packages into "UploadDir" and nowhere else: the root holds the
  // loaded tests, which no client may replace.
  if (!IsInsideFolder(shared_->parts.paths.upload_dir, *file) || IsSavedAnswer(*file)) {
    shared_->Log(shared_->Now("HMS") + " 上传出错:" + file->string() + " ");
    return ReplyAndRead(ftp_reply::kUploadRefused);
  }
  shared_->Log(shared_->Now("HMS") + " 请求上传:" + file->string() + " ");
  // The data goes to a temporary file of our own beside the target, which it replaces only
  // whole and on disk. APPE replaces as STOR does: an answer package is always sent whole.
  try {
    upload_ = std::make_unique<ReplacementFile>(*file);
  } catch (const std::system_error&) {
    shared_->Log(shared_->Now("HMS") + " 上传出错:" + file->string() + " ");
    return ReplyAndRead(ftp_reply::kFileNotCreated);
  }
  shared_->Log(shared_->Now("HMS") + " 上传答案:" + file->string() + " ");
  transferring_ = true;
  Reply(ftp_reply::kOpening, [self = shared_from_this()] {
    self->OpenData([self] {
      error_code ec;
      self->data_->native_non_blocking(true, ec);
      if (ec) return self->FinishTransfer(ftp_reply::kTransferAborted);
      self->ReceiveFile();
    });
  });
}

void FtpSession::ReceiveFile() {
  if (closed_ || !data_ || !upload_) return;
  char* const buffer = ThreadReceiveBuffer();
  std::uint64_t this_turn = 0;
  while (this_turn < kTransferTurnBytes) {
    const ssize_t got = ::recv(data_->native_handle(), buffer, kReceiveBufferBytes, 0);
    if (got == 0) return CompleteUpload();
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      KeepDataMoving();
      data_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
        if (ec || !self->upload_) return self->FinishTransfer(ftp_reply::kTransferAborted);
        self->ReceiveFile();
      });
      return;
    }
    if (got < 0) return FinishTransfer(ftp_reply::kTransferAborted);
    try {
      upload_->Write(buffer, static_cast<std::size_t>(got));
    } catch (const std::system_error& error) {
      return FinishTransfer(error.code() == std::errc::no_space_on_device ? ftp_reply::kNoSpace
                                                                          : ftp_reply::kLocalError);
    }
    this_turn += static_cast<std::uint64_t>(got);
  }
  // A fast upload lets the other work of the pool run between turns.
  KeepDataMoving();
  asio::post(control_.get_executor(), [self = shared_from_this()] { self->ReceiveFile(); });
}

void FtpSession::CompleteUpload() {
  if (!upload_) return FinishTransfer(ftp_reply::kTransferAborted);
  // A client that went away closes its data connection too; what arrived is then a cut-off
  // package, not a whole one.
  if (ControlGone()) return FinishTransfer(ftp_reply::kTransferAborted);
  try {
    upload_->Commit();
  } catch (const std::system_error& error) {
    shared_->Log(shared_->Now("HMS") + " 上传出错:" + upload_->Target().string() + " ");
    return FinishTransfer(error.code() == std::errc::no_space_on_device ? ftp_reply::kNoSpace
                                                                        : ftp_reply::kLocalError);
  }
  FinishTransfer(ftp_reply::kTransferDone);
}

bool FtpSession::ControlGone() {
  char byte = 0;
  const ssize_t n = ::recv(control_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace lumora::server
