#include "lumora/booth/audio_library_tools.h"

#include "lumora/audio/check_audio.h"
#include "lumora/audio/conversion.h"
#include "lumora/audio/recording_checks.h"
#include "lumora/audio/wov_file.h"

namespace lumora::booth {

bool AudioLibraryTools::AnswerSizeOk(const std::filesystem::path& wav, int play_time_s,
                                     int sample_rate) {
  audio::AnswerRecording record;
  record.file_type = 0;
  record.file_path = wav.filename().string();
  record.play_time = play_time_s;
  record.disk_path = wav;
  return audio::CheckAnswerSizes({record}, sample_rate);
}

int AudioLibraryTools::CheckWavProcess(const std::filesystem::path& wav) {
  std::int32_t voiced = 0, peak = 0, duration = 0;
  return audio::check_wav_process(wav.c_str(), &voiced, &peak, &duration, -1.0);
}

int AudioLibraryTools::Encode2Wov(const std::filesystem::path& wav,
                                  const std::filesystem::path& wov) {
  return audio::encode2wov(wav.c_str(), wov.c_str());
}

int AudioLibraryTools::ConvertWavToMp3(const std::filesystem::path& wav,
                                       const std::filesystem::path& mp3) {
  return audio::ConvertWavToMp3(wav, mp3);
}

bool AudioLibraryTools::DecodeWov(const std::filesystem::path& wov,
                                  const std::filesystem::path& wav) {
  const audio::WavReadResult decoded = audio::ReadWov(wov);
  return decoded.ok() && audio::WriteWav16(wav, decoded->format, decoded->samples);
}

}  // namespace lumora::booth
