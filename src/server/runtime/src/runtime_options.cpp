#include "lumora/server/runtime/runtime_options.h"

namespace lumora::server {

std::string_view RuntimeOptionsUsage() { return kNetworkOptionsUsage; }

bool IsRuntimeArgument(std::string_view name) { return IsNetworkArgument(name); }

Status<NetErrc> ApplyRuntimeArgument(std::string_view name, std::string_view value,
                                     ServerRuntimeOptions& options) {
  return ApplyNetworkArgument(name, value, options.network);
}

}  // namespace lumora::server
