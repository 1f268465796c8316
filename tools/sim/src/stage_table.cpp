#include "stage_table.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace lumora::sim {

void StageTable::Record(Stage stage, Clock::time_point begin, Clock::time_point end, bool ok) {
  std::lock_guard lock(mutex_);
  Row& row = rows_[static_cast<std::size_t>(stage)];
  if (ok) {
    row.ms.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  } else {
    ++row.failed;
  }
  row.first = std::min(row.first, begin);
  row.last = std::max(row.last, end);
}

int StageTable::Failures() const {
  std::lock_guard lock(mutex_);
  int failed = 0;
  for (const Row& row : rows_) failed += row.failed;
  return failed;
}

void StageTable::Print(std::ostream& out) const {
  std::lock_guard lock(mutex_);
  char line[160];
  std::snprintf(line, sizeof line, "%-14s %6s %6s %10s %10s %10s %10s\n", "stage", "booths",
                "failed", "min ms", "median ms", "max ms", "wall ms");
  out << line;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (row.ms.empty() && row.failed == 0) continue;
    std::vector<double> sorted = row.ms;
    std::sort(sorted.begin(), sorted.end());
    const double min = sorted.empty() ? 0 : sorted.front();
    const double max = sorted.empty() ? 0 : sorted.back();
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double wall = std::chrono::duration<double, std::milli>(row.last - row.first).count();
    std::snprintf(line, sizeof line, "%-14s %6zu %6d %10.1f %10.1f %10.1f %10.1f\n",
                  std::string(kStageNames[i]).c_str(), row.ms.size(), row.failed, min, median, max,
                  wall);
    out << line;
  }
}

}  // namespace lumora::sim
