// libFuzzer entry point for the data-packet reader: any input either fails with
// DataPacketError or gives a table that survives a write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lumora/datapacket/data_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lumora::DataPacket table;
  try {
    table = lumora::DataPacket::Parse(bytes);
  } catch (const lumora::DataPacketError&) {
    return 0;
  }
  std::string image;
  try {
    image = table.Serialize(lumora::PacketEncoding::kUtf8);
  } catch (const lumora::DataPacketError&) {
    return 0;  // a value XML cannot carry (a control character from a reference)
  }
  const lumora::DataPacket again = lumora::DataPacket::Parse(image);
  if (again.Serialize(lumora::PacketEncoding::kUtf8) != image) std::abort();
  return 0;
}
