#pragma once
// The booths' side of the UDP channel. Every booth of the room listens on the same port; on
// one machine a single socket bound to the port receives each broadcast once and hands it to
// every booth, and each booth answers from its own address, so the server sees distinct
// clients just as in a room.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "booth_state.h"

namespace lumora::sim {

struct UdpHubCounts {
  int queries = 0;
  int chunks = 0;
  int uploads = 0;  // "Upload?" commands that set the upload stagger
  int exits = 0;
};

class UdpHub {
 public:
  // Binds `client_port` on all addresses with SO_REUSEADDR, and one reply socket per booth.
  // Throws std::runtime_error when the port cannot be bound.
  UdpHub(std::vector<BoothState*> booths, std::uint16_t client_port, std::uint16_t server_port);
  ~UdpHub();
  UdpHub(const UdpHub&) = delete;
  UdpHub& operator=(const UdpHub&) = delete;

  UdpHubCounts Counts() const;

 private:
  void Run();
  void OnCommand(const std::string& text, const std::string& sender);
  void OnChunk(const std::vector<std::byte>& datagram, const std::string& sender);
  void Reply(BoothState& booth, const std::string& sender, const std::vector<std::byte>& bytes);

  std::vector<BoothState*> booths_;
  std::uint16_t server_port_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::atomic<int> chunks_{0};
  std::atomic<int> uploads_{0};
  std::atomic<int> exits_{0};
  std::thread thread_;
};

}  // namespace lumora::sim
