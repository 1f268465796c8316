// The one place that says which parts of a server core the sitting commands are handed.
#include "lumora/server/core/server_core.h"
#include "lumora/server/sitting/sitting_controller.h"

namespace lumora::server {

SittingParts CoreSittingParts(ServerCore& core) {
  return {.paths = core.Paths(),
          .settings = core.RunningSettings(),
          .logs = core.Logs(),
          .diagnostics = core.Diagnostics(),
          .candidates = core.Candidates(),
          .state = core.State(),
          .status = core.Status(),
          .tests = core.Tests(),
          .test_loader = core.TestLoading(),
          .roster = core.Roster(),
          .clock = core.Clock()};
}

}  // namespace lumora::server
