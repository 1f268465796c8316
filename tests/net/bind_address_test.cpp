// The console's commands leave from its --bind address: booths obey only their server host,
// so on a console with two network cards a command from the other card's address is dropped.
// Two addresses on loopback stand for the two cards; the booth's own filter judges.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lumora/booth/broadcast_receiver.h"
#include "lumora/booth/command_handler.h"
#include "lumora/common/drive_map.h"
#include "lumora/protocol/records.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/control_sender.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/net/tcp_client_link.h"

namespace lumora::server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr const char* kServerHost = "127.70.0.1";  // the booth's server host
constexpr const char* kOtherCard = "127.70.0.2";
constexpr const char* kBooth = "127.70.0.9";

class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "lumora-bind-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchHome() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Waits up to two seconds for a datagram; its sender's address, or "" for none.
std::string ReceiveSender(asio::io_context& io, asio::ip::udp::socket& socket,
                          protocol::Bytes& datagram) {
  std::array<std::byte, 40000> buffer{};
  asio::ip::udp::endpoint sender;
  std::size_t got = 0;
  bool arrived = false;
  socket.async_receive_from(asio::buffer(buffer.data(), buffer.size()), sender,
                            [&](boost::system::error_code ec, std::size_t n) {
                              arrived = !ec;
                              got = n;
                            });
  io.restart();
  io.run_for(std::chrono::seconds(2));
  if (!arrived) {
    socket.cancel();
    io.restart();
    io.run();
    return {};
  }
  datagram.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  return sender.address().to_string();
}

TEST(BindAddressTest, CommandsLeaveFromTheBindAddressAndOnlyThoseReachTheBooth) {
  asio::io_context io;
  asio::ip::udp::socket booth_udp(io, {asio::ip::make_address(kBooth), 0});
  asio::ip::tcp::acceptor booth_tcp(io, {asio::ip::make_address(kBooth), 0});

  // The booth's own sender filter: it obeys its server host only.
  booth::BoothShared shared(kServerHost, kBooth);
  booth::BroadcastReceiver receiver;
  const DriveMap drives;
  booth::CommandHandler handler(shared, receiver, drives, nullptr, "LumoraChk");

  for (const char* bind : {kServerHost, kOtherCard}) {
    SCOPED_TRACE(bind);
    ScratchHome home;
    ServerCore core(ServerCoreOptions{home.path(), "1.0.0.0", {}, {}});
    NetworkOptions options;
    options.bind_address = bind;
    options.broadcast_address = kBooth;
    options.server_udp_port = 0;
    options.client_udp_port = booth_udp.local_endpoint().port();
    options.client_tcp_port = booth_tcp.local_endpoint().port();
    options.threads = 1;
    NetworkServices services(CoreNetworkParts(core), options);
    ASSERT_TRUE(services.Udp().OpenAndWait());

    services.Udp().SendCommand(protocol::kExitAllCommand);
    protocol::Bytes datagram;
    std::string sender = ReceiveSender(io, booth_udp, datagram);
    // The status poll may come first; the exit command follows it.
    while (!sender.empty() && protocol::DecodeCommandText(datagram) != protocol::kExitAllCommand) {
      sender = ReceiveSender(io, booth_udp, datagram);
    }
    ASSERT_EQ(sender, bind);
    const bool obeyed = handler.OnDatagram(datagram, sender).handled;
    EXPECT_EQ(obeyed, std::string_view(bind) == kServerHost);

    // The TCP control records: the reset, the exit/pause commands and the collection's
    // connections all come from the same address.
    std::string tcp_peer;
    std::thread accept_one([&] {
      asio::ip::tcp::socket peer(io);
      booth_tcp.accept(peer);
      tcp_peer = peer.remote_endpoint().address().to_string();
    });
    EXPECT_TRUE(services.Resetter().ResetClient(kBooth, "0101"));
    accept_one.join();
    EXPECT_EQ(tcp_peer, bind);

    std::thread accept_two([&] {
      asio::ip::tcp::socket peer(io);
      booth_tcp.accept(peer);
      tcp_peer = peer.remote_endpoint().address().to_string();
    });
    TcpClientConnector connector(services.Options());
    EXPECT_NE(connector.Connect(kBooth), nullptr);
    accept_two.join();
    EXPECT_EQ(tcp_peer, bind);
    services.Udp().Close();
  }
}

}  // namespace
}  // namespace lumora::server
