#pragma once
// The booth's network listeners: UDP port 3333 (commands, status polls and the test
// broadcast; SO_REUSEADDR so several booths on one host all hear broadcasts) and TCP port 9000
// (control records, each connection on its own thread). Datagrams and records go to the
// CommandHandler; replies and status records leave from the booth's own address to the
// server's UDP port. A "Query" is answered from the listener thread after the status-reply
// delay with the record of that moment, whatever window the user-interface thread is in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "lumora/booth/command_handler.h"

namespace lumora::booth {

struct ListenerConfig {
  std::string bind_address;       // local address; empty: all
  std::uint16_t udp_port = 3333;  // 0: any (tests)
  std::uint16_t tcp_port = 9000;  // 0: any (tests)
  std::uint16_t server_udp_port = 2222;
  std::chrono::milliseconds status_delay{1};  // the reply delay (1 to 100 ms, drawn at start)
};

class ListenerService {
 public:
  ListenerService(CommandHandler& handler, ListenerConfig config);
  ~ListenerService();
  ListenerService(const ListenerService&) = delete;
  ListenerService& operator=(const ListenerService&) = delete;

  // Binds both listeners and starts their threads. Throws std::system_error when a port
  // cannot be bound.
  void Start();
  void Stop();
  std::uint16_t UdpPort() const;
  std::uint16_t TcpPort() const;
  // Sends bytes to the last accepted sender's UDP port (the status record). Thread-safe;
  // nothing is sent before a datagram has passed the filter.
  void SendToServer(const protocol::Bytes& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::booth
