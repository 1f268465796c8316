#pragma once
// Dates stored in package files: an IEEE double counting days (and fractions of a day) from
// 30 December 1899.

#include <chrono>

namespace lumora {

inline constexpr std::chrono::sys_days kDayCountEpoch =
    std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};

inline double DayCountOf(std::chrono::sys_days day) {
  return static_cast<double>((day - kDayCountEpoch).count());
}

// The current local time as a day count with fractions.
double LocalNowDayCount();

}  // namespace lumora
