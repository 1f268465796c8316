#pragma once
// lumora-pkg check-audio: judges the recordings of WAV files, ".wov" files and answer packages
// with the booth's own checks (level, check_wav_process, CheckVoice).

#include <string>
#include <vector>

namespace lumora::pkg {

int CheckAudioCommand(const std::vector<std::string>& args);

}  // namespace lumora::pkg
