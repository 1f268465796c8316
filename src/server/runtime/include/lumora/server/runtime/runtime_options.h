#pragma once
// How one run of the server is set up: where its network services listen and send, and what
// the front end hears from them. Both front ends (the windows, the headless console) fill in
// the same options; the command line sets the network part.

#include <functional>
#include <string>
#include <string_view>

#include "lumora/common/result.h"
#include "lumora/server/net/network_options.h"

namespace lumora::server {

struct ServerRuntimeOptions {
  NetworkOptions network;
  // The exam number of the first successful login since login was allowed, on a service
  // thread (the windows scroll the list to its row).
  std::function<void(const std::string& exam_number)> on_first_login;
};

// The command-line options of the network part, for the program's usage text.
std::string_view RuntimeOptionsUsage();
// Whether `name` is one of those options.
bool IsRuntimeArgument(std::string_view name);
// Applies one of those options; a bad value fails with the sentence for the command line as
// the cause and leaves `options` as it was.
Status<NetErrc> ApplyRuntimeArgument(std::string_view name, std::string_view value,
                                     ServerRuntimeOptions& options);

}  // namespace lumora::server
