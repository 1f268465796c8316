#pragma once
// Conversions of a recorded WAV answer: to ".wov" (Ogg Opus speech) at packing time and to
// MP3 when the server collects recordings over its command channel.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace lumora::audio {

// Opus settings of ".wov": mono speech at a bit rate that keeps it intelligible.
inline constexpr int kWovBitrate = 24000;

// Converts `wav` (16-bit PCM, mono or stereo, any rate) to `wov`: Ogg Opus, one channel, VOIP
// application. Returns 1 when the target was written; 0 otherwise (and no target is left).
extern "C" int encode2wov(const char* wav, const char* wov);

// True when encode2wov returned 1 and `wov` exists (the packer's per-file step).
bool ConvertWavToWov(const std::filesystem::path& wav, const std::filesystem::path& wov);

inline constexpr int kMp3Done = 100;
inline constexpr int kMp3Stalled = -2;
inline constexpr int kMp3Failed = -1;
// The caller's watch ticks every 10 ms; no progress for more than 500 ticks is a stall.
inline constexpr int kMp3TickMs = 10;
inline constexpr int kMp3StallTicks = 500;

// Counts ticks without progress, as the conversion's progress window does.
class StallWatch {
 public:
  // The encoder reported progress (any amount).
  void OnProgress() { ++progress_; }
  // One tick; true once the idle count exceeds kMp3StallTicks.
  bool OnTick();

 private:
  uint64_t progress_ = 0;
  uint64_t best_ = 0;
  int idle_ticks_ = 0;
};

// Percent done (0-100), called on the caller's thread on every tick while converting.
using ProgressFunction = std::function<void(int percent)>;

// Encodes `wav` to `mp3` with libmp3lame: mono, constant bit rate chosen by LAME from the
// input, CRC, copyright and original flags on. The encoder runs on its own thread; the calling
// thread ticks every 10 ms. 100 when done, -2 when the encoder made no progress for more than
// 500 ticks, -1 on any error (unreadable input, encoder or write failure). A failed or
// stalled conversion leaves no target file.
int ConvertWavToMp3(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                    const ProgressFunction& progress = {});

}  // namespace lumora::audio
