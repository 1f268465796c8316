#include "lumora/audio/wave_form.h"

#include <algorithm>
#include <cmath>

namespace lumora::audio {
namespace {

// Rounds halves to even (the default FP mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

constexpr int kDashOn = 3;
constexpr int kDashPeriod = 7;  // 3 pixels drawn, 4 left out

}  // namespace

TWaveForm::TWaveForm(int height, int width)
    : height_(std::max(height, 1)),
      width_(std::max(width, 1)),
      history_(static_cast<size_t>(width_), 0),
      pixels_(static_cast<size_t>(width_) * height_, kBlack) {}

void TWaveForm::AddLevel(int level, bool reset) {
  ++level_count_;
  if (static_cast<double>(level) / 100 * height_ > 0.9 * height_) ++clip_count_;
  if (reset) {
    Fill(kBlack);
    std::fill(history_.begin(), history_.end(), 0);
    level_count_ = 0;
    clip_count_ = 0;
    return;
  }
  std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
  history_[0] = level;
  Redraw();
}

int TWaveForm::ClipPercent() const {
  return level_count_ == 0 ? 0 : clip_count_ * 100 / level_count_;
}

void TWaveForm::ResetCounters(int value) {
  if (value != 0) return;
  level_count_ = 0;
  clip_count_ = 0;
}

void TWaveForm::Redraw() {
  const int mid = RoundEven(height_ * 0.5);
  const int band = RoundEven(mid * 0.6);
  Fill(kBlack);
  DashedLine(mid - band, kRed);
  DashedLine(mid + band, kRed);
  DashedLine(mid, kWhite);
  for (int x = 0; x < width_; ++x) {
    const int level = history_[static_cast<size_t>(x)];
    if (level == 0) continue;
    const int bar = RoundEven(static_cast<double>(level) / 100 * mid);
    if (bar > 0.4 * height_) {
      VerticalRun(x, mid, mid - band, kGreen);
      VerticalRun(x, mid, mid + band, kGreen);
      VerticalRun(x, mid - band, mid - bar, kRed);
      VerticalRun(x, mid + band, mid + bar, kRed);
    } else {
      VerticalRun(x, mid, mid - bar, kGreen);
      VerticalRun(x, mid, mid + bar, kGreen);
    }
  }
}

void TWaveForm::Fill(uint32_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

void TWaveForm::DashedLine(int y, uint32_t colour) {
  if (y < 0 || y >= height_) return;
  for (int x = 0; x < width_; ++x) {
    if (x % kDashPeriod < kDashOn) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
  }
}

// A line from `from_y` towards `to_y`, the end point itself left out (a pen's line-to).
void TWaveForm::VerticalRun(int x, int from_y, int to_y, uint32_t colour) {
  const int step = to_y >= from_y ? 1 : -1;
  for (int y = from_y; y != to_y; y += step) {
    if (y >= 0 && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
  }
}

}  // namespace lumora::audio
