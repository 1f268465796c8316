#pragma once
// The binary records of the exam-room LAN: UDP commands and status records, the chunks of the
// UDP test broadcast and the TCP control record. Texts travel in GBK, NUL-terminated inside
// fixed fields; integers are 32-bit little-endian signed. Encoders take and give UTF-8 texts;
// decoders never read past the bytes they are given (a short datagram reads as zero bytes).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/common/result.h"

namespace lumora::protocol {

// Ports of the exam room.
inline constexpr std::uint16_t kServerUdpPort = 2222;  // server listens for status, acks
inline constexpr std::uint16_t kClientUdpPort = 3333;  // clients listen for broadcasts
inline constexpr std::uint16_t kClientTcpPort = 9000;  // clients listen for ControlRecord

inline constexpr std::size_t kCommandDatagramSize = 21;
inline constexpr std::size_t kStatusRecordSize = 186;
// Datagrams of at least this size reaching the server are status records; shorter ones are
// acknowledgements of the test broadcast.
inline constexpr std::size_t kStatusRecordMinSize = 40;
// The server reads at most this many bytes of an acknowledgement text.
inline constexpr std::size_t kAckTextMaxSize = 41;
inline constexpr std::size_t kChunkRecordSize = 30144;
inline constexpr std::size_t kChunkHeaderSize = 140;
inline constexpr std::size_t kChunkDataFieldSize = 30004;
inline constexpr std::size_t kChunkPayloadSize = 30001;  // file bytes per chunk
inline constexpr std::size_t kControlRecordSize = 36;
// Clients treat datagrams shorter than this as commands, longer ones as chunks.
inline constexpr std::size_t kClientCommandMaxSize = 30;

// Command texts of CommandDatagram.
inline constexpr std::string_view kQueryCommand = "Query";
inline constexpr std::string_view kExitAllCommand = "Exit*";
inline constexpr std::string_view kExitAddressCommand = "Exit?";  // + "c.d"
inline constexpr std::string_view kShutCommand = "Shut*";
inline constexpr std::string_view kUploadCommand = "Upload?";  // + Mode ";" Interval
inline constexpr std::string_view kSendNextAnswer = "SendNext";
inline constexpr std::string_view kSendSuccessAnswer = "SendSuccess";

// Codes of ControlRecord.
enum class ControlCode : std::int32_t {
  kReset = 256,
  kExit = 257,
  kFetchAnswer = 512,
  kPause = 769,
  kContinue = 770,
  kCollectAnswer = 2184,
  kCleanFolders = 2457,
};

enum class ProtocolErrc {
  kTooLong,      // a text or data block that does not fit its field
  kUnencodable,  // a text that GBK cannot hold
};

// Short English text for a code, e.g. "does not fit its field".
std::string_view ProtocolErrcText(ProtocolErrc code);
inline std::string_view ErrcText(ProtocolErrc code) { return ProtocolErrcText(code); }

// A text that does not fit its field or cannot be written in GBK. The message is the cause:
// the field and its size, or the character.
class RecordError : public std::runtime_error {
 public:
  RecordError(ProtocolErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ProtocolErrc code() const { return code_; }

 private:
  ProtocolErrc code_;
};

// The edge between the record encoders, which throw, and a caller that handles a text that
// does not fit as a value: runs `body` and hands back what it returns, or the RecordError it
// threw as a Failure with the same code and the error's own words as the cause. Any other
// exception passes through.
template <typename Body>
auto CatchRecordError(Body&& body) {
  return CatchAsFailure<RecordError>(std::forward<Body>(body));
}

using Bytes = std::vector<std::byte>;
using ByteView = std::span<const std::byte>;

// ---- CommandDatagram (21 bytes) ----
Bytes EncodeCommandDatagram(std::string_view text);
// The text up to the first NUL, at most max_size bytes (21 for clients, 41 for the server's
// acknowledgements). The command words are ASCII, so the bytes are returned unconverted.
std::string DecodeCommandText(ByteView datagram, std::size_t max_size = kCommandDatagramSize);
std::string UploadCommandText(int mode, int interval);

// What a client does with a command, checked in this order on the text (contains).
enum class ClientCommand { kNone, kQuery, kExitAll, kExitAddress, kShut, kUpload };
ClientCommand ClassifyClientCommand(std::string_view text);
// The "c.d" after "Exit?", or the two numbers after "Upload?"; nullopt when malformed.
std::optional<std::string> ExitAddressOf(std::string_view text);
struct UploadSpread {
  int mode = 0;
  int interval = 0;
};
std::optional<UploadSpread> ParseUploadCommand(std::string_view text);

// ---- StatusRecord (186 bytes) ----
struct StatusRecord {
  std::string exam_number;     // 21
  std::string server_address;  // 21
  std::string state;           // 21, ClientStateNumber as decimal text
  std::string progress;        // 51
  std::string behaviour;       // 21
  std::string remark;          // 51
  bool operator==(const StatusRecord&) const = default;
};
Bytes EncodeStatusRecord(const StatusRecord& record);
// Fields beyond the end of a short datagram read as empty. nullopt when a text is not GBK.
std::optional<StatusRecord> DecodeStatusRecord(ByteView datagram);

// ---- ChunkRecord (30144 bytes) ----
struct ChunkRecord {
  std::string file_name;  // 128, no folder
  std::int32_t total_size = 0;
  std::int32_t chunk_number = 0;  // from 1
  std::int32_t chunk_count = 0;
  Bytes data;  // at most kChunkDataFieldSize bytes
  bool operator==(const ChunkRecord&) const = default;
};
// Number of chunks for a file: the size divided by 30001, rounded up.
std::int32_t ChunkCountFor(std::int64_t file_size);
Bytes EncodeChunkRecord(const ChunkRecord& record);
// Sets the chunk number of an encoded chunk record in place: a sender encodes a file's
// record once and changes only the number and the data for each chunk.
void SetChunkNumber(Bytes& datagram, std::int32_t chunk_number);
// nullopt when the datagram does not hold the whole header or the name is not GBK; data is
// whatever part of the data field the datagram carries.
std::optional<ChunkRecord> DecodeChunkRecord(ByteView datagram);

// ---- ControlRecord (36 bytes) ----
struct ControlRecord {
  std::int32_t code = 0;
  std::string argument;  // 32
  bool operator==(const ControlRecord&) const = default;
};
Bytes EncodeControlRecord(const ControlRecord& record);
std::optional<ControlRecord> DecodeControlRecord(ByteView record);

}  // namespace lumora::protocol
