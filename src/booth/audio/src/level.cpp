#include "lumora/audio/level.h"

#include <algorithm>
#include <cstdlib>

namespace lumora::audio {

int BufferLevel(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
  const int peak = std::max(std::abs(int{*lo}), std::abs(int{*hi}));
  return peak * 100 / 32767;
}

int BufferLevelBytes(std::span<const uint8_t> bytes) {
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto s = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
    peak = std::max(peak, std::abs(int{s}));
  }
  return peak * 100 / 32767;
}

}  // namespace lumora::audio
