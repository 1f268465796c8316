#pragma once
// Reception of the server's UDP test broadcast: blocks of 30001 file bytes, written to the
// test folder in order, each answered "SendNext" (or "SendSuccess" after the last); a block
// out of order drops the partial file and the next block 1 starts over. A file already there
// with exactly the total size is kept and not answered (unless Rewrite).
//
// Threading rule: OnChunk runs on the UDP listener's thread, the other calls on the
// user-interface thread; every member below `mutex_` is guarded by it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "lumora/protocol/records.h"

namespace lumora::booth {

class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  ~BroadcastReceiver();
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;

  // The transfer state back to its start (expected block 1, progress 0, file closed); the
  // received-block counter is kept.
  void Reset();
  // At login: accept blocks when `accept` is true, into `test_folder`.
  void Start(bool accept, std::filesystem::path test_folder, bool rewrite);
  // Stops accepting and closes any open file.
  void Stop();
  int ReceivedCount() const;
  void ClearReceivedCount();
  int Progress() const;
  bool Accepting() const;

  // One block. Returns the answer to send ("SendNext", "SendSuccess") or empty for none.
  std::string OnChunk(const protocol::ChunkRecord& chunk);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  void DropLocked();

  mutable std::mutex mutex_;
  bool accepting_ = false;
  bool rewrite_ = false;
  std::filesystem::path folder_;
  int expected_ = 1;
  int received_ = 0;
  int progress_ = 0;
  std::int64_t total_ = 0;
  std::int64_t written_ = 0;
  std::filesystem::path target_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

// True for a plain file name that stays inside its folder (no separator, drive, "." or "..").
bool IsPlainFileName(std::string_view name);

}  // namespace lumora::booth
