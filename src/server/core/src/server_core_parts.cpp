#include "lumora/server/core/server_core_parts.h"

namespace lumora::server {

ServerCoreParts::ServerCoreParts(const std::filesystem::path& program_folder,
                                 const std::string& own_version, CandidateList::TimeText clock)
    : clock_(std::move(clock)),
      paths_(MakeServerPaths(program_folder)),
      diagnostics_(paths_.diagnostic_log),
      settings_(ReadServerSettings(paths_, own_version)),
      logs_(paths_.log_spool),
      candidates_(logs_.monitor, clock_),
      tests_(settings_.Get()->default_sign_key) {}

}  // namespace lumora::server
