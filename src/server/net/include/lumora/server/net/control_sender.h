#pragma once
// TCP control of single clients: one ControlRecord per connection to the client's port 9000.

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "lumora/protocol/records.h"
#include "lumora/server/core/client_reset.h"

namespace lumora::server {

inline constexpr std::chrono::milliseconds kControlConnectLimit{100};
// Writing 36 bytes to a connected client takes no time; this only bounds a stuck peer.
inline constexpr std::chrono::milliseconds kControlWriteLimit{2000};

// SendControl: connects to `address`:`port` within kControlConnectLimit, writes one record,
// disconnects. Returns the connection or write error (empty on success). Blocks the caller.
// `local_address` (the console's --bind; empty or 0.0.0.0 for any) is where it leaves from.
std::error_code SendControl(const std::string& address, protocol::ControlCode code,
                            const std::string& text, std::uint16_t port = protocol::kClientTcpPort,
                            const std::string& local_address = {});

// The initialise commands' reset of one client (code 256 with the exam number).
class TcpClientResetter : public ClientResetter {
 public:
  explicit TcpClientResetter(std::uint16_t port = protocol::kClientTcpPort,
                             std::string local_address = {})
      : port_(port), local_address_(std::move(local_address)) {}
  bool ResetClient(const std::string& address, const std::string& exam_number) override;

 private:
  std::uint16_t port_;
  std::string local_address_;
};

}  // namespace lumora::server
