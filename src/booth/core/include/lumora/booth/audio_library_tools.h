#pragma once
// AudioTools on the booth's audio library: the answer size check, check_wav_process,
// encode2wov and the MP3 conversion.

#include "lumora/booth/booth_ui.h"

namespace lumora::booth {

class AudioLibraryTools : public AudioTools {
 public:
  bool AnswerSizeOk(const std::filesystem::path& wav, int play_time_s, int sample_rate) override;
  int CheckWavProcess(const std::filesystem::path& wav) override;
  int Encode2Wov(const std::filesystem::path& wav, const std::filesystem::path& wov) override;
  int ConvertWavToMp3(const std::filesystem::path& wav, const std::filesystem::path& mp3) override;
  bool DecodeWov(const std::filesystem::path& wov, const std::filesystem::path& wav) override;
};

}  // namespace lumora::booth
