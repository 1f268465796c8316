#pragma once
// The proctor console's core: everything the main window holds and does for a sitting,
// without any window. The Qt main window and the headless console both drive it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/common/diagnostic_log.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/candidate_search.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"

namespace lumora {
class DataPacket;
}

namespace lumora::server {

class ClientResetter;
class KeyStore;
class Prompts;

struct ServerCoreOptions {
  std::filesystem::path program_folder;
  // The program's own four-part version, shown in the caption when [version] version is empty.
  std::string own_version;
  // NowText of a kind; empty uses the clock.
  CandidateList::TimeText time_text;
  // The pauses between client resets; empty really waits.
  std::function<void(std::chrono::milliseconds)> wait;
};

// The message of a roster that cannot be loaded (the import, the reload of its copy).
inline constexpr std::string_view kRosterLoadError = "Can not load this xml file.";
// The message when the roster copy cannot be saved (the addresses of Start are then kept in
// memory only); the system's cause goes to the diagnostic log.
inline constexpr std::string_view kRosterCopyNotSaved = "考生信息表不能保存！";
// "初始化": the questions of "当前考生" and "全部考生", and the line of the latter's progress
// window.
inline constexpr std::string_view kAskInitSelected = "确定初始选中的考生信息?";
inline constexpr std::string_view kAskInitAll = "确定初始所有考生信息?";
inline constexpr std::string_view kProgressInit = "正在初始化考生信息...";

class ServerCore {
 public:
  // Pause after each client reset, so that the clients are not all reset at one instant.
  static constexpr std::chrono::milliseconds kResetPause{100};

  // Start-up steps of the core: paths, "Recordfail.xml", flags and counters, the settings, the
  // working folders, the logs.
  explicit ServerCore(ServerCoreOptions options);
  ~ServerCore();
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  const ServerPaths& Paths() const { return paths_; }
  // A snapshot of the running settings; valid as long as it is held.
  std::shared_ptr<const ServerSettings> Settings() const { return settings_.Get(); }
  // Replaces the running settings (the proctor's thread only).
  void SetSettings(ServerSettings settings) { settings_.Set(std::move(settings)); }
  // The running settings themselves, for the parts that read or replace them on their own.
  SettingsStore& RunningSettings() { return settings_; }
  ServerLogs& Logs() { return logs_; }
  // Where every subsystem records the causes it does not show (ServerPaths::diagnostic_log).
  DiagnosticLog& Diagnostics() { return diagnostics_; }
  CandidateList& Candidates() { return candidates_; }
  const CandidateList& Candidates() const { return candidates_; }
  SittingState& State() { return state_; }
  StatusBar& Status() { return status_bar_; }
  LoadedTestStore& Tests() { return tests_; }
  // NowText of a kind from the core's clock.
  std::string TimeText(std::string_view kind) const;
  // The core's clock itself, for the parts that stamp their own lines.
  const CandidateList::TimeText& Clock() const { return options_.time_text; }

  // ---- Settings dialog ------------------------------------------------------------------
  // OK of "系统设置": applies the fields and writes the six keys back.
  void ApplySettingsDialog(const SettingsDialogFields& fields);
  void SaveColumnWidths(const ColumnWidths& widths);
  // Writes the three logs to their files (the end of a sitting).
  void SaveLogs();

  // ---- Roster ---------------------------------------------------------------------------
  // "导入考生" with the chosen file. Returns false when the roster could not be loaded (the
  // error box has been shown).
  bool ImportRoster(const std::filesystem::path& chosen, Prompts& prompts);
  // FillCandidateList: the list from the (filtered) roster table.
  void FillCandidateList();
  // The roster copy path ("考生信息表目录/" + the imported name), empty before an import.
  std::filesystem::path RosterCopyPath() const;
  // The imported roster table (filtered to the sitting); nullptr before an import. The
  // proctor's thread only.
  DataPacket* RosterTable();

  // ---- Tests ----------------------------------------------------------------------------
  // "装入试题". `dialog` runs the load dialog and returns the selected files in the order the
  // file list shows them (nothing for Cancel). Returns true when the tests were loaded.
  using LoadDialog = std::function<std::optional<std::vector<std::filesystem::path>>()>;
  bool LoadTests(const LoadDialog& dialog, const KeyStore& keys, Prompts& prompts);
  // The default key store: "Data/Keys" below the server home, then beside each package.
  std::unique_ptr<KeyStore> DefaultKeyStore() const;
  // The packages of the last successful load, as chosen (absolute), in the set's order.
  const std::vector<std::filesystem::path>& LoadedTestFiles() const { return test_files_; }

  // ---- Resuming a sitting after a crash -------------------------------------------------
  // Loads the tests again without asking: each package from its original place, or, when
  // that is gone or has no key any more, from its copy in the "Ftp" folder; each is verified
  // with its key as a load does. False with `error` naming the package when one fails; the
  // loaded set is then empty.
  bool RestoreTests(const std::vector<std::filesystem::path>& files, const KeyStore& keys,
                    std::string& error);
  // Opens the roster copy again with the sitting filter it had and fills the list from it.
  // False with `error` when the copy cannot be read.
  bool RestoreRoster(const std::filesystem::path& copy, const std::string& filter,
                     std::string& error);

  // ---- List operations ------------------------------------------------------------------
  // "查找考号、或状态": asks for the entry (prefilled with the last search text) and searches.
  std::optional<SearchOutcome> SearchCommand(Prompts& prompts);
  std::optional<SearchOutcome> Search(std::string_view entry, Prompts& prompts);
  // Double-click on the status bar at x.
  std::optional<SearchOutcome> StatusBarSearch(int x, Prompts& prompts);
  // "当前考生": initialises the rows of the given exam numbers (the selection).
  void InitSelectRows(const std::vector<std::string>& exam_numbers, ClientResetter& resetter,
                      Prompts& prompts);
  // What "当前考生" does after its question, for a caller that asked it: safe on another thread
  // (the window runs it on the client control's worker). Returns the message that lists the
  // clients whose reset failed, empty when none did.
  std::string ResetSelectedRows(const std::vector<std::string>& exam_numbers,
                                ClientResetter& resetter);
  // "全部考生". `progress` (may be empty) hears (done, total) after each row.
  void InitAllRows(ClientResetter& resetter, Prompts& prompts,
                   const std::function<void(std::size_t, std::size_t)>& progress = {});
  // What "全部考生" does after its question, for a caller that asked it: safe on another thread
  // (the window runs it on the client control's worker, so it never waits on a client).
  void ResetAllRows(ClientResetter& resetter,
                    const std::function<void(std::size_t, std::size_t)>& progress = {});
  // The status poll's recount: when ViewChanges is above 0, writes panels 1 to 7.
  bool RecountStatusBar();

  // Whether "允许登录" may be enabled (tests loaded and roster imported).
  bool LoginMayBeAllowed() const;

 private:
  void Wait(std::chrono::milliseconds time) const;

  ServerCoreOptions options_;
  ServerPaths paths_;
  DiagnosticLog diagnostics_;
  SettingsStore settings_;
  ServerLogs logs_;
  SittingState state_;
  CandidateList candidates_;
  StatusBar status_bar_;
  CandidateSearch search_;
  LoadedTestStore tests_;

  // The roster of the sitting; the proctor's thread only.
  std::unique_ptr<DataPacket> roster_;
  std::filesystem::path roster_copy_path_;
  // The packages of the last load; the proctor's thread only.
  std::vector<std::filesystem::path> test_files_;
};

}  // namespace lumora::server
