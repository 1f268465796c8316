#pragma once
// The booth's diagnostic log: one growing file debug.txt in the log folder, one line per
// call, written in the local code page (GBK) and ended with CR LF; no time stamp or level is
// added. The folder is "c:\ZUKLog\" through the drive map; when it cannot be created it
// moves once to the work disk's "\ZUKLog\" and stays there for the rest of the run.
//
// DebugLog lines are written only while the server's Debug flag is on (SetDebugFlag), Notice
// lines always; trimming and folder handling do not depend on it. Used from the booth's
// user-interface thread only: each call opens and closes the file, nothing is locked.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumora {

class DriveMap;

// Shows a message (text, caption) to the candidate; the booth passes its message box.
using NoticeFunction = std::function<void(std::string_view text, std::string_view caption)>;

inline constexpr std::string_view kDebugLogFolder = "c:\\ZUKLog\\";
inline constexpr std::string_view kDebugLogFileName = "debug.txt";
inline constexpr int64_t kDebugLogMaxBytes = 400000;

// True when the Debug setting text is "true" in any letter case.
bool DebugFlagOn(std::string_view flag_text);

class ClientDebugLog {
 public:
  // `drives` must outlive the log. `notice` may be empty (then nothing is shown).
  ClientDebugLog(const DriveMap& drives, NoticeFunction notice);

  // The work disk (such as "d:") the folder moves to when "c:\ZUKLog\" cannot be created.
  void SetWorkDisk(std::string_view drive);
  // The server's Debug setting text; only "true" (any case) turns writing on.
  void SetDebugFlag(std::string_view flag_text);
  bool Enabled() const { return enabled_; }

  // Appends `text` + CR LF to debug.txt when enabled. When no log folder can be created the
  // candidate sees "建立日志目录失败：" + folder + LF CR + "请赋予系统用户足够的权限!" and the
  // line is lost. Throws (std::system_error, or CodecError for a text GBK cannot hold) when
  // the file cannot be opened or written.
  void DebugLog(std::string_view text);
  // The same line whatever the Debug flag says: for what a technician must find afterwards
  // even on a day the server's Debug setting is off (answers kept aside at start-up, control
  // records refused).
  void Notice(std::string_view text);

  // Deletes debug.txt when it is larger than kDebugLogMaxBytes (a failure is ignored). Called
  // at the start of every login attempt.
  void TrimDebugLog();

  // The current log folder, Windows form, ending in "\".
  const std::string& LogFolder() const { return folder_; }

 private:
  bool PrepareFolder();
  void Append(std::string_view text);

  const DriveMap& drives_;
  NoticeFunction notice_;
  std::string folder_{kDebugLogFolder};
  std::string work_disk_;
  bool enabled_ = false;
};

}  // namespace lumora
