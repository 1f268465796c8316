#pragma once
// The one place that hands each network service its parts of a running server core. The
// front-ends (windows, headless console, the test servers) create the core and the services;
// this says which part goes to which service.

#include "lumora/server/net/network_services.h"

namespace lumora::server {

class ServerCoreParts;

// The parts of `core` each service uses; `core` must outlive the services.
NetworkParts CoreNetworkParts(ServerCoreParts& core);

}  // namespace lumora::server
