#pragma once
// check_wav_process: decides from a WAV file whether it holds usable speech. The call
// contract is fixed (the packer calls it with three integer pointers and -1.0); the codes:
//
//   0x7000  speech: voiced, pitched sound with the rise and fall of syllables
//   0x7001  no signal: silence or near-silence (nothing above the floor of a quiet microphone)
//   0x7007  signal but no voice: hum, hiss, clicks, steady or music-like tones
//   0x70E0  the file cannot be opened or read
//   0x70E1  not a WAV file (no RIFF/WAVE, "fmt " or "data" chunk)
//   0x70E2  a WAV format this check does not read (not 16-bit PCM, more than 2 channels, rate 0)
//
// A file whose data chunk holds no samples is 0x7001. Only 0x7001 and 0x7007 mean "no usable
// sound" to the packer; the 0x70Ex codes are logged with the others (WaveStr) so the proctor
// sees them. The outputs, when the pointers are not null: voiced_permille = voiced speech
// frames per thousand analysed frames, peak_level = largest 0-100 level of the file,
// duration_ms = length of the audio. `threshold` below 0 selects the built-in rule; 0 or more
// replaces the voiced time in seconds (default 0.3) a file needs to count as speech.

#include <cstdint>

namespace lumora::audio {

inline constexpr int kWavSpeech = 0x7000;
inline constexpr int kWavNoSignal = 0x7001;
inline constexpr int kWavNoVoice = 0x7007;
inline constexpr int kWavOpenFailed = 0x70E0;
inline constexpr int kWavNotWav = 0x70E1;
inline constexpr int kWavUnsupported = 0x70E2;

// C linkage, as the packer's contract has it.
extern "C" int check_wav_process(const char* path, int32_t* voiced_permille, int32_t* peak_level,
                                 int32_t* duration_ms, double threshold);

}  // namespace lumora::audio
