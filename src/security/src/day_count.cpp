#include "day_count.h"

#include <ctime>

namespace lumora {

double LocalNowDayCount() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  const sys_days day{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const double seconds_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                                static_cast<double>(millis) / 1000.0;
  return DayCountOf(day) + seconds_of_day / 86400.0;
}

}  // namespace lumora
