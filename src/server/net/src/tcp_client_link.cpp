#include "lumora/server/net/tcp_client_link.h"

#include <array>
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "lumora/server/net/control_sender.h"

namespace lumora::server {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kReceiveChunk = 64 * 1024;

class TcpClientLink : public ClientLink {
 public:
  // The io_context lives as long as the socket that uses it.
  TcpClientLink(std::unique_ptr<asio::io_context> io, tcp::socket socket)
      : io_(std::move(io)), socket_(std::move(socket)) {}
  ~TcpClientLink() override {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  Result Request(std::int32_t code, std::string_view text,
                 const std::filesystem::path* into) override {
    protocol::Bytes record;
    try {
      record = protocol::EncodeControlRecord({code, std::string(text)});
    } catch (const protocol::RecordError&) {
      return Result::kPathTooLong;
    }
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(record), ec);
    if (ec) return Result::kFailed;
    if (into == nullptr) return Result::kDone;
    std::ofstream file(*into, std::ios::binary | std::ios::trunc);
    if (!file) return Result::kFailed;
    std::array<char, kReceiveChunk> buffer;
    for (;;) {
      const std::size_t got = socket_.read_some(asio::buffer(buffer), ec);
      file.write(buffer.data(), static_cast<std::streamsize>(got));
      if (ec) break;
    }
    file.close();
    // The client ends its answer by closing the connection; anything else is a broken one,
    // and whatever arrived is judged by the zip test of the caller.
    return (ec == asio::error::eof && file) ? Result::kDone : Result::kFailed;
  }

 private:
  std::unique_ptr<asio::io_context> io_;
  tcp::socket socket_;
};

}  // namespace

std::unique_ptr<ClientLink> TcpClientConnector::Connect(const std::string& address) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return nullptr;
  auto io = std::make_unique<asio::io_context>();
  tcp::socket socket(*io);
  boost::system::error_code result = asio::error::timed_out;
  socket.async_connect(tcp::endpoint(ip, port_),
                       [&result](boost::system::error_code e) { result = e; });
  asio::steady_timer timer(*io, kControlConnectLimit);
  timer.async_wait([&socket](boost::system::error_code e) {
    if (!e) {
      boost::system::error_code ignored;
      socket.close(ignored);
    }
  });
  io->run_one();
  timer.cancel();
  io->run();
  io->restart();
  if (result || !socket.is_open()) return nullptr;
  socket.set_option(asio::socket_base::receive_buffer_size(kCollectSocketBuffer), ec);
  socket.set_option(asio::socket_base::send_buffer_size(kCollectSocketBuffer), ec);
  return std::make_unique<TcpClientLink>(std::move(io), std::move(socket));
}

}  // namespace lumora::server
