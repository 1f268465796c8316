#pragma once
// The parts of a server core the proctor's own commands act on, in either front-end (the main
// window, the headless console): the list and its status bar, the roster, the test loading,
// the settings and the sitting's flags. The network services and the sitting commands are
// handed their own parts.

#include "lumora/common/diagnostic_log.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/list_operations.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_roster.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"
#include "lumora/server/core/test_loader.h"

namespace lumora::server {

// Each must outlive the commands that hold it.
struct ProctorParts {
  const ServerPaths& paths;
  SettingsStore& settings;
  DiagnosticLog& diagnostics;
  CandidateList& candidates;
  SittingState& state;
  StatusBar& status;
  LoadedTestStore& tests;
  TestLoader& test_loader;
  SittingRoster& roster;
  ListOperations& list;
};

}  // namespace lumora::server
