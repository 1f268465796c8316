// encode2wov: a recorded answer as ".wov", i.e. Ogg Opus speech, one channel.
#include <opus/opusenc.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <vector>

#include "lumora/audio/conversion.h"
#include "lumora/audio/wav_file.h"

namespace lumora::audio {
namespace {

constexpr size_t kChunkFrames = 4800;

struct EncoderFree {
  void operator()(OggOpusEnc* e) const { ope_encoder_destroy(e); }
};
struct CommentsFree {
  void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};

bool Encode(const WavData& wav, const std::string& target) {
  std::unique_ptr<OggOpusComments, CommentsFree> comments(ope_comments_create());
  if (!comments) return false;
  int err = OPE_OK;
  std::unique_ptr<OggOpusEnc, EncoderFree> enc(
      ope_encoder_create_file(target.c_str(), comments.get(), wav.format.sample_rate, 1, 0, &err));
  if (!enc || err != OPE_OK) return false;
  if (ope_encoder_ctl(enc.get(), OPUS_SET_APPLICATION(OPUS_APPLICATION_VOIP)) != OPE_OK ||
      ope_encoder_ctl(enc.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) != OPE_OK ||
      ope_encoder_ctl(enc.get(), OPUS_SET_BITRATE(kWovBitrate)) != OPE_OK ||
      // The samples are 16-bit: no bits are spent on detail below their resolution.
      ope_encoder_ctl(enc.get(), OPUS_SET_LSB_DEPTH(16)) != OPE_OK) {
    return false;
  }
  const int channels = wav.format.channels;
  const size_t frames = wav.samples.size() / static_cast<size_t>(channels);
  std::vector<opus_int16> mono(kChunkFrames);
  for (size_t start = 0; start < frames; start += kChunkFrames) {
    const size_t count = std::min(kChunkFrames, frames - start);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = (start + i) * static_cast<size_t>(channels);
      mono[i] = channels == 2 ? static_cast<opus_int16>((wav.samples[at] + wav.samples[at + 1]) / 2)
                              : wav.samples[at];
    }
    if (ope_encoder_write(enc.get(), mono.data(), static_cast<int>(count)) != OPE_OK) {
      return false;
    }
  }
  if (ope_encoder_drain(enc.get()) != OPE_OK) return false;
  enc.reset();  // closes the file
  return true;
}

}  // namespace

extern "C" int encode2wov(const char* wav, const char* wov) {
  if (wav == nullptr || wov == nullptr || *wov == '\0') return 0;
  const WavReadResult read = ReadWav16(wav);
  if (!read.data) return 0;
  // Written beside the target and renamed into place, so a failed conversion leaves no
  // half-written ".wov" that the packer would ship.
  const std::string part = std::string(wov) + ".part";
  const bool ok = Encode(*read.data, part);
  std::error_code ec;
  if (ok) std::filesystem::rename(part, wov, ec);
  if (!ok || ec) {
    std::filesystem::remove(part, ec);
    return 0;
  }
  return 1;
}

bool ConvertWavToWov(const std::filesystem::path& wav, const std::filesystem::path& wov) {
  std::error_code ec;
  return encode2wov(wav.c_str(), wov.c_str()) == 1 && std::filesystem::is_regular_file(wov, ec);
}

}  // namespace lumora::audio
