#include "lumora/common/time_text.h"

#include <cctype>
#include <cstdio>
#include <thread>

namespace lumora {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string TimeText(std::string_view kind, const std::tm& t) {
  const std::string k = Upper(kind);
  const int year = t.tm_year + 1900;
  const int month = t.tm_mon + 1;
  char buf[64];
  if (k == "YMD") {
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d", year, month, t.tm_mday);
  } else if (k == "HMS") {
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
  } else if (k == "DHMS") {
    std::snprintf(buf, sizeof buf, "%.2d日%.2d:%.2d:%.2d", t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
  } else if (k == "YMDHM") {
    std::snprintf(buf, sizeof buf, "%.4d.%.2d.%.2d.%.2d.%.2d", year, month, t.tm_mday, t.tm_hour,
                  t.tm_min);
  } else {
    return {};
  }
  return buf;
}

std::string NowText(std::string_view kind) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return TimeText(kind, local);
}

std::string SystemTimeText(std::chrono::local_seconds time) {
  using namespace std::chrono;
  const local_days day = floor<days>(time);
  const year_month_day ymd{day};
  const weekday wd{day};
  const hh_mm_ss hms{time - day};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d-%u-%u-%u-%ld-%ld-%ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), wd.c_encoding(),
                static_cast<unsigned>(ymd.day()), static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()), static_cast<long>(hms.seconds().count()));
  return buf;
}

void WaitMs(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace lumora
