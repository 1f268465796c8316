#include "lumora/audio/wav_file.h"

namespace lumora::audio {

std::string_view AudioErrcText(AudioErrc code) {
  switch (code) {
    case AudioErrc::kOpenFailed:
      return "cannot open";
    case AudioErrc::kNotWav:
      return "not a readable recording";
    case AudioErrc::kUnsupported:
      return "unsupported sample format";
  }
  return "unknown audio error";
}

}  // namespace lumora::audio
