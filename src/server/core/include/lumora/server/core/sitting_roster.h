#pragma once
// The roster of the sitting: "导入考生", the candidate list filled from it, its copy below
// "考生信息表目录", and its reopening when a sitting is resumed. The proctor's thread only.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lumora/common/result.h"
#include "lumora/server/core/core_error.h"

namespace lumora {
class DataPacket;
class DiagnosticLog;
}  // namespace lumora

namespace lumora::server {

class CandidateList;
class Prompts;
class SettingsStore;
class SittingState;
class StatusBar;
struct ServerPaths;

// The message of a roster that cannot be loaded (the import, the reload of its copy).
inline constexpr std::string_view kRosterLoadError = "Can not load this xml file.";
// The message when the roster copy cannot be saved (the addresses of Start are then kept in
// memory only); the system's cause goes to the diagnostic log.
inline constexpr std::string_view kRosterCopyNotSaved = "考生信息表不能保存！";

// What the roster reads and fills; each must outlive it.
struct SittingRosterParts {
  const ServerPaths& paths;
  const SettingsStore& settings;
  CandidateList& candidates;
  StatusBar& status;
  SittingState& state;
  DiagnosticLog& diagnostics;
};

class SittingRoster {
 public:
  explicit SittingRoster(SittingRosterParts parts);
  ~SittingRoster();
  SittingRoster(const SittingRoster&) = delete;
  SittingRoster& operator=(const SittingRoster&) = delete;

  // "导入考生" with the chosen file. Returns false when the roster could not be loaded (the
  // error box has been shown, the cause is in the diagnostic log).
  bool Import(const std::filesystem::path& chosen, Prompts& prompts);
  // Opens the roster copy again with the sitting filter it had and fills the list from it
  // (resuming a sitting after a crash). kRosterUnreadable when the copy cannot be read.
  Status<CoreErrc> Restore(const std::filesystem::path& copy, const std::string& filter);
  // FillCandidateList: the list from the (filtered) roster table.
  void FillCandidateList();
  // The roster copy path ("考生信息表目录/" + the imported name), empty before an import.
  const std::filesystem::path& CopyPath() const { return copy_path_; }
  // The imported roster table (filtered to the sitting); nullptr before an import.
  DataPacket* Table() { return table_.get(); }

 private:
  // Shows the roster of `table` in the list and counts it as imported.
  void Show(std::unique_ptr<DataPacket> table);

  SittingRosterParts parts_;
  std::unique_ptr<DataPacket> table_;
  std::filesystem::path copy_path_;
};

}  // namespace lumora::server
