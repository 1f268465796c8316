#include "lumora/server/net/ftp_service.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <vector>

#include "ftp_session.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/open_files.h"

namespace lumora::server {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kFtpFolderName = "Ftp";
// After the grace time, closed sessions still need a moment to run their last handlers.
constexpr std::chrono::milliseconds kForcedCloseWait{2000};

void AcceptNext(const std::shared_ptr<FtpService::Shared>& shared) {
  std::lock_guard lock(shared->mutex);
  if (!shared->acceptor) return;
  shared->acceptor->async_accept(
      asio::make_strand(shared->io), [shared](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
          std::make_shared<FtpSession>(std::move(socket), shared)->Start();
          return AcceptNext(shared);
        }
        // Out of file descriptors (or another passing failure): try again after a pause
        // instead of spinning on the error; the open sessions go on meanwhile.
        auto pause = std::make_shared<asio::steady_timer>(shared->io, kAcceptRetryPause);
        pause->async_wait([shared, pause](error_code) { AcceptNext(shared); });
      });
}

}  // namespace

FtpService::FtpService(asio::io_context& io, ServerCore& core, const NetworkOptions& options)
    : shared_(std::make_shared<Shared>(io, core, options)) {}

FtpService::~FtpService() {
  if (Running()) Stop(std::chrono::milliseconds(0));
}

bool FtpService::Running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->acceptor.has_value();
}

std::uint16_t FtpService::Port() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->port;
}

ToggleOutcome FtpService::Toggle() {
  Shared& s = *shared_;
  // A running service stops whatever became of its folder: else the end of a sitting could
  // never stop it once the folder is gone.
  if (Running()) {
    Stop(kFtpStopGrace);
    s.Log(s.Now("YMD") + " FTP 服务停止.");
    return {ToggleOutcome::Result::kStopped, {}, {}};
  }
  std::error_code fs_error;
  if (!std::filesystem::is_directory(s.core.Paths().ftp_root, fs_error)) {
    const std::string error = "FTP 启动目录 " + std::string(kFtpFolderName) + " 没找到.";
    return {ToggleOutcome::Result::kFailed, error, error};
  }
  const std::uint16_t wanted = PortOrDefault(s.core.Settings()->ftp_port, kDefaultFtpPort);
  error_code ec;
  tcp::acceptor acceptor(s.io);
  const auto address = asio::ip::make_address(s.options.bind_address, ec);
  const tcp::endpoint endpoint(address, wanted);
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kFtpBacklog, ec);
  if (ec) {
    s.Log(s.Now("HMS") + " FTP服务启动出错.");
    return {ToggleOutcome::Result::kFailed,
            {},
            "FTP " + s.options.bind_address + ":" + std::to_string(wanted) + ": " + ec.message()};
  }
  {
    std::lock_guard lock(s.mutex);
    s.port = acceptor.local_endpoint().port();
    s.acceptor.emplace(std::move(acceptor));
  }
  s.Log(s.Now("YMD") + " FTP服务启动成功 " + s.options.bind_address + ":" + std::to_string(Port()) +
        ".");
  AcceptNext(shared_);
  return {ToggleOutcome::Result::kStarted, {}, {}};
}

void FtpService::Stop(std::chrono::milliseconds grace) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.acceptor) {
    error_code ec;
    s.acceptor->close(ec);
    s.acceptor.reset();
  }
  s.port = 0;
  // Sessions without a transfer close now; the others after theirs, within the grace time.
  // The sessions are taken out of the map under the lock but acted on without it: the last
  // owner of a session may be this very loop, and a session's destructor takes the lock.
  auto for_each_session = [&s, &lock](void (FtpSession::*action)()) {
    std::vector<std::shared_ptr<FtpSession>> alive;
    for (auto& [key, weak] : s.sessions) {
      if (auto session = weak.lock()) alive.push_back(std::move(session));
    }
    lock.unlock();
    // The session posts the action to its own strand and keeps itself alive for it.
    for (const auto& session : alive) ((*session).*action)();
    alive.clear();
    lock.lock();
  };
  for_each_session(&FtpSession::Shutdown);
  if (!s.ended.wait_for(lock, grace, [&s] { return s.sessions.empty(); })) {
    for_each_session(&FtpSession::ForceClose);
    s.ended.wait_for(lock, kForcedCloseWait, [&s] { return s.sessions.empty(); });
  }
}

}  // namespace lumora::server
