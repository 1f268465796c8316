#pragma once
// The anonymous FTP service rooted at the "Ftp" folder: our own subset of RFC 959 on Asio,
// as far as the booths use it (login, change folder, image transfers in active and passive
// mode, RETR with the exam-number tag, STOR and APPE, empty listings).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/net/service_toggle.h"

namespace boost::asio {
class io_context;
}

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class LineLog;
class SettingsStore;
struct ServerPaths;

// The parts of the server the FTP sessions use.
struct FtpParts {
  const ServerPaths& paths;       // the "Ftp" root and the upload folder
  const SettingsStore& settings;  // [Server] FtpPort
  CandidateList& candidates;      // the rows an upload marks
  LineLog& log;                   // the FTP log
  DiagnosticLog& diagnostics;
  CandidateList::TimeText time_text;
};

inline constexpr int kFtpBacklog = 100;
// Open transfers get this long to finish when the service stops.
inline constexpr std::chrono::milliseconds kFtpStopGrace{10000};
// A control connection that sends no command for this long is closed.
inline constexpr std::chrono::seconds kFtpIdleTimeout{300};
// A data connection that is not made, or moves no byte, for this long is given up.
inline constexpr std::chrono::seconds kFtpDataTimeout{30};

class FtpService {
 public:
  FtpService(boost::asio::io_context& io, FtpParts parts, const NetworkOptions& options);
  // Stops the service; open transfers are cut at once.
  ~FtpService();
  FtpService(const FtpService&) = delete;
  FtpService& operator=(const FtpService&) = delete;

  // ToggleFtpService: starts the service when stopped, stops it when running. A stop returns at
  // once: nothing more is accepted, idle sessions close, open transfers get kFtpStopGrace on
  // the services' threads and are cut after it; `stopped` is then called on one of those
  // threads once no session is left (at once when none was open).
  ToggleOutcome Toggle(std::function<void()> stopped = {});
  bool Running() const;
  std::uint16_t Port() const;  // the bound port, 0 when stopped

  struct Shared;

 private:
  // Closes the listener and asks the sessions to end; the grace time runs on a timer.
  void StopAsync(std::function<void()> stopped);
  // The destructor's stop: every session is cut, and their last handlers are waited for.
  void StopNow();
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumora::server
