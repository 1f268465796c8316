#include "lumora/protocol/records.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"

namespace lumora::protocol {
namespace {

// Field layout of StatusRecord: offset and length of each text.
struct Field {
  std::size_t offset;
  std::size_t size;
};
constexpr Field kStatusExamNumber{0, 21};
constexpr Field kStatusServerAddress{21, 21};
constexpr Field kStatusState{42, 21};
constexpr Field kStatusProgress{63, 51};
constexpr Field kStatusBehaviour{114, 21};
constexpr Field kStatusRemark{135, 51};

constexpr Field kChunkFileName{0, 128};
constexpr std::size_t kChunkTotalSizeOffset = 128;
constexpr std::size_t kChunkNumberOffset = 132;
constexpr std::size_t kChunkCountOffset = 136;

constexpr std::size_t kControlCodeOffset = 0;
constexpr Field kControlArgument{4, 32};

// Writes the GBK form of a UTF-8 text into its field; the text must leave room for the NUL.
void PutText(Bytes& out, Field field, std::string_view utf8, std::string_view what) {
  std::string gbk;
  try {
    gbk = Utf8ToGbk(utf8);
  } catch (const CodecError& e) {
    throw RecordError(ProtocolErrc::kUnencodable, std::string(what) + ": " + e.what());
  }
  if (gbk.size() >= field.size) {
    throw RecordError(ProtocolErrc::kTooLong,
                      std::string(what) + " is " + std::to_string(gbk.size()) +
                          " bytes; the field holds at most " + std::to_string(field.size - 1));
  }
  std::memcpy(out.data() + field.offset, gbk.data(), gbk.size());
}

void PutInt(Bytes& out, std::size_t offset, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    out[offset + i] = static_cast<std::byte>((u >> (8 * i)) & 0xFFU);
  }
}

std::int32_t GetInt(ByteView in, std::size_t offset) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (offset + i < in.size()) {
      u |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
    }
  }
  return static_cast<std::int32_t>(u);
}

// The raw bytes of a field up to its first NUL, clipped to what the datagram holds.
std::string RawText(ByteView in, Field field) {
  if (field.offset >= in.size()) return {};
  const std::size_t end = std::min(in.size(), field.offset + field.size);
  std::string text;
  for (std::size_t i = field.offset; i < end && in[i] != std::byte{0}; ++i) {
    text.push_back(static_cast<char>(in[i]));
  }
  return text;
}

std::optional<std::string> GetText(ByteView in, Field field) {
  try {
    return GbkToUtf8(RawText(in, field));
  } catch (const CodecError&) {
    return std::nullopt;
  }
}

