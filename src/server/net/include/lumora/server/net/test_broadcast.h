#pragma once
// The UDP test broadcast as a state machine: events in (start, acknowledgement, time-out,
// settle), actions out (send a chunk, arm or stop a timer, progress). It owns no socket and
// no timer, so a whole broadcast runs in a test without waiting.
//
// Flow control: every chunk but the last waits for the expected number of "SendNext"
// answers; a chunk that gets none within the time-out ends the broadcast, one that gets
// some lowers the expectation to that number. After the last chunk the first completion
// answer moves on, but only after a short settle pause in which further completion answers
// for the same file are ignored, so a late answer can never cut the next file short.
//
// Chunks are prepared in two buffers of the broadcast's own, reused for every chunk of a
// file: the kSend action views one, and the view holds until the next call. While the answers
// to a chunk are awaited, kPrepareNext asks for the next one to be read into the other, so
// that the read is off the round trip.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/protocol/records.h"

namespace lumora::server {

inline constexpr std::chrono::milliseconds kChunkTimeout{5000};
// Completion answers of one file arrive within milliseconds of each other.
inline constexpr std::chrono::milliseconds kCompletionSettle{300};

struct BroadcastFile {
  std::string name;            // as it goes into the chunk (no folder)
  std::filesystem::path path;  // "Ftp/" + name
};

struct BroadcastAction {
  enum class Kind {
    kSend,        // broadcast `datagram` (valid until the broadcast's next call)
    kArmTimeout,  // (re)start the time-out timer (kChunkTimeout); it calls OnTimeout
    kStopTimeout,
    kPrepareNext,    // the answers are awaited: a good moment to call PrepareNext
    kArmSettle,      // start the settle timer (kCompletionSettle); it calls OnSettled
    kOpenProgress,   // the progress window with "UDP发送试题..."
    kProgressRange,  // `value` chunks in the current file
    kProgressStep,   // `value` chunk number sent
    kCloseProgress,
    kFinished,  // the broadcast is over; `value` 1 when every file went out, 0 when given up
  };
  Kind kind;
  std::int64_t value = 0;
  protocol::ByteView datagram;
};
using BroadcastActions = std::vector<BroadcastAction>;

class TestBroadcast {
 public:
  enum class State { kIdle, kAwaitingAcks, kAwaitingCompletion, kSettling };

  // Whether the start timer may start the broadcast: LoginCount * 100 / ExpectedCount above
  // SendRate. Without an expected count there is no rate to reach.
  static bool RateReached(int login_count, int expected_count, int send_rate);

  // Starts a broadcast of `files` expecting `expected_acks` answers per chunk.
  BroadcastActions Begin(std::vector<BroadcastFile> files, int expected_acks);
  // A short datagram from a client ("SendNext", or a completion answer).
  BroadcastActions OnAnswer(std::string_view text);
  BroadcastActions OnTimeout();
  BroadcastActions OnSettled();
  // Reads the chunk after the one sent. A read that fails is tried again when that chunk is
  // due, and then ends the broadcast.
  void PrepareNext();

  State CurrentState() const { return state_; }
  bool Active() const { return state_ != State::kIdle; }
  std::size_t FileIndex() const { return file_index_; }
  std::int32_t ChunkNumber() const { return chunk_number_; }
  int ExpectedAcks() const { return expected_acks_; }

 private:
  void SendFile(BroadcastActions& out);
  void SendChunk(BroadcastActions& out);
  // Fills `buffer` with chunk `number` (from 1) of the file, read where the previous left off.
  bool ReadChunk(protocol::Bytes& buffer, std::int32_t number);
  void End(BroadcastActions& out, bool complete);

  State state_ = State::kIdle;
  std::vector<BroadcastFile> files_;
  std::size_t file_index_ = 0;
  int expected_count_ = 0;  // ExpectedCount at the start
  int expected_acks_ = 0;
  int acks_ = 0;
  std::ifstream file_;
  // The current file's chunk records: the one sent last, and the next when prepared_ names it.
  protocol::Bytes chunk_;
  protocol::Bytes next_chunk_;
  std::int32_t prepared_ = 0;
  std::int64_t file_size_ = 0;
  std::int32_t chunk_number_ = 0;
  std::int32_t chunk_count_ = 0;
};

}  // namespace lumora::server
