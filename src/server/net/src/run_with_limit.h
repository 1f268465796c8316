#pragma once
// The blocking TCP clients of the client control: one operation at a time on a private
// io_context, each bounded in time so that a client which never answers cannot hold the
// control's worker.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

namespace lumora::server {

// Runs `io` until the operation started on `socket` ends or `limit` passes; then the socket is
// closed, which ends the operation with operation_aborted. `io` is ready for the next one.
void RunWithLimit(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                  std::chrono::milliseconds limit);

}  // namespace lumora::server
