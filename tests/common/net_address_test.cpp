#include "lumora/common/net_address.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace lumora {
namespace {

TEST(SplitDottedQuad, FourTexts) {
  const struct {
    const char* in;
    std::array<std::string, 4> out;
  } cases[] = {
      {"192.168.1.37", {"192", "168", "1", "37"}},
      {"1.2.3.4.5", {"1", "2", "3", "4.5"}},
      {"1.2", {"1", "2", "", ""}},
      {"", {"", "", "", ""}},
      {"...", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SplitDottedQuad(c.in), c.out);
  }
}

TEST(BroadcastAddress, FromAddressAndMask) {
  const struct {
    const char* address;
    const char* mask;
    const char* broadcast;
  } cases[] = {
      {"192.168.1.37", "255.255.255.0", "192.168.1.255"},
      {"10.20.30.40", "255.255.0.0", "10.20.255.255"},
      {"10.20.30.40", "255.255.255.255", "10.20.30.40"},
      {"172.16.5.9", "255.255.240.0", "172.16.15.255"},
      {"192.168.1.37", "255.255.255.192", "192.168.1.63"},
      {"127.0.0.1", "255.0.0.0", "127.255.255.255"},
      {"192.168.1.37", "", "255.255.255.255"},  // no mask known: every octet open
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.mask);
    EXPECT_EQ(BroadcastAddress(c.address, c.mask), c.broadcast);
  }
}

TEST(LocalNetMask, TakesTheMaskOfTheLocalAddressLine) {
  const std::string list =
      " IP=127.0.0.1, Mask=255.0.0.0, Broadcast=0.0.0.0, Interface UP, Broadcasts NOT "
      "supported, Loopback interface\r\n"
      " IP=10.0.0.10, Mask=255.255.0.0, Broadcast=10.0.255.255, Interface UP, Broadcasts "
      "supported, Network interface\r\n"
      " IP=10.0.0.1, Mask=255.255.255.0, Broadcast=10.0.0.255, Interface UP, Broadcasts "
      "supported, Network interface\r\n";
  const struct {
    const char* ip;
    const char* mask;
  } cases[] = {
      {"10.0.0.1", "255.255.255.0"},  // not the line of 10.0.0.10
      {"10.0.0.10", "255.255.0.0"},
      {"127.0.0.1", "255.0.0.0"},
      {"192.168.9.9", "255.0.0.0"},  // unknown address: the first line's mask
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(LocalNetMask(c.ip, list), c.mask);
  }
  EXPECT_EQ(LocalNetMask("10.0.0.1", ""), "");
}

bool IsDotted(const std::string& text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

TEST(InterfaceList, LinesInTheWindowsFormat) {
  const std::string list = InterfaceListText();
  ASSERT_FALSE(list.empty());
  // Every Linux machine has the loopback interface.
  EXPECT_THAT(list, testing::HasSubstr(" IP=127.0.0.1, Mask=255.0.0.0, Broadcast=0.0.0.0, "
                                       "Interface UP, Broadcasts NOT supported, "
                                       "Loopback interface\r\n"));
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(line.ends_with('\r'));
    line.pop_back();
    EXPECT_THAT(line, testing::MatchesRegex(
                          " IP=[0-9.]+, Mask=[0-9.]+, Broadcast=[0-9.]+, Interface (UP|DOWN),"
                          " Broadcasts (NOT )?supported, (Loopback|Network) interface"));
  }
  EXPECT_TRUE(list.ends_with("\r\n"));
}

TEST(LocalAddress, DottedAddressAndItsBroadcast) {
  const std::string ip = LocalIP();
  EXPECT_TRUE(IsDotted(ip)) << ip;
  EXPECT_EQ(BroadcastAddress(), BroadcastAddress(ip, LocalNetMask(ip, InterfaceListText())));
  EXPECT_TRUE(IsDotted(BroadcastAddress())) << BroadcastAddress();
  EXPECT_EQ(BroadcastAddress("127.0.0.1"), "127.255.255.255");
}

}  // namespace
}  // namespace lumora
