// How a failed request reports itself: the flows retry only a server that could not be reached,
// and log the cause of every other failure.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "lumora/booth/curl_transfer.h"

namespace lumora::booth {
namespace {

// A loopback port that nobody listens on: bound for a moment, then closed.
std::uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no loopback port";
  }
  close(fd);
  return ntohs(address.sin_port);
}

TEST(CurlTransferFailure, TellsAnUnreachableServerFromARequestThatCannotBeMade) {
  CurlTransferConfig config;
  config.server_host = "127.0.0.1";
  config.http_port = ClosedPort();
  CurlTransfer transfer(config);

  const HttpReply unreachable = transfer.Get("/Check", {{"user", "0101"}}, nullptr);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.ConnectFailed());
  EXPECT_FALSE(unreachable.outcome.cause().empty());

  const HttpReply unencodable = transfer.Get("/Check", {{"user", "\xF0\x9F\x98\x80"}}, nullptr);
  ASSERT_FALSE(unencodable.ok());
  EXPECT_EQ(unencodable.outcome.code(), BoothErrc::kBadRequest);
  EXPECT_FALSE(unencodable.ConnectFailed());
}

}  // namespace
}  // namespace lumora::booth
