#include "lumora/server/sitting/net_sitting_services.h"

#include <boost/asio/ip/address.hpp>

#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/network_services.h"

namespace lumora::server {

// The services bind when they start; here the one listening address is checked, so that a
// bad --bind is reported as the binding failure it is.
bool NetSittingServices::BindHttp(std::uint16_t) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(services_.Options().bind_address, ec);
  return !ec;
}

bool NetSittingServices::BindFtp(std::uint16_t port) { return BindHttp(port); }

bool NetSittingServices::HttpRunning() const { return services_.Http().Running(); }

bool NetSittingServices::FtpRunning() const { return services_.Ftp().Running(); }

ToggleOutcome NetSittingServices::ToggleHttp() { return services_.Http().Toggle(); }
ToggleOutcome NetSittingServices::ToggleFtp() { return services_.Ftp().Toggle(); }
void NetSittingServices::SendCommand(std::string_view text) { services_.Udp().SendCommand(text); }
void NetSittingServices::StartBroadcastTimer(std::chrono::seconds) {
  services_.Udp().StartBroadcastTimer();
}
void NetSittingServices::StopBroadcastTimer() { services_.Udp().StopBroadcastTimer(); }
void NetSittingServices::ResetFirstLogin() { services_.Http().Protocol().ResetFirstLogin(); }

void NetSittingServices::ResetUdp() {
  // Open closes first; a failure is in the diagnostic log.
  services_.Udp().Open({});
}

}  // namespace lumora::server
