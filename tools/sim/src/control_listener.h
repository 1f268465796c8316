#pragma once
// The booths' TCP 9000 listeners: one listening socket per booth on its own address, all
// served by one thread. Reset and exit end a booth's flow; pause and continue hold it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "booth_state.h"

namespace lumora::sim {

struct ControlCounts {
  int exits = 0;
  int resets = 0;
  int pauses = 0;
  int continues = 0;
  int fetches = 0;         // 512 answered with the saved package
  int collects = 0;        // 2184 answered with the re-packed answers
  int cleans = 0;          // 2457
  std::string clean_root;  // the drive root of the last 2457
  int other = 0;
};

class ControlListener {
 public:
  // Throws std::runtime_error when a booth's address and port cannot be bound.
  ControlListener(std::vector<BoothState*> booths, std::uint16_t port);
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  ControlCounts Counts() const;

 private:
  void Run();
  void Serve(int connection, BoothState& booth);

  std::vector<BoothState*> booths_;
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::atomic<int> exits_{0}, resets_{0}, pauses_{0}, continues_{0}, other_{0};
  std::atomic<int> fetches_{0}, collects_{0}, cleans_{0};
  mutable std::mutex clean_mutex_;  // guards clean_root_ (the listener thread writes it)
  std::string clean_root_;
  std::thread thread_;
};

}  // namespace lumora::sim
