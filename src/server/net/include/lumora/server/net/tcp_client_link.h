#pragma once
// The collection tools' TCP client: one connection at a time to a client's port 9000, the
// connect within kControlConnectLimit, then no read limit (a client re-packing its answers
// takes as long as it takes).

#include <cstdint>
#include <memory>
#include <string>

#include "lumora/protocol/records.h"
#include "lumora/server/core/answer_collection.h"

namespace lumora::server {

// Send and receive buffers asked of the socket.
inline constexpr int kCollectSocketBuffer = 6000000;

class TcpClientConnector : public ClientConnector {
 public:
  explicit TcpClientConnector(std::uint16_t port = protocol::kClientTcpPort) : port_(port) {}
  std::unique_ptr<ClientLink> Connect(const std::string& address) override;

 private:
  std::uint16_t port_;
};

}  // namespace lumora::server
