// WebRTC's voice activity detector as a file classifier, the peer of check_wav_process in
// bench/booth_audio.sh: 10 ms frames at 16 kHz; a file whose voiced frames add up to the
// classifier's minimum voiced time counts as speech. Prints "<file> speech|other <seconds>".
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdio>
#include <memory>

#include "lumora/audio/wav_file.h"

int main(int argc, char** argv) {
  constexpr double kMinVoicedSeconds = 0.3;
  for (int i = 1; i < argc; ++i) {
    const auto wav = lumora::audio::ReadWav16(argv[i]);
    if (!wav || wav->format.channels != 1 || wav->format.sample_rate != 16000) {
      std::printf("%s unreadable 0\n", argv[i]);
      continue;
    }
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    apm->voice_detection()->Enable(true);
    apm->voice_detection()->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood);
    webrtc::AudioFrame frame;
    frame.sample_rate_hz_ = 16000;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = 160;
    const auto& s = wav->samples;
    int voiced = 0;
    for (size_t at = 0; at + 160 <= s.size(); at += 160) {
      std::copy(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + 160),
                frame.data_);
      if (apm->ProcessStream(&frame) != 0) break;
      if (apm->voice_detection()->stream_has_voice()) ++voiced;
    }
    const double seconds = voiced * 0.01;
    std::printf("%s %s %.2f\n", argv[i], seconds >= kMinVoicedSeconds ? "speech" : "other",
                seconds);
  }
  return 0;
}
