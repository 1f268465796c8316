#pragma once
// The server's UDP side: the listener (status records and broadcast answers), the sender
// (commands and test chunks to the subnet), the 3000 ms status poll and the test broadcast
// with its start timer. All of it runs on one strand of the services' io_context, so the
// broadcast's acknowledgement count and its state need no further lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lumora/common/result.h"
#include "lumora/protocol/records.h"
#include "lumora/server/net/net_error.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/net/test_broadcast.h"

namespace boost::asio {
class io_context;
}

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class CandidateList;
class LoadedTestStore;
class SettingsStore;
class SittingState;
class StatusBar;
struct ServerPaths;

// The parts of the server the UDP side uses.
struct UdpParts {
  const ServerPaths& paths;       // the "Ftp" folder the broadcast sends from
  const SettingsStore& settings;  // the broadcast's rate, delay and query interval
  CandidateList& candidates;      // the rows the status records change
  StatusBar& status_bar;          // recounted by the status poll
  const SittingState& state;      // LoginCount and ExpectedCount for the broadcast
  const LoadedTestStore& tests;   // what the broadcast sends
  DiagnosticLog& diagnostics;
};

inline constexpr std::chrono::milliseconds kStatusPollInterval{3000};
// Polls a client may miss before its icon falls back to 0.
inline constexpr int kMissedPollsBeforeIconReset = 4;
inline constexpr std::string_view kBroadcastProgressLine = "UDP发送试题...";

class UdpService {
 public:
  UdpService(boost::asio::io_context& io, UdpParts parts, const NetworkOptions& options);
  ~UdpService();
  UdpService(const UdpService&) = delete;
  UdpService& operator=(const UdpService&) = delete;

  // Opens the listener and the sender and starts the status poll (start-up, and after each
  // sitting), closing them first when they are open. Open returns at once and calls `done` on
  // the services' thread with the outcome (a failure is also written to the diagnostic log);
  // OpenAndWait is for front-ends without an event loop and returns it. Close returns at once
  // too.
  void Open(std::function<void(const Status<NetErrc>&)> done);
  Status<NetErrc> OpenAndWait();
  void Close();
  bool IsOpen() const;
  std::uint16_t ListenPort() const;
  // The address the commands and chunks go to.
  std::string BroadcastTarget() const;

  // SendCommand: one CommandDatagram to the subnet; errors are ignored.
  void SendCommand(std::string_view text);
  // One status poll now, on the services' thread (the timer does the same every
  // kStatusPollInterval); `done` is called there after it.
  void PollNow(std::function<void()> done = {});

  // The broadcast start timer: started by Allow login when [Server] UDPSendTQ is true,
  // stopped by Start. Every QueryInterval seconds it checks the login rate.
  void StartBroadcastTimer();
  void StopBroadcastTimer();
  // Starts the broadcast of the loaded tests now, without the rate check and the delay.
  void BroadcastNow();
  // Hears the broadcast's progress actions (open, range, step, close, finished), on the
  // services' thread.
  void SetBroadcastListener(std::function<void(const BroadcastAction&)> listener);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The state number of a status record, or nothing when it is not a number.
std::optional<int> StatusStateNumber(std::string_view text);

}  // namespace lumora::server
