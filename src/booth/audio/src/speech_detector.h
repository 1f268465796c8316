#pragma once
// The analysis behind check_wav_process: frame energies, a noise floor, and a pitch tracker
// (normalised cross-correlation on the signal low-passed to the voice's fundamental range).
// Speech is pitched sound whose pitch moves (intonation) and whose loudness rises and falls
// (syllables); hum, hiss, clicks and steady tones fail one of those.

#include <cstdint>
#include <span>

namespace lumora::audio {

struct SpeechAnalysis {
  int frames = 0;           // 20 ms steps analysed
  int loud_frames = 0;      // above the noise floor by the gate and above the signal floor
  int voiced_frames = 0;    // loud frames with a clear pitch between 70 and 400 Hz
  double loud_db = -120;    // 95th percentile of frame level, dB below full scale
  double floor_db = -120;   // 20th percentile of frame level
  double pitch_spread = 0;  // standard deviation of the voiced pitch, semitones
  double level_spread = 0;  // standard deviation of the loud frames' level, dB
  double flat_share = 0;    // share of neighbouring voiced frames whose pitch stays put
  double voiced_seconds = 0;
};

SpeechAnalysis AnalyseSpeech(std::span<const int16_t> mono, int sample_rate);

// The classifier's decision rules. `min_voiced_seconds` < 0 selects the default.
inline constexpr double kSignalFloorDb = -60.0;
inline constexpr double kMinVoicedSeconds = 0.3;
inline constexpr double kMinPitchSpread = 0.5;  // semitones
inline constexpr double kMinLevelSpread = 1.5;  // dB
inline constexpr double kMaxFlatShare = 0.5;

int ClassifySpeech(const SpeechAnalysis& a, double min_voiced_seconds);

}  // namespace lumora::audio
