#include "lumora/server/sitting/toolbar_state.h"

#include <algorithm>

namespace lumora::server {

namespace {
std::size_t Index(ToolbarButton button) { return static_cast<std::size_t>(button); }
}  // namespace

ToolbarState::ToolbarState(bool next_visible) : next_visible_(next_visible) {
  enabled_[Index(ToolbarButton::kLoadTests)] = true;
  enabled_[Index(ToolbarButton::kImportRoster)] = true;
  for (ToolbarButton button : kAlwaysAvailable) enabled_[Index(button)] = true;
}

bool ToolbarState::Enabled(ToolbarButton button) const {
  std::lock_guard lock(mutex_);
  return enabled_[Index(button)];
}

void ToolbarState::SetEnabled(ToolbarButton button, bool enabled) { SetEnabled({button}, enabled); }

void ToolbarState::SetEnabled(std::initializer_list<ToolbarButton> buttons, bool enabled) {
  {
    std::lock_guard lock(mutex_);
    for (ToolbarButton button : buttons) enabled_[Index(button)] = enabled;
  }
  Changed();
}

bool ToolbarState::NextVisible() const {
  std::lock_guard lock(mutex_);
  return next_visible_;
}

void ToolbarState::SetNextVisible(bool visible) {
  {
    std::lock_guard lock(mutex_);
    next_visible_ = visible;
  }
  Changed();
}

bool ToolbarState::PauseEnabled() const {
  std::lock_guard lock(mutex_);
  return pause_enabled_;
}

void ToolbarState::SetPauseEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    pause_enabled_ = enabled;
  }
  Changed();
}

std::string_view ToolbarState::PauseCaption() const {
  std::lock_guard lock(mutex_);
  return paused_ ? kContinueCaption : kPauseCaption;
}

void ToolbarState::SetPausing(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  Changed();
}

SittingPhase ToolbarState::Phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

void ToolbarState::SetPhase(SittingPhase phase) {
  {
    std::lock_guard lock(mutex_);
    phase_ = phase;
  }
  Changed();
}

int ToolbarState::Subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void ToolbarState::Unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void ToolbarState::Changed() {
  std::vector<std::pair<int, Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& entry : listeners) entry.second();
}

}  // namespace lumora::server
