// Feeds arbitrary datagrams to every record decoder; none may read past its input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lumora/protocol/http_query.h"
#include "lumora/protocol/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace p = lumora::protocol;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  (void)p::DecodeCommandText(bytes);
  (void)p::DecodeCommandText(bytes, p::kAckTextMaxSize);
  // Re-encoding may refuse a field that arrived without its NUL; it must not do worse.
  try {
    if (auto status = p::DecodeStatusRecord(bytes)) (void)p::EncodeStatusRecord(*status);
  } catch (const p::RecordError&) {
  }
  try {
    if (auto chunk = p::DecodeChunkRecord(bytes)) (void)p::EncodeChunkRecord(*chunk);
  } catch (const p::RecordError&) {
  }
  try {
    if (auto control = p::DecodeControlRecord(bytes)) (void)p::EncodeControlRecord(*control);
  } catch (const p::RecordError&) {
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)p::ClassifyClientCommand(text);
  (void)p::ParseUploadCommand(text);
  (void)p::QueryParameters(text).GetRaw("user");
  return 0;
}
