#include "lumora/server/core/server_core.h"

#include "lumora/common/file_version.h"
#include "lumora/common/time_text.h"
#include "lumora/common/version.h"

namespace lumora::server {
namespace {

std::string OwnVersion(const ServerCoreOptions& options) {
  if (!options.own_version.empty()) return options.own_version;
  std::string version = FileVersionFull(ProgramFilePath());
  return version.empty() ? std::string(LUMORA_VERSION) : version;
}

CandidateList::TimeText ClockOf(const ServerCoreOptions& options) {
  if (options.time_text) return options.time_text;
  return [](std::string_view kind) { return NowText(kind); };
}

std::function<void(std::chrono::milliseconds)> WaitOf(const ServerCoreOptions& options) {
  if (options.wait) return options.wait;
  return [](std::chrono::milliseconds time) { WaitMs(static_cast<int>(time.count())); };
}

}  // namespace

ServerCore::ServerCore(ServerCoreOptions options)
    : ServerCoreParts(options.program_folder, OwnVersion(options), ClockOf(options)),
      roster_({Paths(), RunningSettings(), Candidates(), Status(), State(), Diagnostics()}),
      test_loader_({Paths(), RunningSettings(), State(), Tests(), Diagnostics()}),
      list_({Candidates(), Status(), State(), WaitOf(options)}) {
  EnsureRecordFailTable(Paths());
  State().Reset();
  CreateWorkingFolders(Paths(), Settings()->pack_to);
}

ServerCore::~ServerCore() = default;

ProctorParts ServerCore::ForProctor() {
  return {.paths = Paths(),
          .settings = RunningSettings(),
          .diagnostics = Diagnostics(),
          .candidates = Candidates(),
          .state = State(),
          .status = Status(),
          .tests = Tests(),
          .test_loader = test_loader_,
          .roster = roster_,
          .list = list_};
}

}  // namespace lumora::server
