#pragma once
// Turns bytes done into the 0-100 calls of an ArchiveProgress, one call per change.

#include <cstdint>

#include "lumora/archive/zip_writer.h"

namespace lumora::archive_internal {

class ProgressMeter {
 public:
  ProgressMeter(const ArchiveProgress& progress, uint64_t total)
      : progress_(progress), total_(total) {
    Report(0);
  }
  void Advance(uint64_t bytes) {
    done_ += bytes;
    if (total_ > 0 && done_ <= total_) Report(static_cast<int>(done_ * 100 / total_));
  }
  void Finish() { Report(100); }

 private:
  void Report(int percent) {
    if (percent <= last_ || !progress_) return;
    last_ = percent;
    progress_(percent);
  }

  const ArchiveProgress& progress_;
  uint64_t total_;
  uint64_t done_ = 0;
  int last_ = -1;
};

}  // namespace lumora::archive_internal
