#pragma once
// TCP control of single clients: one ControlRecord per connection to the client's port 9000.

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "lumora/protocol/records.h"
#include "lumora/server/core/client_reset.h"

namespace lumora::server {

inline constexpr std::chrono::milliseconds kControlConnectLimit{100};
// Writing 36 bytes to a connected client takes no time; this only bounds a stuck peer.
inline constexpr std::chrono::milliseconds kControlWriteLimit{2000};

// SendControl: connects to `address`:`port` within kControlConnectLimit, writes one record,
// disconnects. Returns the connection or write error (empty on success). Blocks the caller.
std::error_code SendControl(const std::string& address, protocol::ControlCode code,
                            const std::string& text, std::uint16_t port = protocol::kClientTcpPort);

// The initialise commands' reset of one client (code 256 with the exam number).
class TcpClientResetter : public ClientResetter {
 public:
  explicit TcpClientResetter(std::uint16_t port = protocol::kClientTcpPort) : port_(port) {}
  bool ResetClient(const std::string& address, const std::string& exam_number) override;

 private:
  std::uint16_t port_;
};

}  // namespace lumora::server
