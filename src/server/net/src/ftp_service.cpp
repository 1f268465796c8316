#include "lumora/server/net/ftp_service.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <vector>

#include "ftp_session.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/net/open_files.h"

namespace lumora::server {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// After the grace time, closed sessions still need a moment to run their last handlers.
constexpr std::chrono::milliseconds kForcedCloseWait{2000};

}  // namespace

FtpService::FtpService(asio::io_context& io, FtpParts parts, const NetworkOptions& options)
    : shared_(std::make_shared<Shared>(io, std::move(parts), options)) {}

FtpService::~FtpService() { StopNow(); }

bool FtpService::Running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->acceptor != nullptr;
}

std::uint16_t FtpService::Port() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->port;
}

ToggleOutcome FtpService::Toggle(std::function<void()> stopped) {
  Shared& s = *shared_;
  // A running service stops whatever became of its folder: else the end of a sitting could
  // never stop it once the folder is gone.
  if (Running()) {
    StopAsync(std::move(stopped));
    s.Log(s.Now("YMD") + " FTP 服务停止.");
    return ServiceToggle::kStopped;
  }
  std::error_code fs_error;
  if (!std::filesystem::is_directory(s.parts.paths.ftp_root, fs_error)) {
    return Fail(NetErrc::kFtpFolderMissing,
                "FTP " + s.parts.paths.ftp_root.string() + ": no such folder");
  }
  const std::uint16_t wanted = PortOrDefault(s.parts.settings.Get()->ftp_port, kDefaultFtpPort);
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
    return Fail(NetErrc::kBindFailed, "FTP " + s.options.bind_address + ":" +
                                          std::to_string(wanted) + ": " + ec.message());
  }
  std::shared_ptr<BurstAcceptor> accepting;
  {
    std::lock_guard lock(s.mutex);
    s.port = acceptor.local_endpoint().port();
    s.acceptor = BurstAcceptor::Create(
        s.io, std::move(acceptor), ConnectionTable::Create(s.options.connections_per_address),
        [weak = std::weak_ptr<Shared>(shared_)](tcp::socket socket, const tcp::endpoint&,
                                                std::shared_ptr<ConnectionTicket> ticket) {
          if (auto shared = weak.lock()) {
            std::make_shared<FtpSession>(std::move(socket), shared, std::move(ticket))->Start();
          }
        });
    accepting = s.acceptor;
  }
  s.Log(s.Now("YMD") + " FTP服务启动成功 " + s.options.bind_address + ":" + std::to_string(Port()) +
        ".");
  accepting->Start();
  return ServiceToggle::kStarted;
}

namespace {

// The sessions alive now (the map holds weak references; a session's destructor takes the
// lock, so they are acted on after it is let go).
std::vector<std::shared_ptr<FtpSession>> AliveSessions(FtpService::Shared& s) {
  std::vector<std::shared_ptr<FtpSession>> alive;
  std::lock_guard lock(s.mutex);
  for (auto& [key, weak] : s.sessions) {
    if (auto session = weak.lock()) alive.push_back(std::move(session));
  }
  return alive;
}

void CloseListener(FtpService::Shared& s) {
  std::lock_guard lock(s.mutex);
  if (s.acceptor) {
    s.acceptor->Close();
    s.acceptor.reset();
  }
  s.port = 0;
}

}  // namespace

void FtpService::StopAsync(std::function<void()> stopped) {
  Shared& s = *shared_;
  CloseListener(s);
  // Sessions without a transfer close now; the others after theirs, within the grace time.
  // The session posts the action to its own strand and keeps itself alive for it. The grace
  // time holds only these: a service started again meanwhile keeps its own.
  std::vector<std::weak_ptr<FtpSession>> stopping;
  {
    std::vector<std::shared_ptr<FtpSession>> alive = AliveSessions(s);
    for (const auto& session : alive) {
      session->Shutdown();
      stopping.push_back(session);
    }
  }
  bool none_left = false;
  {
    std::lock_guard lock(s.mutex);
    none_left = s.sessions.empty();
    if (!none_left && stopped) s.when_no_session.push_back(std::move(stopped));
  }
  if (none_left) {
    if (stopped) stopped();
    return;
  }
  auto grace = std::make_shared<asio::steady_timer>(s.io, kFtpStopGrace);
  grace->async_wait([grace, stopping = std::move(stopping)](error_code ec) {
    if (ec) return;
    for (const auto& weak : stopping) {
      if (auto session = weak.lock()) session->ForceClose();
    }
  });
}

void FtpService::StopNow() {
  Shared& s = *shared_;
  CloseListener(s);
  for (const auto& session : AliveSessions(s)) session->ForceClose();
  std::unique_lock lock(s.mutex);
  s.ended.wait_for(lock, kForcedCloseWait, [&s] { return s.sessions.empty(); });
}

}  // namespace lumora::server
