#include "lumora/booth/broadcast_receiver.h"

#include <algorithm>
#include <system_error>

namespace lumora::booth {

namespace fs = std::filesystem;
using Lock = std::lock_guard<std::mutex>;

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

BroadcastReceiver::~BroadcastReceiver() = default;

void BroadcastReceiver::DropLocked() {
  file_.reset();
  expected_ = 1;
  progress_ = 0;
}

void BroadcastReceiver::Reset() {
  Lock lock(mutex_);
  DropLocked();
}

void BroadcastReceiver::Start(bool accept, fs::path test_folder, bool rewrite) {
  Lock lock(mutex_);
  DropLocked();
  accepting_ = accept;
  folder_ = std::move(test_folder);
  rewrite_ = rewrite;
}

void BroadcastReceiver::Stop() {
  Lock lock(mutex_);
  file_.reset();
  accepting_ = false;
}

int BroadcastReceiver::ReceivedCount() const {
  Lock lock(mutex_);
  return received_;
}

void BroadcastReceiver::ClearReceivedCount() {
  Lock lock(mutex_);
  received_ = 0;
}

int BroadcastReceiver::Progress() const {
  Lock lock(mutex_);
  return progress_;
}

bool BroadcastReceiver::Accepting() const {
  Lock lock(mutex_);
  return accepting_;
}

std::string BroadcastReceiver::OnChunk(const protocol::ChunkRecord& chunk) {
  Lock lock(mutex_);
  if (!accepting_) return {};
  ++received_;
  if (chunk.chunk_number == 1) DropLocked();
  if (chunk.chunk_number != expected_) {
    // Out of order: the partial file is worthless; wait for the next block 1.
    DropLocked();
    return {};
  }
  if (chunk.chunk_number == 1) {
    if (!IsPlainFileName(chunk.file_name) || chunk.total_size < 0 || folder_.empty()) return {};
    total_ = chunk.total_size;
    written_ = 0;
    target_ = folder_ / chunk.file_name;
    std::error_code ec;
    if (!rewrite_ && fs::is_regular_file(target_, ec) &&
        static_cast<std::int64_t>(fs::file_size(target_, ec)) == total_ && !ec) {
      progress_ = 100;
      expected_ = 0;  // complete: later blocks of this file are not answered
      return {};
    }
    file_.reset(std::fopen(target_.c_str(), "wb"));
    if (!file_) return {};
  }
  if (!file_) return {};
  const std::int64_t rest = total_ - written_;
  const bool last = rest <= static_cast<std::int64_t>(protocol::kChunkPayloadSize);
  const std::size_t take = static_cast<std::size_t>(
      last ? rest : static_cast<std::int64_t>(protocol::kChunkPayloadSize));
  if (chunk.data.size() < take ||
      std::fwrite(chunk.data.data(), 1, take, file_.get()) != take) {
    // A short datagram or a full disk: this file cannot be completed from here.
    DropLocked();
    return {};
  }
  written_ += static_cast<std::int64_t>(take);
  ++expected_;
  if (!last) return std::string(protocol::kSendNextAnswer);
  if (std::fflush(file_.get()) != 0) {
    DropLocked();
    return {};
  }
  file_.reset();
  progress_ = 100;
  return std::string(protocol::kSendSuccessAnswer);
}

}  // namespace lumora::booth
