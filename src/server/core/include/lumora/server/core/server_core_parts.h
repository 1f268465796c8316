#pragma once
// The shared state of a running server: what the network services, the sitting commands and
// the windows read and change together. Created in the core's start-up order; creating it has
// no effect on the server home beyond reading its settings.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lumora/common/diagnostic_log.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"

namespace lumora::server {

class ServerCoreParts {
 public:
  // The paths below `program_folder`, the diagnostic log, the settings read with
  // `own_version` for an empty [version] version, the logs, the sitting's state, the candidate
  // list stamped by `clock`, the status bar and the loaded tests.
  ServerCoreParts(const std::filesystem::path& program_folder, const std::string& own_version,
                  CandidateList::TimeText clock);
  ServerCoreParts(const ServerCoreParts&) = delete;
  ServerCoreParts& operator=(const ServerCoreParts&) = delete;

  const ServerPaths& Paths() const { return paths_; }
  // A snapshot of the running settings; valid as long as it is held.
  std::shared_ptr<const ServerSettings> Settings() const { return settings_.Get(); }
  // Replaces the running settings (the proctor's thread only).
  void SetSettings(ServerSettings settings) { settings_.Set(std::move(settings)); }
  // The running settings themselves, for the parts that read or replace them on their own.
  SettingsStore& RunningSettings() { return settings_; }
  ServerLogs& Logs() { return logs_; }
  // Where every subsystem records the causes it does not show (ServerPaths::diagnostic_log).
  DiagnosticLog& Diagnostics() { return diagnostics_; }
  CandidateList& Candidates() { return candidates_; }
  const CandidateList& Candidates() const { return candidates_; }
  SittingState& State() { return state_; }
  StatusBar& Status() { return status_bar_; }
  LoadedTestStore& Tests() { return tests_; }
  // NowText of a kind from the server's clock.
  std::string TimeText(std::string_view kind) const { return clock_(kind); }
  // The clock itself, for the parts that stamp their own lines.
  const CandidateList::TimeText& Clock() const { return clock_; }

 private:
  CandidateList::TimeText clock_;
  ServerPaths paths_;
  DiagnosticLog diagnostics_;
  SettingsStore settings_;
  ServerLogs logs_;
  SittingState state_;
  CandidateList candidates_;
  StatusBar status_bar_;
  LoadedTestStore tests_;
};

}  // namespace lumora::server
