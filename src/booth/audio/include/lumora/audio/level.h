#pragma once
// The level of one capture buffer: the greater absolute value of its largest and smallest
// 16-bit sample, times 100 / 32767 in integer arithmetic (so -32768 gives 100), 0 to 100.

#include <cstdint>
#include <span>

namespace lumora::audio {

int BufferLevel(std::span<const int16_t> samples);

// The same over little-endian sample bytes as they come from the capture (an odd last byte
// is ignored).
int BufferLevelBytes(std::span<const uint8_t> bytes);

}  // namespace lumora::audio
