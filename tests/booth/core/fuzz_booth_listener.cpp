// libFuzzer entry point: datagrams and control records as the booth's listeners receive
// them, fed from memory into the command handler over temporary drives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "lumora/booth/command_handler.h"

namespace {

struct World {
  World() {
    root = std::filesystem::temp_directory_path() / ("fuzz-booth-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "ZUKTest");
    drives.Map("c:", root / "c");
    receiver.Start(true, root / "c" / "ZUKTest", false);
  }
  std::filesystem::path root;
  lumora::DriveMap drives;
  lumora::booth::BoothShared shared{"10.0.0.5", "192.168.1.37"};
  lumora::booth::BroadcastReceiver receiver;
  lumora::booth::CommandHandler handler{shared, receiver, drives, nullptr, "LumoraChk"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
  const std::span<const std::byte> rest(bytes, size - 1);
  // The first byte chooses the channel: UDP from the server, UDP from elsewhere, or TCP.
  switch (data[0] % 3) {
    case 0:
      world.shared.SetExamNumber("0101");
      world.handler.OnDatagram(rest, "10.0.0.5");
      break;
    case 1:
      world.shared.SetAllServerResponse(data[0] & 4);
      world.handler.OnDatagram(rest, "10.9.9.9");
      break;
    default:
      if (auto record = lumora::protocol::DecodeControlRecord(rest)) {
        world.handler.OnControlRecord(*record, data[0] & 8 ? "10.0.0.5" : "10.9.9.9");
      }
      break;
  }
  return 0;
}
