#pragma once
// The proctor console's core: the shared state of a running server and the parts that act on
// it for a sitting (the roster, the test loading, the list commands), without any window. The
// front-ends (the Qt windows, the headless console, the test servers) create one and hand each
// window, command and service only the parts it uses.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/list_operations.h"
#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/core/server_core_parts.h"
#include "lumora/server/core/sitting_roster.h"
#include "lumora/server/core/test_loader.h"

namespace lumora::server {

struct ServerCoreOptions {
  std::filesystem::path program_folder;
  // The program's own four-part version, shown in the caption when [version] version is empty.
  std::string own_version;
  // NowText of a kind; empty uses the clock.
  CandidateList::TimeText time_text;
  // The pauses between client resets; empty really waits.
  std::function<void(std::chrono::milliseconds)> wait;
};

class ServerCore : public ServerCoreParts {
 public:
  // Start-up steps of the core: paths, "Recordfail.xml", flags and counters, the settings, the
  // working folders, the logs.
  explicit ServerCore(ServerCoreOptions options);
  ~ServerCore();
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  SittingRoster& Roster() { return roster_; }
  const SittingRoster& Roster() const { return roster_; }
  TestLoader& TestLoading() { return test_loader_; }
  const TestLoader& TestLoading() const { return test_loader_; }
  ListOperations& List() { return list_; }
  // The parts the proctor's commands of a front-end act on.
  ProctorParts ForProctor();

 private:
  SittingRoster roster_;
  TestLoader test_loader_;
  ListOperations list_;
};

}  // namespace lumora::server
