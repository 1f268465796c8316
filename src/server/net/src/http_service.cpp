#include "lumora/server/net/http_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "broken_pipe.h"
#include "burst_acceptor.h"
#include "http_session.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/net/http_exam_protocol.h"

namespace lumora::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// One of the service's own threads: its own event loop, and its own descriptor of the
// service's one listening socket. A request is served from accept to close on one thread, with
// no hand-over between threads (which cost more than the request itself). The lanes take
// connections from one queue, each a few at a time when it is free: a lane held up (the
// machine busy with other work) leaves the waiting connections to the others, where a queue
// of its own per lane (SO_REUSEPORT) would keep its share waiting behind it.
struct HttpLane {
  asio::io_context io{1};  // run by this lane's thread only
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
};

}  // namespace

struct HttpService::Impl {
  Impl(HttpExamParts parts, NetworkOptions net_options,
       std::function<void(const std::string&)> on_first_login)
      : paths(parts.paths),
        settings(parts.settings),
        options(std::move(net_options)),
        protocol(std::make_shared<HttpExamProtocol>(std::move(parts), std::move(on_first_login))),
        connections(ConnectionTable::Create(options.connections_per_address)) {}

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      for (auto& acceptor : acceptors) acceptor->Close();
      acceptors.clear();
    }
    // Connections still open are dropped with their lanes.
    for (auto& lane : lanes) {
      lane->work.reset();
      lane->io.stop();
    }
    for (auto& lane : lanes) {
      if (lane->thread.joinable()) lane->thread.join();
    }
  }

  // The lanes run from the first start to the end of the service. Called with the mutex held.
  void StartLanes() {
    if (!lanes.empty()) return;
    const std::size_t count = options.threads == 0 ? 1 : options.threads;
    for (std::size_t i = 0; i < count; ++i) {
      auto lane = std::make_unique<HttpLane>();
      lane->thread = std::thread([io = &lane->io] {
        BlockBrokenPipeSignal();  // file replies go out by sendfile
        io->run();
      });
      lanes.push_back(std::move(lane));
    }
  }

  const ServerPaths& paths;
  const SettingsStore& settings;
  NetworkOptions options;
  std::shared_ptr<HttpExamProtocol> protocol;
  std::shared_ptr<ConnectionTable> connections;  // of every lane: the cap counts them all
  // Guards acceptors, port and lanes (the proctor's thread and the pool).
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<HttpLane>> lanes;
  std::vector<std::shared_ptr<BurstAcceptor>> acceptors;  // one per lane while running
  std::uint16_t port = 0;
};

HttpService::HttpService(asio::io_context&, HttpExamParts parts, const NetworkOptions& options,
                         std::function<void(const std::string&)> on_first_login)
    : impl_(std::make_shared<Impl>(std::move(parts), options, std::move(on_first_login))) {}

HttpService::~HttpService() = default;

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
  std::vector<std::shared_ptr<BurstAcceptor>> accepting;
  {
    std::lock_guard lock(s.mutex);
    s.StartLanes();
    const std::uint16_t wanted = PortOrDefault(s.settings.Get()->http_port, kDefaultHttpPort);
    beast::error_code ec;
    const auto address = asio::ip::make_address(s.options.bind_address, ec);
    tcp::endpoint endpoint(address, wanted);
    std::vector<tcp::acceptor> listening;
    for (auto& lane : s.lanes) {
      if (ec) break;
      tcp::acceptor acceptor(lane->io);
      if (listening.empty()) {
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(ListenBacklog(), ec);
        // Port 0 (tests) picks a port.
        if (!ec) endpoint.port(acceptor.local_endpoint().port());
      } else {
        const int shared = ::fcntl(listening.front().native_handle(), F_DUPFD_CLOEXEC, 0);
        if (shared < 0) {
          ec.assign(errno, boost::system::system_category());
        } else {
          acceptor.assign(endpoint.protocol(), shared, ec);
          if (ec) ::close(shared);
        }
      }
      if (!ec) listening.push_back(std::move(acceptor));
    }
    if (ec) {
      s.protocol->LogLine("HTTP服务启动出错.");
      return Fail(NetErrc::kBindFailed, "HTTP " + s.options.bind_address + ":" +
                                            std::to_string(wanted) + ": " + ec.message());
    }
    s.port = endpoint.port();
    for (std::size_t i = 0; i < listening.size(); ++i) {
      s.acceptors.push_back(BurstAcceptor::Create(
          s.lanes[i]->io, std::move(listening[i]), s.connections,
          [protocol = s.protocol](tcp::socket socket, const tcp::endpoint& peer,
                                  std::shared_ptr<ConnectionTicket> ticket) {
            StartHttpSession(std::move(socket), peer, protocol, std::move(ticket));
          }));
    }
    accepting = s.acceptors;
    s.protocol->ResetFirstLogin();
    s.protocol->LogLine("HTTP服务启动成功 " + s.options.bind_address + ":" +
                        std::to_string(s.port) + ".");
    s.protocol->LogLine("Status: Listening");
  }
  for (const auto& acceptor : accepting) acceptor->Start();
  return ServiceToggle::kStarted;
}

void HttpService::Stop() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  if (s.acceptors.empty()) return;
  for (auto& acceptor : s.acceptors) acceptor->Close();
  s.acceptors.clear();
  s.port = 0;
  s.protocol->LogLine("HTTP服务停止.");
  s.protocol->LogLine("Status: Stopped");
}

bool HttpService::Running() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->acceptors.empty();
}

// Gives 0 before the first start and after Stop.
std::uint16_t HttpService::Port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

// The reference does not share ownership, so it should not be kept beyond the service's life.
HttpExamProtocol& HttpService::Protocol() { return *impl_->protocol; }

}  // namespace lumora::server
