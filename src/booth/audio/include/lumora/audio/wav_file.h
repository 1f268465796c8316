#pragma once
// The booth's WAV files: a 44-byte canonical header (RIFF, "fmt " of 16 bytes, PCM, "data")
// followed by the raw little-endian samples. The recorder writes them; the checks and the
// converters read them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/common/result.h"

namespace lumora::audio {

inline constexpr int kWavHeaderBytes = 44;

struct WavFormat {
  int channels = 1;
  int sample_rate = 16000;
  int bits = 16;

  int BlockAlign() const { return channels * (bits / 8); }
  int ByteRate() const { return sample_rate * BlockAlign(); }
};

// The 44 header bytes for `format` with `data_bytes` of samples (offset 4 holds 36 + it,
// offset 40 holds it).
std::vector<uint8_t> MakeWavHeader(const WavFormat& format, uint32_t data_bytes);

// A WAV file read whole: format, samples as 16-bit values (mono, or interleaved when stereo).
struct WavData {
  WavFormat format;
  std::vector<int16_t> samples;
};

// The audio library's failures (lumora/common/result.h has the convention).
enum class AudioErrc {
  kOpenFailed,   // missing or unreadable file
  kNotWav,       // no RIFF/WAVE header, no "fmt " or "data" chunk, chunk sizes that do not parse
  kUnsupported,  // not PCM, not 16 bits, more than two channels or a sample rate of 0
};

// Short English text for a code, e.g. "unsupported sample format".
std::string_view AudioErrcText(AudioErrc code);
inline std::string_view ErrcText(AudioErrc code) { return AudioErrcText(code); }

// The samples, or the code with the file and the cause.
using WavReadResult = Result<WavData, AudioErrc>;

// Reads a 16-bit PCM WAV file, walking its chunks (so headers longer than 44 bytes are read
// too). A "data" chunk whose size runs past the end of the file, as in a recording cut off
// before its header was brought up to date, is read up to the end of the file.
WavReadResult ReadWav16(const std::filesystem::path& path);

// Writes a whole 16-bit WAV file (tests, tools and conversions use it). False on failure.
bool WriteWav16(const std::filesystem::path& path, const WavFormat& format,
                std::span<const int16_t> samples);

}  // namespace lumora::audio
