#include "lumora/booth/listener_service.h"

#include <sys/socket.h>

#include <utility>

#include <boost/asio.hpp>
#include <list>
#include <mutex>
#include <thread>

namespace lumora::booth {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {
// Large enough for a whole broadcast block (30144 bytes), with room to spare.
constexpr std::size_t kReceiveBuffer = 90000;
}  // namespace

struct ListenerService::Impl {
  Impl(CommandHandler& h, ListenerConfig c)
      : handler(h),
        config(std::move(c)),
        udp_socket(io),
        sender(io),
        acceptor(io),
        status_timer(io) {}

  CommandHandler& handler;
  ListenerConfig config;
  asio::io_context io;
  udp::socket udp_socket;
  udp::socket sender;
  tcp::acceptor acceptor;
  // The status-reply timer: armed by a "Query", off again at its first expiry, so polls that
  // come while it runs get the one record. Listener thread only.
  asio::steady_timer status_timer;
  bool status_armed = false;
  std::vector<std::byte> buffer = std::vector<std::byte>(kReceiveBuffer);
  udp::endpoint from;
  std::thread io_thread;
  // Read back once when bound, before the listener thread starts using the sockets.
  std::uint16_t udp_port = 0;
  std::uint16_t tcp_port = 0;

  // Guards `target`, `connections` (and closing their sockets) and `threads`.
  std::mutex mutex;
  std::optional<udp::endpoint> target;
  std::list<std::shared_ptr<tcp::socket>> connections;
  std::list<std::thread> threads;
  bool stopping = false;

  asio::ip::address BindAddress() const {
    return config.bind_address.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                       : asio::ip::make_address(config.bind_address);
  }

  void Send(const protocol::Bytes& bytes) {
    std::optional<udp::endpoint> to;
    {
      std::lock_guard lock(mutex);
      to = target;
    }
    if (!to) return;
    boost::system::error_code ec;
    std::lock_guard lock(mutex);  // one sender socket for the listener and the UI thread
    sender.send_to(asio::buffer(bytes.data(), bytes.size()), *to, 0, ec);
  }

  void Receive() {
    udp_socket.async_receive_from(asio::buffer(buffer.data(), buffer.size()), from,
                                  [this](const boost::system::error_code& ec, std::size_t size) {
                                    if (ec == asio::error::operation_aborted) return;
                                    if (!ec) OnDatagram(size);
                                    Receive();
                                  });
  }

  void OnDatagram(std::size_t size) {
    const std::string sender_address = from.address().to_string();
    const DatagramOutcome outcome =
        handler.OnDatagram(protocol::ByteView(buffer.data(), size), sender_address);
    if (!outcome.handled) return;
    {
      std::lock_guard lock(mutex);
      target = udp::endpoint(from.address(), config.server_udp_port);
    }
    if (!outcome.reply.empty()) Send(protocol::EncodeCommandDatagram(outcome.reply));
    if (outcome.status_reply) ArmStatusReply();
  }

  void ArmStatusReply() {
    if (status_armed) return;
    status_armed = true;
    status_timer.expires_after(config.status_delay);
    status_timer.async_wait([this](const boost::system::error_code& ec) {
      if (ec == asio::error::operation_aborted) return;
      status_armed = false;
      if (auto record = handler.StatusRecord()) Send(*record);
    });
  }

  void Accept() {
    acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        auto shared = std::make_shared<tcp::socket>(std::move(socket));
        std::lock_guard lock(mutex);
        if (!stopping) {
          connections.push_back(shared);
          threads.emplace_back([this, shared] { Serve(shared); });
        }
      }
      Accept();
    });
  }

  // One connection: records until the peer closes or a hand-over ends it.
  void Serve(const std::shared_ptr<tcp::socket>& socket) {
    std::array<std::byte, protocol::kControlRecordSize> record{};
    boost::system::error_code peer_error;
    const tcp::endpoint peer = socket->remote_endpoint(peer_error);
    const std::string peer_address = peer_error ? std::string() : peer.address().to_string();
    for (;;) {
      boost::system::error_code ec;
      asio::read(*socket, asio::buffer(record), ec);
      if (ec) break;
      const auto decoded = protocol::DecodeControlRecord(record);
      if (!decoded) continue;
      const ControlOutcome outcome = handler.OnControlRecord(*decoded, peer_address);
      if (!outcome.send.empty()) asio::write(*socket, asio::buffer(outcome.send), ec);
      if (outcome.close || ec) break;
    }
    // Closed under the lock and taken off the list, so that Stop() never wakes a descriptor
    // number that a newer socket may already reuse.
    std::lock_guard lock(mutex);
    connections.remove(socket);
    boost::system::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
  }
};

ListenerService::ListenerService(CommandHandler& handler, ListenerConfig config)
    : impl_(std::make_unique<Impl>(handler, std::move(config))) {}

ListenerService::~ListenerService() { Stop(); }

void ListenerService::Start() {
  Impl& s = *impl_;
  // Broadcasts reach only sockets bound to the wildcard address.
  s.udp_socket.open(udp::v4());
  s.udp_socket.set_option(asio::socket_base::reuse_address(true));
  s.udp_socket.set_option(asio::socket_base::broadcast(true));
  s.udp_socket.set_option(asio::socket_base::receive_buffer_size(1 << 20));
  s.udp_socket.bind(udp::endpoint(asio::ip::address_v4::any(), s.config.udp_port));
  s.sender.open(udp::v4());
  s.sender.set_option(asio::socket_base::broadcast(true));
  s.sender.bind(udp::endpoint(s.BindAddress(), 0));
  s.acceptor.open(tcp::v4());
  s.acceptor.set_option(asio::socket_base::reuse_address(true));
  s.acceptor.bind(tcp::endpoint(s.BindAddress(), s.config.tcp_port));
  s.acceptor.listen();
  s.udp_port = s.udp_socket.local_endpoint().port();
  s.tcp_port = s.acceptor.local_endpoint().port();
  s.Receive();
  s.Accept();
  s.io_thread = std::thread([&s] { s.io.run(); });
}

void ListenerService::Stop() {
  Impl& s = *impl_;
  if (!s.io_thread.joinable()) return;
  s.io.stop();
  s.io_thread.join();
  boost::system::error_code ec;
  s.udp_socket.close(ec);
  s.acceptor.close(ec);
  std::list<std::thread> threads;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    // The connection threads own their sockets; the system call wakes their blocking reads
    // without touching the socket objects from this thread.
    for (auto& socket : s.connections) ::shutdown(socket->native_handle(), SHUT_RDWR);
    threads.swap(s.threads);
  }
  for (auto& thread : threads) thread.join();
}

std::uint16_t ListenerService::UdpPort() const { return impl_->udp_port; }

std::uint16_t ListenerService::TcpPort() const { return impl_->tcp_port; }

void ListenerService::SendToServer(const protocol::Bytes& bytes) { impl_->Send(bytes); }

}  // namespace lumora::booth
