#include "run_with_limit.h"

#include <boost/asio/steady_timer.hpp>

namespace lumora::server {

void RunWithLimit(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                  std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(io, limit);
  timer.async_wait([&socket](boost::system::error_code ec) {
    if (!ec) {
      // The close only cuts the wait short; the operation it ends reports the time-out.
      boost::system::error_code ignored;
      socket.close(ignored);
    }
  });
  io.run_one();  // the operation or the timer
  timer.cancel();
  io.run();
  io.restart();
}

boost::system::error_code OpenFromLocal(boost::asio::ip::tcp::socket& socket,
                                        const boost::asio::ip::tcp::endpoint& remote,
                                        const std::string& local_address) {
  boost::system::error_code ec;
  socket.open(remote.protocol(), ec);
  if (ec || local_address.empty()) return ec;
  const auto local = boost::asio::ip::make_address(local_address, ec);
  if (ec || local.is_unspecified()) return ec;
  socket.bind(boost::asio::ip::tcp::endpoint(local, 0), ec);
  return ec;
}

}  // namespace lumora::server
