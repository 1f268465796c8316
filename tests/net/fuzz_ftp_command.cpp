// FTP command lines and PORT arguments from anyone on the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumora/server/net/ftp_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora::server;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto command = ParseFtpCommandLine(text)) {
    (void)FtpVerbOf(command->verb);
    if (const auto where = ParsePortArgument(command->argument)) (void)PassiveReply(*where);
    (void)IsAnonymousUser(command->argument);
  }
  (void)ParsePortArgument(text);
  return 0;
}
