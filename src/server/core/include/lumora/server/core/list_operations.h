#pragma once
// The proctor's commands on the candidate list: the search, "初始化" of the selected rows or of
// all rows, and the status bar's recount.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/candidate_search.h"

namespace lumora::server {

class ClientResetter;
class Prompts;
class SittingState;
class StatusBar;

// "初始化": the questions of "当前考生" and "全部考生", and the line of the latter's progress
// window.
inline constexpr std::string_view kAskInitSelected = "确定初始选中的考生信息?";
inline constexpr std::string_view kAskInitAll = "确定初始所有考生信息?";
inline constexpr std::string_view kProgressInit = "正在初始化考生信息...";
// "换机续考": the question before the selected candidates continue on other stations.
inline constexpr std::string_view kAskContinueElsewhere =
    "确定让选中的考生换机续考?\r\n考生信息将被初始化, 已存答案保留, "
    "考生在另一台机器上重新登陆后继续考试。";

// What the list commands read and change; each must outlive them.
struct ListOperationsParts {
  CandidateList& candidates;
  StatusBar& status;
  SittingState& state;
  // The pauses between client resets.
  std::function<void(std::chrono::milliseconds)> wait;
};

class ListOperations {
 public:
  // Pause after each client reset, so that the clients are not all reset at one instant.
  static constexpr std::chrono::milliseconds kResetPause{100};

  explicit ListOperations(ListOperationsParts parts);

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
  // "换机续考": for candidates whose station failed, asks, then empties each row for a login
  // at another station as "当前考生" does (the old station is sent the reset as well, in case it
  // still listens), keeping the saved answers, and marks the row continued.
  void ContinueOnAnotherStation(const std::vector<std::string>& exam_numbers,
                                ClientResetter& resetter, Prompts& prompts);
  // What "换机续考" does after its question; safe on another thread. Returns the message that
  // lists the clients whose reset failed, empty when none did.
  std::string ContinueRowsElsewhere(const std::vector<std::string>& exam_numbers,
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

 private:
  // The rows of `exam_numbers` changed by `change` (which gives the row as it was); the
  // station of each row that took part is told to reset. The failures' lines, as above.
  std::string ResetRows(
      const std::vector<std::string>& exam_numbers, ClientResetter& resetter,
      const std::function<std::optional<InitialisedRow>(std::string_view)>& change);

  ListOperationsParts parts_;
  CandidateSearch search_;
};

}  // namespace lumora::server
