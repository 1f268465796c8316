#pragma once
// Failures of the proctor operations that the runtime itself refuses (lumora/common/result.h);
// those of the layers below come back with their own codes.

#include <string_view>

namespace lumora::server {

enum class RuntimeErrc {
  kUdpNotOpen,    // the UDP side cannot be opened
  kNoTestLoaded,  // the operation needs a loaded test
};

std::string_view ErrcText(RuntimeErrc code);

}  // namespace lumora::server
