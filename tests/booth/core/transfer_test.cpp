// How a failed request reports itself: the flows retry only a server that could not be reached,
// and log the cause of every other failure.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_server.h"
#include "lumora/booth/curl_transfer.h"

namespace lumora::booth {
namespace {

using testing::CaptureServer;
using testing::Idle;
using testing::Send;

// A loopback port that nobody listens on: bound for a moment, then closed.
std::uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so bind lets the system choose a free one, and getsockname
  // is needed afterwards to learn which. The checks run in this order and stop at the first
  // failure.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Marks the test as failed but does not return, so the function still closes the socket and
    // gives back a port.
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

  // The bytes are the UTF-8 form of a character beyond the 16-bit range. The same closed port is
  // used, yet a bad request is expected and not a failed connection, so the text has to be
  // rejected before connecting.
  const HttpReply unencodable = transfer.Get("/Check", {{"user", "\xF0\x9F\x98\x80"}}, nullptr);
  ASSERT_FALSE(unencodable.ok());
  EXPECT_EQ(unencodable.outcome.code(), BoothErrc::kBadRequest);
  EXPECT_FALSE(unencodable.ConnectFailed());
}

CurlTransferConfig LoopbackConfig(std::uint16_t port) {
  CurlTransferConfig config;
  config.server_host = "127.0.0.1";
  config.http_port = port;
  return config;
}

TEST(CurlTransferRequests, CarryNoCredentials) {
  CaptureServer server([](int fd, std::atomic<bool>&) {
    // The length of 2 matches the body "ok", and closing the connection makes each of the three
    // requests open its own.
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  CurlTransfer transfer(LoopbackConfig(server.Port()));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("curl-capture-" + std::to_string(getpid()));
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the transfer reads it.
  std::ofstream(file, std::ios::binary) << "PK package bytes";

  EXPECT_TRUE(transfer.Get("/Check", {{"user", "0101"}}, nullptr).ok());
  EXPECT_TRUE(transfer.Get("/Image", {{"user", "0101"}}, &file).ok());
  // Written again because Get was handed the same path, and the check of the POST body below looks
  // for these bytes.
  std::ofstream(file, std::ios::binary) << "PK package bytes";
  EXPECT_TRUE(transfer.PostFile("/UploadFile", {{"file", "0101.zip"}}, file).ok());
  std::filesystem::remove(file);

  const std::vector<std::string> requests = server.Requests();
  // An ASSERT, because the loop indexes kinds by request number and the last check reads
  // requests[2].
  ASSERT_EQ(requests.size(), 3u);
  const char* kinds[] = {"GET /Check?", "GET /Image?", "POST /UploadFile?"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_EQ(requests[i].rfind(kinds[i], 0), 0u) << requests[i];
    // Header names may come in any case, so the search runs on a lower-case copy; the failure
    // message still shows the request as it was sent.
    std::string lower = requests[i];
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lower.find("authorization"), std::string::npos) << requests[i];
    EXPECT_EQ(lower.find("ftp"), std::string::npos) << requests[i];
  }
  EXPECT_NE(requests[2].find("PK package bytes"), std::string::npos);
}

TEST(CurlTransferLimits, TotalLimitGrowsWithTheSize) {
  const TransferLimits limits;
  EXPECT_EQ(TotalTransferLimit(limits, 0), kNoProgressLimit);
  EXPECT_EQ(TotalTransferLimit(limits, -5), kNoProgressLimit);
  // 16 MiB adds 1024 seconds, which fixes the default slowest rate at 16384 bytes a second.
  EXPECT_EQ(TotalTransferLimit(limits, 16 * 1024 * 1024),
            kNoProgressLimit + std::chrono::seconds(1024));
  // 1500 bytes at 1000 bytes a second add 1.5 s to the 1 s without progress, so parts of a second
  // must not be rounded away.
  EXPECT_EQ(TotalTransferLimit({kConnectLimit, std::chrono::milliseconds(1000), 1000}, 1500),
            std::chrono::milliseconds(2500));
}

// A server that accepts and never answers, and one that trickles a body at 2 bytes a second:
// both end with a time-out soon after their limit instead of holding the booth.
TEST(CurlTransferLimits, SilentAndTricklingServersEndWithinTheLimit) {
  struct Row {
    const char* name;
    CaptureServer::Answer answer;
    std::chrono::milliseconds limit;
  } rows[] = {
      {"silent", [](int, std::atomic<bool>& stopping) { Idle(std::chrono::seconds(20), stopping); },
       std::chrono::milliseconds(1000)},
      {"trickle",
       [](int fd, std::atomic<bool>& stopping) {
         // Promises 1000 bytes, but the loop sends at most 200 in about 100 seconds, so the body
         // stays incomplete and only the client's limit can end the transfer.
         Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
         for (int i = 0; i < 100 && !stopping; ++i) {
           Send(fd, "xx");
           Idle(std::chrono::milliseconds(1000), stopping);
         }
       },
       // 1 s without progress allowed, plus 1000 bytes at 1000 bytes a second.
       std::chrono::milliseconds(2000)},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    CaptureServer server(row.answer);
    CurlTransferConfig config = LoopbackConfig(server.Port());
    config.limits.no_progress = std::chrono::milliseconds(1000);
    // Replaces the default rate; with it the promised 1000 bytes would be allowed a single second
    // more.
    config.limits.slowest_rate = 1000;
    CurlTransfer transfer(config);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("curl-trickle-" + std::to_string(getpid()));
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = transfer.Get("/TestFile", {{"file", "t1.dat"}}, &file);
    const auto took = std::chrono::steady_clock::now() - start;
    std::filesystem::remove(file);
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.outcome.code(), BoothErrc::kTimedOut) << reply.outcome.cause();
    // Both servers accept the connection, so this is a time-out and not an unreachable server.
    EXPECT_FALSE(reply.ConnectFailed());
    // The lower bound shows that the transfer is not cut off early, the upper one that it ends
    // soon after: between 1 and 3.5 seconds for the silent server, 2 and 4.5 for the trickling
    // one.
    EXPECT_GE(took, row.limit);
    EXPECT_LT(took, row.limit + std::chrono::milliseconds(2500));
  }
}

}  // namespace
}  // namespace lumora::booth
