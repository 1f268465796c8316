#include "lumora/server/core/history_clear.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "lumora/common/diagnostic_log.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

// Shared by writing and reading the date; a change here makes dates already recorded unreadable to
// DaysSinceClear.
constexpr const char* kDateTimeForm = "%Y-%m-%d %H:%M:%S";

// Ends the folder with one slash for the ini file and the question. An empty path stays empty, as
// a lone slash would name the root folder.
std::string FolderText(const fs::path& folder) {
  std::string text = folder.string();
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

// Empties a folder when it exists; the single failures inside are not reported.
void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  try {
    DeleteDirectory(folder);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string ClearDateText(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  // The form gives 19 characters for a four-digit year, so 32 hold it with the closing zero.
  char text[32];
  std::strftime(text, sizeof text, kDateTimeForm, &local);
  return text;
}

// Counts full 24-hour periods, not calendar days: 47 hours give 1. An empty or malformed date
// gives nullopt.
std::optional<int> DaysSinceClear(std::string_view clear_date,
                                  std::chrono::system_clock::time_point now) {
  if (clear_date.empty()) return std::nullopt;
  std::tm local{};
  std::istringstream in{std::string(clear_date)};
  in >> std::get_time(&local, kDateTimeForm);
  if (in.fail()) return std::nullopt;
  in >> std::ws;
  // Blanks after the time are accepted, any other trailing text makes the date invalid.
  if (!in.eof()) return std::nullopt;
  // Lets mktime work out daylight saving for that date; the zero left by the initialiser would
  // claim standard time and shift summer dates by an hour.
  local.tm_isdst = -1;
  const std::time_t then = std::mktime(&local);
  if (then == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto elapsed = now - std::chrono::system_clock::from_time_t(then);
  return static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(elapsed).count() / 24);
}

std::string ClearRefusedText(std::string_view clear_date, int days_elapsed) {
  // Shows the date without the time. With no blank in the text, find gives npos and substr keeps
  // it all.
  const std::string_view date = clear_date.substr(0, clear_date.find(' '));
  return "历史信息于 " + std::string(date) + " 已经清除， " +
         std::to_string(kClearIntervalDays - days_elapsed) + " 天后方可再次清除!  ";
}

// Names the folders with the settings as they are at the time of asking, so the operator sees the
// ones really about to be emptied.
std::string ClearQuestionText(const ServerPaths& paths, const ServerSettings& settings) {
  return std::string(
             "正式考试前的初始化操作， 以清除平时练习产生的历史信息 ( 临时表、临时试题、答案包 ) "
             "，此操作在正式考试前 '必须且只能' 操作一次。") +
         "\r\r" +
         "警告：此操作将清除目录列表内的所有内容， 如有需要保留的数据， 请先 '手动备份' , "
         "同时该操作也将取消'答案汇总目录'和'学生相片目录'的设置,操作完成后,请重新设置 ！" +
         "\r\r" + "清除目录列表如下:" + "\n" + FolderText(settings.pack_to) + "\n" +
         FolderText(paths.abnormal) + "\n" + FolderText(settings.photo) + "\n" +
         FolderText(paths.roster_copies) + "\n" + FolderText(paths.ftp_root) + "\r\r" +
         "确定要清除吗?";
}

// Returns true only when the date was recorded as well. False covers a refusal and a cancelled
// question, where nothing was touched, but also a failed write, where the folders are already
// emptied.
bool ClearHistory(const ServerPaths& paths, SettingsStore& running, DiagnosticLog& diagnostics,
                  Prompts& prompts, std::chrono::system_clock::time_point now) {
  const std::string clear_date =
      IniFile(paths.parameters_ini).ReadString("Official", "ClearDate", "");
  // Without a readable date there is no interval to wait for, and the clearing goes on to the
  // question.
  if (const auto days = DaysSinceClear(clear_date, now); days && *days < kClearIntervalDays) {
    prompts.Message(kCaptionError, ClearRefusedText(clear_date, *days));
    return false;
  }
  if (!prompts.Ask(kCaptionWarning, ClearQuestionText(paths, *running.Get()), true)) {
    return false;
  }

  // A working copy: the photo and pack folders must be emptied under their current paths before
  // the defaults replace them further down.
  ServerSettings settings = *running.Get();
  EmptyFolder(paths.ftp_root);
  std::error_code ec;
  // Made again empty for the next sitting; one that cannot be made fails its first write.
  fs::create_directories(paths.upload_dir, ec);
  EmptyFolder(settings.photo);
  EmptyFolder(settings.pack_to);
  EmptyFolder(paths.roster_copies);
  EmptyFolder(paths.abnormal);
  // The emptied folders may have been removed as well: the ones the sitting writes into come
  // back at once.
  for (const fs::path& folder :
       {paths.answer_summary, paths.photos, paths.roster_copies, paths.abnormal}) {
    // Made again empty for the next sitting; one that cannot be made fails its first write.
    fs::create_directories(folder, ec);
  }

  // The settings of the two folders go back to their defaults.
  settings.pack_to = paths.answer_summary;
  settings.photo = paths.photos;
  settings.clear_date = ClearDateText(now);
  try {
    // A folder that cannot be made fails the writes below, which say so.
    fs::create_directories(paths.parameters_ini.parent_path(), ec);
    IniFile ini(paths.parameters_ini);
    ini.WriteString("Setting", "PackTo", FolderText(settings.pack_to));
    ini.WriteString("Setting", "Photo", FolderText(settings.photo));
    ini.WriteString("Official", "ClearDate", settings.clear_date);
  } catch (const std::exception& e) {
    // The running settings take the new values all the same: the folders are empty now.
    running.Set(std::move(settings));
    diagnostics.Write(kDiagnosticPostExam,
                      std::string("cannot record the history clearing: ") + e.what());
    prompts.Message(kCaptionError, kClearDateNotSaved);
    return false;
  }
  running.Set(std::move(settings));
  prompts.Message(kCaptionInfo, kHistoryCleared);
  return true;
}

}  // namespace lumora::server
