#pragma once
// The eight status-bar panels of the main window, as texts.

#include <array>
#include <mutex>
#include <string>

#include "lumora/server/core/candidate_list.h"

namespace lumora::server {

inline constexpr int kStatusPanels = 8;
inline constexpr int kStatusPanelWidth = 100;

class StatusBar {
 public:
  std::array<std::string, kStatusPanels> Texts() const;
  std::string Text(int panel) const;
  // Panel 0: "导入考生 %3d 人".
  void SetImported(int count);
  // Panel 0 after an answer collection: "收集完毕 %d 人".
  void SetCollected(int count);
  // Panels 1-7 from counts; a count of 0 leaves its panel empty.
  void SetCounts(const StatusCounts& counts);
  void ClearCounts();  // panels 1 to 7
  // The status poll's recount: when the list's ViewChanges is above 0, counts its rows into
  // panels 1 to 7. False when nothing changed since the last count.
  bool Recount(CandidateList& candidates);
  void ClearAll();

  // The panel a double-click at x selects: below 100 none; 100-699 x / 100; 700 and 701 none;
  // 702 and above panel 7.
  static int PanelAt(int x);

 private:
  mutable std::mutex mutex_;  // guards texts_ (the poll and the proctor's thread both write)
  std::array<std::string, kStatusPanels> texts_;
};

}  // namespace lumora::server
