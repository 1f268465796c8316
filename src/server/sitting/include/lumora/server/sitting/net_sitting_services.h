#pragma once
// The sitting's services on the real network layer (NetworkServices: HTTP, FTP, UDP).

#include "lumora/server/sitting/sitting_services.h"

namespace lumora::server {

class NetworkServices;

class NetSittingServices : public SittingServices {
 public:
  explicit NetSittingServices(NetworkServices& services) : services_(services) {}

  bool BindHttp(std::uint16_t port) override;
  bool BindFtp(std::uint16_t port) override;
  bool HttpRunning() const override;
  bool FtpRunning() const override;
  ToggleOutcome ToggleHttp() override;
  ToggleOutcome ToggleFtp() override;
  void SendCommand(std::string_view text) override;
  // The UDP service reads [UDPSendTQ] QueryInterval itself (the same rule of 5 seconds for a
  // value of 0 or less), so the interval is not passed on.
  void StartBroadcastTimer(std::chrono::seconds interval) override;
  void StopBroadcastTimer() override;
  void ResetFirstLogin() override;
  void ResetUdp() override;

 private:
  NetworkServices& services_;
};

}  // namespace lumora::server
