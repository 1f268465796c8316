#pragma once
// Per-stage timings of all booths and the table lumora-sim prints at the end.

#include <array>
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string_view>
#include <vector>

namespace lumora::sim {

enum class Stage {
  kCheck,
  kImage,
  kLogin,
  kDownload,
  kWait,
  kStart,
  kWork,
  kAnswers,
  kSaveAnswers,
  kRecordFail,
  kUpload,
  kOver,
  kCount
};
inline constexpr std::array<std::string_view, static_cast<std::size_t>(Stage::kCount)> kStageNames =
    {"check", "image",         "login",       "download",    "wait",   "start",
     "work",  "listen-answer", "save-answer", "record-fail", "upload", "over"};

class StageTable {
 public:
  using Clock = std::chrono::steady_clock;
  void Record(Stage stage, Clock::time_point begin, Clock::time_point end, bool ok);
  // stage, booths, failed, min, median, max (ms) and wall time (first begin to last end).
  void Print(std::ostream& out) const;
  int Failures() const;

 private:
  struct Row {
    std::vector<double> ms;
    int failed = 0;
    Clock::time_point first{Clock::time_point::max()};
    Clock::time_point last{Clock::time_point::min()};
  };
  mutable std::mutex mutex_;  // Record runs on every booth thread
  std::array<Row, static_cast<std::size_t>(Stage::kCount)> rows_;
};

}  // namespace lumora::sim
