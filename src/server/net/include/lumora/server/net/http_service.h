#pragma once
// The HTTP service: one request per connection on Boost.Beast, answered by HttpExamProtocol.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/net/service_toggle.h"

namespace boost::asio {
class io_context;
}

namespace lumora::server {

// Limits that keep slow or hostile clients from holding the service. (The listen backlog
// holds a whole room connecting at once: see ListenBacklog.)
// A request's head and a small body arrive within this time; an upload's body and an answer
// may take as long as they need while bytes move, and are dropped after this long without any.
inline constexpr int kHttpRequestTimeoutSeconds = 30;
inline constexpr int kHttpWriteTimeoutSeconds = 60;  // an answer that takes no byte for this long
inline constexpr std::uint64_t kHttpMaxBodyBytes = 512ULL << 20;  // largest upload

class HttpService {
 public:
  // Binds to [Server] HttpPort of `parts.settings` and serves `parts.paths.web`. The service
  // runs on threads of its own (`options.threads` of them, from the first start on), not on
  // `io`: every thread accepts and serves its share of the connections by itself.
  HttpService(boost::asio::io_context& io, HttpExamParts parts, const NetworkOptions& options,
              std::function<void(const std::string&)> on_first_login = {});
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Starts the service when stopped (bound to the options' address and [Server] HttpPort),
  // stops it when running. Fails without a change when the "Web" folder is missing.
  ToggleOutcome Toggle();
  // Stops the service when it runs (no folder check, errors ignored).
  void Stop();
  bool Running() const;
  // The port actually bound (the setting may ask for 0 in tests); 0 when stopped.
  std::uint16_t Port() const;
  HttpExamProtocol& Protocol();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::server
