#pragma once
// What the listeners of a simulated booth share with its flow: the state reported to the
// status poll, the commands received, and the test file arriving by UDP broadcast.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace lumora::sim {

struct BoothState {
  std::string exam_number;
  std::string address;  // 127.0.0.x
  int udp_socket = -1;  // bound to address, for status replies and acknowledgements

  // ClientStateNumber "0" to "6" and the progress text of the status record.
  std::atomic<int> state{0};
  std::atomic<bool> exited{false};
  std::atomic<bool> paused{false};
  std::atomic<int> queries_answered{0};

  // Guards everything below (the UDP hub and the booth's flow).
  std::mutex mutex;
  std::condition_variable changed;
  std::string progress;
  // "Upload?" spread received, if any.
  std::optional<std::pair<int, int>> upload_spread;
  // UDP test reception: active while the flow waits for the broadcast.
  bool receiving = false;
  std::string test_name;
  std::string test_bytes;
  std::int32_t expected_chunk = 1;
  bool test_complete = false;
  // How the test arrived: "udp", "ftp" or "http"; empty until it has.
  std::string download_channel;
  // The answer package kept in the booth's "ZUKSave" folder once packed (what the server's
  // collection fetches over TCP); empty before.
  std::string saved_package;
};

}  // namespace lumora::sim
