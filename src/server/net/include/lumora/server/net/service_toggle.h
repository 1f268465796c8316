#pragma once
// What a start/stop toggle of the HTTP or FTP service did: started or stopped, or the
// failure's code (ServiceStartMessage makes the proctor's message from it) with the system's
// reason for the diagnostic log.

#include "lumora/common/result.h"
#include "lumora/server/net/net_error.h"

namespace lumora::server {

enum class ServiceToggle { kStarted, kStopped };

using ToggleOutcome = Result<ServiceToggle, NetErrc>;

}  // namespace lumora::server