std::optional<int> ParseDecimal(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

Bytes EncodeCommandDatagram(std::string_view text) {
  Bytes out(kCommandDatagramSize);
  PutText(out, {0, kCommandDatagramSize}, text, "command text");
  return out;
}

std::string DecodeCommandText(ByteView datagram, std::size_t max_size) {
  return RawText(datagram, {0, max_size});
}

std::string UploadCommandText(int mode, int interval) {
  return std::string(kUploadCommand) + std::to_string(mode) + ";" + std::to_string(interval);
}

ClientCommand ClassifyClientCommand(std::string_view text) {
  if (text.find(kQueryCommand) != std::string_view::npos) return ClientCommand::kQuery;
  if (text.find(kExitAllCommand) != std::string_view::npos) return ClientCommand::kExitAll;
  if (text.find(kExitAddressCommand) != std::string_view::npos) return ClientCommand::kExitAddress;
  if (text.find(kShutCommand) != std::string_view::npos) return ClientCommand::kShut;
  if (text.find(kUploadCommand) != std::string_view::npos) return ClientCommand::kUpload;
  return ClientCommand::kNone;
}

std::optional<std::string> ExitAddressOf(std::string_view text) {
  const auto pos = text.find(kExitAddressCommand);
  if (pos == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(pos + kExitAddressCommand.size()));
}

std::optional<UploadSpread> ParseUploadCommand(std::string_view text) {
  const auto pos = text.find(kUploadCommand);
  if (pos == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(pos + kUploadCommand.size());
  const auto semicolon = rest.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const auto mode = ParseDecimal(rest.substr(0, semicolon));
  const auto interval = ParseDecimal(rest.substr(semicolon + 1));
  if (!mode || !interval) return std::nullopt;
  return UploadSpread{*mode, *interval};
}

Bytes EncodeStatusRecord(const StatusRecord& record) {
  Bytes out(kStatusRecordSize);
  PutText(out, kStatusExamNumber, record.exam_number, "exam number");
  PutText(out, kStatusServerAddress, record.server_address, "server address");
  PutText(out, kStatusState, record.state, "state number");
  PutText(out, kStatusProgress, record.progress, "progress text");
  PutText(out, kStatusBehaviour, record.behaviour, "behaviour text");
  PutText(out, kStatusRemark, record.remark, "remark text");
  return out;
}

std::optional<StatusRecord> DecodeStatusRecord(ByteView datagram) {
  auto exam_number = GetText(datagram, kStatusExamNumber);
  auto server_address = GetText(datagram, kStatusServerAddress);
  auto state = GetText(datagram, kStatusState);
  auto progress = GetText(datagram, kStatusProgress);
  auto behaviour = GetText(datagram, kStatusBehaviour);
  auto remark = GetText(datagram, kStatusRemark);
  if (!exam_number || !server_address || !state || !progress || !behaviour || !remark) {
    return std::nullopt;
  }
  // The texts go into the candidate list and the monitor log as they are: no control
  // character may forge a line or a field there.
  return StatusRecord{CleanNetworkText(*exam_number), CleanNetworkText(*server_address),
                      CleanNetworkText(*state),       CleanNetworkText(*progress),
                      CleanNetworkText(*behaviour),   CleanNetworkText(*remark)};
}

std::int32_t ChunkCountFor(std::int64_t file_size) {
  if (file_size <= 0) return 0;
  const auto payload = static_cast<std::int64_t>(kChunkPayloadSize);
  return static_cast<std::int32_t>((file_size + payload - 1) / payload);
}

Bytes EncodeChunkRecord(const ChunkRecord& record) {
  if (record.data.size() > kChunkDataFieldSize) {
    throw RecordError(ProtocolErrc::kTooLong,
                      "chunk data is " + std::to_string(record.data.size()) +
                          " bytes; the field holds at most " + std::to_string(kChunkDataFieldSize));
  }
  Bytes out(kChunkRecordSize);
  PutText(out, kChunkFileName, record.file_name, "file name");
  PutInt(out, kChunkTotalSizeOffset, record.total_size);
  PutInt(out, kChunkNumberOffset, record.chunk_number);
  PutInt(out, kChunkCountOffset, record.chunk_count);
  std::copy(record.data.begin(), record.data.end(), out.begin() + kChunkHeaderSize);
  return out;
}

void SetChunkNumber(Bytes& datagram, std::int32_t chunk_number) {
  PutInt(datagram, kChunkNumberOffset, chunk_number);
}

std::optional<ChunkRecord> DecodeChunkRecord(ByteView datagram) {
  if (datagram.size() < kChunkHeaderSize) return std::nullopt;
  auto name = GetText(datagram, kChunkFileName);
  if (!name) return std::nullopt;
  ChunkRecord record;
  record.file_name = std::move(*name);
  record.total_size = GetInt(datagram, kChunkTotalSizeOffset);
  record.chunk_number = GetInt(datagram, kChunkNumberOffset);
  record.chunk_count = GetInt(datagram, kChunkCountOffset);
  const std::size_t available = std::min(datagram.size() - kChunkHeaderSize, kChunkDataFieldSize);
  record.data.assign(datagram.begin() + kChunkHeaderSize,
                     datagram.begin() + kChunkHeaderSize + available);
  return record;
}

Bytes EncodeControlRecord(const ControlRecord& record) {
  Bytes out(kControlRecordSize);
  PutInt(out, kControlCodeOffset, record.code);
  PutText(out, kControlArgument, record.argument, "control argument");
  return out;
}

std::optional<ControlRecord> DecodeControlRecord(ByteView record) {
  if (record.size() < kControlArgument.offset) return std::nullopt;
  auto argument = GetText(record, kControlArgument);
  if (!argument) return std::nullopt;
  return ControlRecord{GetInt(record, kControlCodeOffset), std::move(*argument)};
}

}  // namespace lumora::protocol
