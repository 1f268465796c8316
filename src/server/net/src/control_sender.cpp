#include "lumora/server/net/control_sender.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "run_with_limit.h"

namespace lumora::server {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::error_code SendControl(const std::string& address, protocol::ControlCode code,
                            const std::string& text, std::uint16_t port,
                            const std::string& local_address) {
  const auto record = protocol::CatchRecordError([&] {
    return protocol::EncodeControlRecord({static_cast<std::int32_t>(code), text});
  });
  if (!record) return std::make_error_code(std::errc::invalid_argument);
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return std::make_error_code(std::errc::invalid_argument);

  asio::io_context io;
  tcp::socket socket(io);
  const tcp::endpoint remote(ip, port);
  if (const auto opened = OpenFromLocal(socket, remote, local_address)) {
    return {opened.value(), std::system_category()};
  }
  boost::system::error_code result = asio::error::timed_out;
  socket.async_connect(remote, [&result](boost::system::error_code e) { result = e; });
  RunWithLimit(io, socket, kControlConnectLimit);
  if (result == asio::error::operation_aborted) result = asio::error::timed_out;
  if (result) return {result.value(), std::system_category()};

  result = asio::error::timed_out;
  asio::async_write(socket, asio::buffer(*record),
                    [&result](boost::system::error_code e, std::size_t) { result = e; });
  RunWithLimit(io, socket, kControlWriteLimit);
  if (result == asio::error::operation_aborted) result = asio::error::timed_out;
  // The record's fate is in `result`; closing after it cannot change what the booth received.
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (result) return {result.value(), std::system_category()};
  return {};
}

bool TcpClientResetter::ResetClient(const std::string& address, const std::string& exam_number) {
  return !SendControl(address, protocol::ControlCode::kReset, exam_number, port_, local_address_);
}

}  // namespace lumora::server
