#include "lumora/server/net/core_network_parts.h"

#include "lumora/server/core/server_core_parts.h"

namespace lumora::server {

NetworkParts CoreNetworkParts(ServerCoreParts& core) {
  return {.http = {core.Paths(), core.RunningSettings(), core.Candidates(), core.State(),
                   core.Tests(), core.Logs().http, core.Diagnostics(), core.Clock()},
          .ftp = {core.Paths(), core.RunningSettings(), core.Candidates(), core.Logs().ftp,
                  core.Diagnostics(), core.Clock()},
          .udp = {core.Paths(), core.RunningSettings(), core.Candidates(), core.Status(),
                  core.State(), core.Tests(), core.Diagnostics()},
          .control = core.Candidates()};
}

}  // namespace lumora::server
