#pragma once
// The listening side of a TCP service that a whole room reaches in one burst: a backlog that
// holds the room, every waiting connection accepted (in turns of a few, until the kernel has
// none left), a cap per client address, and a way out when the process runs out of descriptors:
// the oldest connections that never sent a request are closed, and when there are none, a
// descriptor kept in reserve is given up for a moment to take the waiting connection off the
// queue and close it, instead of leaving it there and spinning or stalling.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "connection_table.h"

namespace lumora::server {

class BurstAcceptor : public std::enable_shared_from_this<BurstAcceptor> {
 public:
  // Serves one accepted connection from `peer`; its socket's executor is the connection's own
  // strand.
  using Serve =
      std::function<void(boost::asio::ip::tcp::socket, const boost::asio::ip::tcp::endpoint& peer,
                         std::shared_ptr<ConnectionTicket>)>;

  // `acceptor` listens already; `connections` may be shared by several acceptors of one
  // service (one per thread, on one listening socket).
  static std::shared_ptr<BurstAcceptor> Create(boost::asio::io_context& io,
                                               boost::asio::ip::tcp::acceptor acceptor,
                                               std::shared_ptr<ConnectionTable> connections,
                                               Serve serve);
  ~BurstAcceptor();

  void Start();
  // Stops accepting (any thread); the open connections go on.
  void Close();
  ConnectionTable& Connections() { return *table_; }

 private:
  BurstAcceptor(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
                std::shared_ptr<ConnectionTable> connections, Serve serve);
  void WaitForConnections();
  void AcceptWaiting();
  void OnOutOfDescriptors();
  void RefuseOneWithReserve();
  void RetryAfter(std::chrono::milliseconds pause);

  boost::asio::io_context& io_;
  // Guards acceptor_: Close runs on the proctor's thread, the accepting on the pool.
  std::mutex mutex_;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::shared_ptr<ConnectionTable> table_;
  Serve serve_;
  boost::asio::steady_timer retry_;  // only used by the one accepting handler at a time
  int reserve_fd_ = -1;              // likewise
};

// The backlog of a listener that must hold a room of booths connecting at once: at least
// 4096, or the kernel's own ceiling (net.core.somaxconn) when that is higher. The kernel
// silently caps any backlog at that ceiling, so a lower ceiling must be raised by sysctl.
int ListenBacklog();

}  // namespace lumora::server
