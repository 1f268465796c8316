#pragma once
// TWaveForm: the scrolling bar graph of recording levels. One history entry per pixel column,
// newest in column 0; dashed guide lines and green/red bars drawn into a 24-bit RGB picture.
// Qt-free: the picture is a plain pixel buffer; lumora/audio/wave_form_image.h turns it into
// a QImage for the windows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::audio {

class TWaveForm {
 public:
  static constexpr uint32_t kBlack = 0x000000;
  static constexpr uint32_t kGreen = 0x008000;
  static constexpr uint32_t kRed = 0xFF0000;
  static constexpr uint32_t kWhite = 0xFFFFFF;

  // A black picture and a history of `width` zero levels.
  TWaveForm(int height, int width);

  // Adds `level` (0 to 100) and redraws; with `reset` set, clears picture, history and counts.
  void AddLevel(int level, bool reset = false);
  // Levels above 90 as a percentage of all levels added (integer division), 0 when none.
  int ClipPercent() const;
  // Zeroes both counts when `value` is 0; other values leave them alone.
  void ResetCounters(int value);

  int Height() const { return height_; }
  int Width() const { return width_; }
  // 0xRRGGBB of one pixel.
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  int LevelCount() const { return level_count_; }
  int ClipCount() const { return clip_count_; }

 private:
  void Redraw();
  void Fill(uint32_t colour);
  void DashedLine(int y, uint32_t colour);
  void VerticalRun(int x, int from_y, int to_y, uint32_t colour);

  int height_;
  int width_;
  std::vector<int> history_;
  std::vector<uint32_t> pixels_;
  int level_count_ = 0;
  int clip_count_ = 0;
};

}  // namespace lumora::audio
