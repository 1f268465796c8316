#include "lumora/server/net/tcp_client_link.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <vector>

#include "lumora/server/net/control_sender.h"
#include "run_with_limit.h"

namespace lumora::server {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// An answer package arrives in reads of up to this much (the socket's buffer holds several
// MB of it at once): few reads, each with its own wait and time limit.
constexpr std::size_t kReceiveChunk = 1U << 20;

class TcpClientLink : public ClientLink {
 public:
  // The io_context lives as long as the socket that uses it.
  TcpClientLink(std::unique_ptr<asio::io_context> io, tcp::socket socket,
                std::chrono::milliseconds reply_limit)
      : io_(std::move(io)), socket_(std::move(socket)), reply_limit_(reply_limit) {}
  ~TcpClientLink() override {
    // The link ends here; a peer already gone makes these fail, with nothing left to do.
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  Result Request(std::int32_t code, std::string_view text,
                 const std::filesystem::path* into) override {
    const auto record = protocol::CatchRecordError([&] {
      return protocol::EncodeControlRecord({code, std::string(text)});
    });
    if (!record) return Result::kPathTooLong;
    boost::system::error_code ec = asio::error::timed_out;
    asio::async_write(socket_, asio::buffer(*record),
                      [&ec](boost::system::error_code e, std::size_t) { ec = e; });
    RunWithLimit(*io_, socket_, kControlWriteLimit);
    if (ec) return Result::kFailed;
    if (into == nullptr) return Result::kDone;
    std::ofstream file(*into, std::ios::binary | std::ios::trunc);
    if (!file) return Result::kFailed;
    std::vector<char> buffer(kReceiveChunk);
    for (;;) {
      std::size_t got = 0;
      ec = asio::error::timed_out;
      socket_.async_read_some(asio::buffer(buffer),
                              [&ec, &got](boost::system::error_code e, std::size_t n) {
                                ec = e;
                                got = n;
                              });
      // A client re-packing its answers may be silent a while; one silent for longer than
      // the limit is given up, so the rows after it are still asked.
      RunWithLimit(*io_, socket_, reply_limit_);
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
  std::chrono::milliseconds reply_limit_;
};

}  // namespace

std::unique_ptr<ClientLink> TcpClientConnector::Connect(const std::string& address) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return nullptr;
  auto io = std::make_unique<asio::io_context>();
  tcp::socket socket(*io);
  const tcp::endpoint remote(ip, port_);
  if (OpenFromLocal(socket, remote, local_address_)) return nullptr;
  boost::system::error_code result = asio::error::timed_out;
  socket.async_connect(remote, [&result](boost::system::error_code e) { result = e; });
  RunWithLimit(*io, socket, kControlConnectLimit);
  if (result || !socket.is_open()) return nullptr;
  // The large buffers only make collecting answer files faster; a system that refuses them keeps
  // its default sizes, which still carry every byte, so a refusal is no reason to fail the link.
  boost::system::error_code buffer_refused;
  socket.set_option(asio::socket_base::receive_buffer_size(kCollectSocketBuffer), buffer_refused);
  socket.set_option(asio::socket_base::send_buffer_size(kCollectSocketBuffer), buffer_refused);
  return std::make_unique<TcpClientLink>(std::move(io), std::move(socket), reply_limit_);
}

}  // namespace lumora::server
