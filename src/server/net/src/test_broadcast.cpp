#include "lumora/server/net/test_broadcast.h"

#include <algorithm>

namespace lumora::server {
namespace p = protocol;
using Kind = BroadcastAction::Kind;

namespace {
BroadcastAction Act(Kind kind, std::int64_t value = 0) { return {kind, value, {}}; }
}  // namespace

bool TestBroadcast::RateReached(int login_count, int expected_count, int send_rate) {
  if (expected_count <= 0) return false;
  return login_count * 100 / expected_count > send_rate;
}

BroadcastActions TestBroadcast::Begin(std::vector<BroadcastFile> files, int expected_acks) {
  BroadcastActions out;
  if (Active()) End(out, false);
  files_ = std::move(files);
  expected_count_ = expected_acks;
  file_index_ = 0;
  out.push_back(Act(Kind::kOpenProgress));
  SendFile(out);
  return out;
}

void TestBroadcast::SendFile(BroadcastActions& out) {
  if (file_index_ >= files_.size()) return End(out, true);
  const BroadcastFile& file = files_[file_index_];
  expected_acks_ = expected_count_;
  file_.close();
  file_.clear();
  file_.open(file.path, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file.path, ec);
  if (!file_ || ec) return End(out, false);  // the clients still get the test by HTTP or FTP
  file_size_ = static_cast<std::int64_t>(size);
  prepared_ = 0;
  chunk_count_ = p::ChunkCountFor(file_size_);
  chunk_number_ = 0;
  // The record is encoded once per file (the name's code page conversion above all); each
  // chunk changes only its number and its data, in place.
  p::ChunkRecord record;
  record.file_name = file.name;
  record.total_size = static_cast<std::int32_t>(file_size_);
  record.chunk_count = chunk_count_;
  auto encoded = p::CatchRecordError([&] { return p::EncodeChunkRecord(record); });
  // A name that does not fit the chunk cannot be broadcast.
  if (!encoded) return End(out, false);
  chunk_ = std::move(encoded).value();
  next_chunk_ = chunk_;
  out.push_back(Act(Kind::kProgressRange, chunk_count_));
  SendChunk(out);
}

bool TestBroadcast::ReadChunk(p::Bytes& buffer, std::int32_t number) {
  const std::int64_t offset =
      static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(p::kChunkPayloadSize);
  const auto take = static_cast<std::size_t>(std::clamp<std::int64_t>(
      file_size_ - offset, 0, static_cast<std::int64_t>(p::kChunkPayloadSize)));
  p::SetChunkNumber(buffer, number);
  std::byte* const data = buffer.data() + p::kChunkHeaderSize;
  file_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(take));
  if (static_cast<std::size_t>(file_.gcount()) != take) return false;
  // A short last chunk has zeros after its data, not the bytes of an earlier chunk.
  std::fill(data + take, buffer.data() + buffer.size(), std::byte{0});
  return true;
}

void TestBroadcast::SendChunk(BroadcastActions& out) {
  ++chunk_number_;
  out.push_back(Act(Kind::kProgressStep, chunk_number_));
  if (prepared_ != chunk_number_ && !ReadChunk(next_chunk_, chunk_number_)) {
    return End(out, false);
  }
  prepared_ = 0;
  std::swap(chunk_, next_chunk_);
  const std::int64_t left = file_size_ - static_cast<std::int64_t>(chunk_number_ - 1) *
                                             static_cast<std::int64_t>(p::kChunkPayloadSize);
  const bool last = left <= static_cast<std::int64_t>(p::kChunkPayloadSize);
  acks_ = 0;
  out.push_back({Kind::kSend, 0, chunk_});
  // After the last chunk the same time-out limits the wait for a completion answer.
  out.push_back(Act(Kind::kArmTimeout));
  if (last) {
    file_.close();
    state_ = State::kAwaitingCompletion;
  } else {
    state_ = State::kAwaitingAcks;
    out.push_back(Act(Kind::kPrepareNext));
  }
}

void TestBroadcast::PrepareNext() {
  if (state_ != State::kAwaitingAcks || prepared_ == chunk_number_ + 1) return;
  if (ReadChunk(next_chunk_, chunk_number_ + 1)) prepared_ = chunk_number_ + 1;
}

BroadcastActions TestBroadcast::OnAnswer(std::string_view text) {
  BroadcastActions out;
  if (text.find(p::kSendNextAnswer) != std::string_view::npos) {
    if (state_ != State::kAwaitingAcks) return out;
    ++acks_;
    if (acks_ >= expected_acks_) {
      out.push_back(Act(Kind::kStopTimeout));
      SendChunk(out);
    }
    return out;
  }
  // Any other short answer is a completion answer.
  if (state_ != State::kAwaitingCompletion) return out;
  state_ = State::kSettling;
  out.push_back(Act(Kind::kStopTimeout));
  out.push_back(Act(Kind::kArmSettle));
  return out;
}

BroadcastActions TestBroadcast::OnTimeout() {
  BroadcastActions out;
  if (state_ == State::kAwaitingAcks && acks_ > 0) {
    // Clients that fell behind stop holding up the others.
    expected_acks_ = acks_;
    SendChunk(out);
  } else if (state_ == State::kAwaitingAcks || state_ == State::kAwaitingCompletion) {
    End(out, false);
  }
  return out;
}

BroadcastActions TestBroadcast::OnSettled() {
  BroadcastActions out;
  if (state_ != State::kSettling) return out;
  ++file_index_;
  SendFile(out);
  return out;
}

void TestBroadcast::End(BroadcastActions& out, bool complete) {
  file_.close();
  state_ = State::kIdle;
  out.push_back(Act(Kind::kStopTimeout));
  out.push_back(Act(Kind::kCloseProgress));
  out.push_back(Act(Kind::kFinished, complete ? 1 : 0));
}

}  // namespace lumora::server
