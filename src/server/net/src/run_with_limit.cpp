#include "run_with_limit.h"

#include <boost/asio/steady_timer.hpp>

namespace lumora::server {

void RunWithLimit(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                  std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(io, limit);
  timer.async_wait([&socket](boost::system::error_code ec) {
    if (!ec) {
      boost::system::error_code ignored;
      socket.close(ignored);
    }
  });
  io.run_one();  // the operation or the timer
  timer.cancel();
  io.run();
  io.restart();
}

}  // namespace lumora::server
