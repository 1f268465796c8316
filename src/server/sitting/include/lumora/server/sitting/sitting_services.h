#pragma once
// What the sitting commands need of the network services: the HTTP and FTP toggles with their
// listening addresses, the UDP command broadcast and the broadcast start timer. The network
// layer implements it for the windows and the console; tests give their own.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "lumora/server/net/service_toggle.h"

namespace lumora::server {

class SittingServices {
 public:
  virtual ~SittingServices() = default;

  // Gives the service its one listening address (all local addresses, or the --bind
  // override) at `port`. False when the address cannot be used.
  virtual bool BindHttp(std::uint16_t port) = 0;
  virtual bool BindFtp(std::uint16_t port) = 0;

  virtual bool HttpRunning() const = 0;
  virtual bool FtpRunning() const = 0;
  // Start when stopped, stop when running.
  virtual ToggleOutcome ToggleHttp() = 0;
  virtual ToggleOutcome ToggleFtp() = 0;

  // SendCommand: one CommandDatagram to every client; send errors are ignored.
  virtual void SendCommand(std::string_view text) = 0;

  // The UDP test broadcast's start timer.
  virtual void StartBroadcastTimer(std::chrono::seconds interval) = 0;
  virtual void StopBroadcastTimer() = 0;

  // The next successful /login is the first of the sitting again.
  virtual void ResetFirstLogin() = 0;
  // End of a sitting: the broadcast's counters back to 0, the UDP sender and listener opened
  // anew.
  virtual void ResetUdp() = 0;
};

}  // namespace lumora::server
