#pragma once
// Fixed date and time texts used in logs, list rows and file names, and the one blocking wait
// the programs share.

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace lumora {

// The current local date/time in the pattern of `kind` (compared without regard to letter
// case): "YMD" 2011-03-02, "HMS" 08:05:09, "DHMS" 02日08:05:09, "YMDHM" 2011.03.02.08.05.
// An unknown or empty kind gives an empty text.
std::string NowText(std::string_view kind);

// The same patterns for a given broken-down local time (only year, month, day, hour, minute
// and second are read).
std::string TimeText(std::string_view kind, const std::tm& local);

// "year-month-weekday-day-hour-minute-second" without padding, weekday 0 = Sunday; the
// weekday is computed from the date. Sunday 6 March 2011 10:07:03 gives "2011-3-0-6-10-7-3".
std::string SystemTimeText(std::chrono::local_seconds time);

// Blocks the calling thread for `milliseconds` (a negative value waits not at all).
void WaitMs(int milliseconds);

}  // namespace lumora
