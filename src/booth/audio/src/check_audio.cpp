// check_wav_process: the packer's sound check, with the call contract of the closed library
// it stands in for.
#include "lumora/audio/check_audio.h"

#include "lumora/audio/level.h"
#include "lumora/audio/wav_file.h"
#include "speech_detector.h"

namespace lumora::audio {
namespace {

void Put(int32_t* out, int64_t value) {
  if (out != nullptr) *out = static_cast<int32_t>(value);
}

int ErrorCode(AudioErrc e) {
  switch (e) {
    case AudioErrc::kOpenFailed:
      return kWavOpenFailed;
    case AudioErrc::kNotWav:
      return kWavNotWav;
    case AudioErrc::kUnsupported:
      return kWavUnsupported;
  }
  return kWavNotWav;
}

}  // namespace

extern "C" int check_wav_process(const char* path, int32_t* voiced_permille, int32_t* peak_level,
                                 int32_t* duration_ms, double threshold) {
  if (path == nullptr) return kWavOpenFailed;
  const WavReadResult read = ReadWav16(path);
  if (!read) return ErrorCode(read.code());
  const WavData& wav = *read;

  std::vector<int16_t> mono;
  std::span<const int16_t> samples = wav.samples;
  if (wav.format.channels == 2) {
    mono.resize(wav.samples.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) {
      mono[i] = static_cast<int16_t>((wav.samples[2 * i] + wav.samples[2 * i + 1]) / 2);
    }
    samples = mono;
  }
  Put(duration_ms, static_cast<int64_t>(samples.size()) * 1000 / wav.format.sample_rate);
  Put(peak_level, BufferLevel(samples));
  const SpeechAnalysis a = AnalyseSpeech(samples, wav.format.sample_rate);
  Put(voiced_permille, a.frames == 0 ? 0 : int64_t{a.voiced_frames} * 1000 / a.frames);
  return ClassifySpeech(a, threshold);
}

}  // namespace lumora::audio
