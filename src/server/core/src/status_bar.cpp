#include "lumora/server/core/status_bar.h"

#include <cstdio>

namespace lumora::server {
namespace {

constexpr int kLastSearchablePanel = 7;
constexpr int kDeadZoneStart = 700;  // 700 and 701 lie on the border of panel 7
constexpr int kDeadZoneEnd = 701;

}  // namespace

std::array<std::string, kStatusPanels> StatusBar::Texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

std::string StatusBar::Text(int panel) const {
  if (panel < 0 || panel >= kStatusPanels) return {};
  std::lock_guard lock(mutex_);
  return texts_[static_cast<std::size_t>(panel)];
}

void StatusBar::SetCollected(int count) {
  std::string text = "收集完毕 " + std::to_string(count) + " 人";
  std::lock_guard lock(mutex_);
  texts_[0] = std::move(text);
}

void StatusBar::SetImported(int count) {
  char text[64];
  std::snprintf(text, sizeof text, "导入考生 %3d 人", count);
  std::lock_guard lock(mutex_);
  texts_[0] = text;
}

void StatusBar::SetCounts(const StatusCounts& counts) {
  std::lock_guard lock(mutex_);
  for (std::size_t s = 0; s < counts.size(); ++s) {
    std::string& panel = texts_[s + 1];
    panel.clear();
    if (counts[s] != 0) {
      panel = std::string(kStatusTexts[s]) + " " + std::to_string(counts[s]) + " 人";
    }
  }
}

void StatusBar::ClearCounts() {
  std::lock_guard lock(mutex_);
  for (int i = 1; i < kStatusPanels; ++i) texts_[static_cast<std::size_t>(i)].clear();
}

void StatusBar::ClearAll() {
  std::lock_guard lock(mutex_);
  for (auto& text : texts_) text.clear();
}

int StatusBar::PanelAt(int x) {
  if (x < kStatusPanelWidth) return -1;
  if (x < kDeadZoneStart) return x / kStatusPanelWidth;
  if (x <= kDeadZoneEnd) return -1;
  return kLastSearchablePanel;
}

bool StatusBar::Recount(CandidateList& candidates) {
  const auto counts = candidates.RecountIfChanged();
  if (!counts) return false;
  SetCounts(*counts);
  return true;
}

}  // namespace lumora::server
