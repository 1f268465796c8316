#pragma once
// "清除历史": empties the server's working folders of practice data before a formal exam, at
// most once in 7 days ([Official] ClearDate).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class Prompts;
class SettingsStore;
struct ServerPaths;
struct ServerSettings;

inline constexpr int kClearIntervalDays = 7;
inline constexpr std::string_view kHistoryCleared = "历史信息清除完毕!       ";
// The folders were emptied but Parameters.ini could not take the new date and folders.
inline constexpr std::string_view kClearDateNotSaved =
    "历史信息已经清除，但清除日期和目录设置不能保存到 Parameters.ini！";

// The date-time form ClearDate is written in ("2011-03-02 08:05:09").
std::string ClearDateText(std::chrono::system_clock::time_point time);
// The whole days from `clear_date` to `now` (truncated); nothing when the text is empty or not
// a date and time.
std::optional<int> DaysSinceClear(std::string_view clear_date,
                                  std::chrono::system_clock::time_point now);
// The refusal "历史信息于 %s 已经清除， %d 天后方可再次清除!  ".
std::string ClearRefusedText(std::string_view clear_date, int days_elapsed);
// The question asked before clearing, listing the folders to be emptied.
std::string ClearQuestionText(const ServerPaths& paths, const ServerSettings& settings);

// Empties the history folders and writes the new ClearDate. Returns true when the folders were
// emptied and the keys written. The `running` settings get the two folders back at their
// defaults and the new ClearDate; why Parameters.ini could not take them goes to `diagnostics`.
bool ClearHistory(const ServerPaths& paths, SettingsStore& running, DiagnosticLog& diagnostics,
                  Prompts& prompts, std::chrono::system_clock::time_point now);

}  // namespace lumora::server
