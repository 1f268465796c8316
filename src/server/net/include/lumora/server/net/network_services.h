#pragma once
// The server's network services: HTTP and FTP on one io_context with a small thread pool, the
// UDP listener/sender with status poll and test broadcast on a thread of its own, and the TCP
// control of clients.
// Created once per server run; the windows and the headless console drive it.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumora/server/net/client_control.h"
#include "lumora/server/net/control_sender.h"
#include "lumora/server/net/ftp_service.h"
#include "lumora/server/net/http_service.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/net/udp_service.h"

namespace boost::asio {
class io_context;
}

namespace lumora::server {

// What each service is handed of the server.
struct NetworkParts {
  HttpExamParts http;
  FtpParts ftp;
  UdpParts udp;
  CandidateList& control;  // the rows ClientControl sends to
};

// What the front-end hears from the services.
struct NetworkHooks {
  // The exam number of the first successful login since login was allowed, on a service
  // thread (the windows scroll the list to its row).
  std::function<void(const std::string&)> on_first_login;
};

class NetworkServices {
 public:
  NetworkServices(NetworkParts parts, NetworkOptions options, NetworkHooks hooks = {});
  // Stops every service and joins the pool.
  ~NetworkServices();
  NetworkServices(const NetworkServices&) = delete;
  NetworkServices& operator=(const NetworkServices&) = delete;

  const NetworkOptions& Options() const { return options_; }
  HttpService& Http() { return *http_; }
  FtpService& Ftp() { return *ftp_; }
  UdpService& Udp() { return *udp_; }
  ClientControl& Control() { return *control_; }
  TcpClientResetter& Resetter() { return resetter_; }

  // The close of the program: the exit command to every candidate of the sitting, "Exit*"
  // by UDP, then the UDP side closed and HTTP and FTP stopped when they run. Failures of
  // single steps are ignored (they go to the diagnostic log). The end comes once the open
  // FTP transfers have finished (or were cut after their grace time). ShutDownAsync returns at
  // once and calls `progress` and `done` on the services' threads; ShutDown waits for the end.
  void ShutDown(const ControlProgress& progress = {});
  void ShutDownAsync(ControlProgress progress, std::function<void()> done);

 private:
  NetworkOptions options_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::vector<std::thread> threads_;
  std::unique_ptr<boost::asio::io_context> udp_io_;  // one thread: UdpService's strand alone
  std::thread udp_thread_;
  std::unique_ptr<HttpService> http_;
  std::unique_ptr<FtpService> ftp_;
  std::unique_ptr<UdpService> udp_;
  std::unique_ptr<ClientControl> control_;
  TcpClientResetter resetter_;
};

}  // namespace lumora::server
