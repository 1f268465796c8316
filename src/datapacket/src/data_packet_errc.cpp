#include "lumora/datapacket/data_packet.h"

namespace lumora {

std::string_view DataPacketErrcText(DataPacketErrc code) {
  switch (code) {
    case DataPacketErrc::kBadField:
      return "bad field declaration";
    case DataPacketErrc::kOpenFailed:
      return "cannot open";
    case DataPacketErrc::kReadFailed:
      return "read failed";
    case DataPacketErrc::kWriteFailed:
      return "write failed";
    case DataPacketErrc::kNotATable:
      return "not a data packet";
    case DataPacketErrc::kBadChangeLog:
      return "bad change log";
    case DataPacketErrc::kUnsupported:
      return "unsupported";
    case DataPacketErrc::kBadText:
      return "badly encoded text";
    case DataPacketErrc::kUnencodable:
      return "cannot be written in GBK";
    case DataPacketErrc::kNoSuchField:
      return "no such field";
    case DataPacketErrc::kOutOfRange:
      return "out of range";
    case DataPacketErrc::kBadValue:
      return "bad value";
    case DataPacketErrc::kBadFilter:
      return "bad filter";
  }
  return "unknown table error";
}

}  // namespace lumora
