// Stopping the FTP service under the pressure that once made it wait on itself: the whole
// process on one CPU, the stopping thread at the lowest priority, so that the service's own
// threads finish a session between the moment the stop takes hold of it and the moment it
// lets go (the stop then holds the last reference). A stop that hangs fails the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "lumora/server/net/ftp_service.h"
#include "net_fixture.h"

namespace lumora::server {
namespace {

constexpr int kRounds = 150;
constexpr auto kStopLimit = std::chrono::seconds(8);  // an idle session closes at once

// A logged-in ftplib-like client on a plain socket.
int LoggedInClient(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string login = "USER anonymous\r\nPASS booth@example\r\n";
  if (::send(fd, login.data(), login.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  std::string replies;
  char buffer[512];
  while (replies.find("230") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    replies.append(buffer, static_cast<std::size_t>(n));
  }
  return fd;
}

class FtpStop : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.ChangeSettings([](ServerSettings& s) { s.ftp_port = "0"; });
    // One CPU for the whole process (the threads below inherit it).
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    had_mask_ = sched_getaffinity(0, sizeof mask_, &mask_) == 0;
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    NetworkOptions options;
    options.bind_address = "127.0.0.1";
    service_ = std::make_unique<FtpService>(io_, home_.ForFtp(), options);
    for (int i = 0; i < 2; ++i) pool_.emplace_back([this] { io_.run(); });
  }

  void TearDown() override {
    service_.reset();
    work_.reset();
    io_.stop();
    for (auto& thread : pool_) thread.join();
    if (had_mask_) sched_setaffinity(0, sizeof mask_, &mask_);
  }

  NetFixtureHome home_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(io_);
  std::vector<std::thread> pool_;
  std::unique_ptr<FtpService> service_;
  cpu_set_t mask_{};
  bool had_mask_ = false;
  bool pinned_ = false;
};

TEST_F(FtpStop, NeverWaitsOnItselfWithASessionOpenOrJustClosed) {
  if (!pinned_) GTEST_SKIP() << "cannot pin the process to one CPU";
  std::atomic<int> rounds{0};
  std::atomic<bool> failed{false};
  std::thread proctor([&] {
    // The console's thread at the lowest priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    for (int round = 0; round < kRounds && !failed; ++round) {
      if (!service_->Toggle().ok() || !service_->Running()) {
        failed = true;
        break;
      }
      const int client = LoggedInClient(service_->Port());
      if (client < 0) {
        failed = true;
        break;
      }
      // Odd rounds: the session has just closed (the client went away a moment ago).
      if (round % 2 == 1) ::close(client);
      const auto outcome = service_->Toggle();
      if (!outcome || *outcome != ServiceToggle::kStopped || service_->Running()) failed = true;
      if (round % 2 == 0) ::close(client);
      ++rounds;
    }
  });
  int seen = -1;
  auto last_progress = std::chrono::steady_clock::now();
  while (rounds < kRounds && !failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (rounds != seen) {
      seen = rounds;
      last_progress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_progress > kStopLimit) {
      // The stopping thread is stuck and cannot be joined: report and leave.
      std::fprintf(stderr, "FTP stop hung in round %d of %d\n", seen + 1, kRounds);
      std::_Exit(1);
    }
  }
  proctor.join();
  EXPECT_FALSE(failed) << "after " << rounds << " rounds";
  EXPECT_EQ(rounds, kRounds);
}

TEST_F(FtpStop, StopsAfterItsFolderVanished) {
  ASSERT_TRUE(service_->Toggle().ok());
  ASSERT_TRUE(service_->Running());
  std::filesystem::remove_all(home_.Paths().ftp_root);
  EXPECT_EQ(service_->Toggle().value(), ServiceToggle::kStopped);
  EXPECT_FALSE(service_->Running());
  // Starting again needs the folder, with the proctor's message.
  const auto again = service_->Toggle();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(ServiceStartMessage(again.code()), "FTP 启动目录 Ftp 没找到.");
}

}  // namespace
}  // namespace lumora::server
