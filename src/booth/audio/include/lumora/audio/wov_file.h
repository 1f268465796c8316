#pragma once
// Reading ".wov" files (Ogg Opus, as encode2wov writes them) back into samples, for the
// tools that judge recordings after packing.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "lumora/audio/wav_file.h"

namespace lumora::audio {

// Decodes a ".wov" file to 16-bit mono at the rate the recording had before encoding (stored
// in its header; 48000 Hz when it is not given). Errors: kOpenFailed for a missing file,
// kNotWav for anything that is not Ogg Opus or does not decode.
WavReadResult ReadWov(const std::filesystem::path& path);

// Band-limited resampling of mono 16-bit audio (windowed sinc), for rates between 8 and 48 kHz.
std::vector<int16_t> Resample(std::span<const int16_t> samples, int from_rate, int to_rate);

}  // namespace lumora::audio
