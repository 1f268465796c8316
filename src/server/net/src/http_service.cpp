#include "lumora/server/net/http_service.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <mutex>
#include <system_error>

#include "burst_acceptor.h"
#include "http_session.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/net/http_exam_protocol.h"

namespace lumora::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct HttpService::Impl {
  Impl(asio::io_context& io_context, HttpExamParts parts, NetworkOptions net_options,
       std::function<void(const std::string&)> on_first_login)
      : io(io_context),
        paths(parts.paths),
        settings(parts.settings),
        options(std::move(net_options)),
        protocol(std::make_shared<HttpExamProtocol>(std::move(parts), std::move(on_first_login))) {}

  asio::io_context& io;
  const ServerPaths& paths;
  const SettingsStore& settings;
  NetworkOptions options;
  std::shared_ptr<HttpExamProtocol> protocol;
  mutable std::mutex mutex;  // guards acceptor and port (the proctor's thread and the pool)
  std::shared_ptr<BurstAcceptor> acceptor;
  std::uint16_t port = 0;
};

HttpService::HttpService(asio::io_context& io, HttpExamParts parts, const NetworkOptions& options,
                         std::function<void(const std::string&)> on_first_login)
    : impl_(std::make_shared<Impl>(io, std::move(parts), options, std::move(on_first_login))) {}

HttpService::~HttpService() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->acceptor) {
    impl_->acceptor->Close();
    impl_->acceptor.reset();
  }
}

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
  std::shared_ptr<BurstAcceptor> accepting;
  {
    std::lock_guard lock(s.mutex);
    const std::uint16_t wanted = PortOrDefault(s.settings.Get()->http_port, kDefaultHttpPort);
    beast::error_code ec;
    tcp::acceptor acceptor(s.io);
    const auto address = asio::ip::make_address(s.options.bind_address, ec);
    const tcp::endpoint endpoint(address, wanted);
    if (!ec) acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(ListenBacklog(), ec);
    if (ec) {
      s.protocol->LogLine("HTTP服务启动出错.");
      return Fail(NetErrc::kBindFailed, "HTTP " + s.options.bind_address + ":" +
                                            std::to_string(wanted) + ": " + ec.message());
    }
    s.port = acceptor.local_endpoint().port();
    s.acceptor = BurstAcceptor::Create(
        s.io, std::move(acceptor), s.options.connections_per_address,
        [protocol = s.protocol](tcp::socket socket, std::shared_ptr<ConnectionTicket> ticket) {
          StartHttpSession(std::move(socket), protocol, std::move(ticket));
        });
    accepting = s.acceptor;
    s.protocol->ResetFirstLogin();
    s.protocol->LogLine("HTTP服务启动成功 " + s.options.bind_address + ":" +
                        std::to_string(s.port) + ".");
    s.protocol->LogLine("Status: Listening");
  }
  accepting->Start();
  return ServiceToggle::kStarted;
}

void HttpService::Stop() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  if (!s.acceptor) return;
  s.acceptor->Close();
  s.acceptor.reset();
  s.port = 0;
  s.protocol->LogLine("HTTP服务停止.");
  s.protocol->LogLine("Status: Stopped");
}

bool HttpService::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->acceptor != nullptr;
}

std::uint16_t HttpService::Port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

HttpExamProtocol& HttpService::Protocol() { return *impl_->protocol; }

}  // namespace lumora::server
