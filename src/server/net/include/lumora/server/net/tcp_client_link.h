#pragma once
// The collection tools' TCP client: one connection at a time to a client's port 9000, the
// connect within kControlConnectLimit, the record written within kControlWriteLimit, then the
// answer read until the client closes, as long as it keeps sending: a client silent for longer
// than the reply limit (its re-packing takes a while, but not that long) is given up.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "lumora/protocol/records.h"
#include "lumora/server/core/answer_collection.h"
#include "lumora/server/net/network_options.h"

namespace lumora::server {

// Send and receive buffers asked of the socket.
inline constexpr int kCollectSocketBuffer = 6000000;

class TcpClientConnector : public ClientConnector {
 public:
  // The clients' TCP port and reply limit of `options`; connections leave from its
  // --bind address.
  explicit TcpClientConnector(const NetworkOptions& options)
      : port_(options.client_tcp_port),
        local_address_(options.bind_address),
        reply_limit_(options.client_reply_limit) {}
  std::unique_ptr<ClientLink> Connect(const std::string& address) override;

 private:
  std::uint16_t port_;
  std::string local_address_;
  std::chrono::milliseconds reply_limit_;
};

}  // namespace lumora::server
