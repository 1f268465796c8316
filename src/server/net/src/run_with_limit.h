#pragma once
// The blocking TCP clients of the client control: one operation at a time on a private
// io_context, each bounded in time so that a client which never answers cannot hold the
// control's worker.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

namespace lumora::server {

// Opens `socket` for `remote` and, unless `local_address` is empty or the any address, binds
// it to that address (port chosen by the system) so that the connection leaves from the
// console's own address toward the booths: a booth obeys only its server host.
boost::system::error_code OpenFromLocal(boost::asio::ip::tcp::socket& socket,
                                        const boost::asio::ip::tcp::endpoint& remote,
                                        const std::string& local_address);

// Runs `io` until the operation started on `socket` ends or `limit` passes; then the socket is
// closed, which ends the operation with operation_aborted. `io` is ready for the next one.
void RunWithLimit(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                  std::chrono::milliseconds limit);

}  // namespace lumora::server
