#pragma once
// The anonymous FTP service rooted at the "Ftp" folder: our own subset of RFC 959 on Asio,
// as far as the booths use it (login, change folder, image transfers in active and passive
// mode, RETR with the exam-number tag, STOR and APPE, empty listings).

#include <chrono>
#include <cstdint>
#include <memory>

#include "lumora/server/net/network_options.h"
#include "lumora/server/net/service_toggle.h"

namespace boost::asio {
class io_context;
}

namespace lumora::server {

class ServerCore;

inline constexpr int kFtpBacklog = 100;
// Open transfers get this long to finish when the service stops.
inline constexpr std::chrono::milliseconds kFtpStopGrace{10000};
// A control connection that sends no command for this long is closed.
inline constexpr std::chrono::seconds kFtpIdleTimeout{300};
// A data connection that is not made, or moves no byte, for this long is given up.
inline constexpr std::chrono::seconds kFtpDataTimeout{30};

class FtpService {
 public:
  FtpService(boost::asio::io_context& io, ServerCore& core, const NetworkOptions& options);
  // Stops the service; open transfers are cut at once.
  ~FtpService();
  FtpService(const FtpService&) = delete;
  FtpService& operator=(const FtpService&) = delete;

  // ToggleFtpService: starts the service when stopped, stops it when running. Stopping waits
  // up to kFtpStopGrace for open transfers, so it must not be called on an io_context thread.
  ToggleOutcome Toggle();
  bool Running() const;
  std::uint16_t Port() const;  // the bound port, 0 when stopped

  struct Shared;

 private:
  void Stop(std::chrono::milliseconds grace);
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumora::server
