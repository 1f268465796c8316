// encode2wov: a recorded answer as ".wov", i.e. Ogg Opus speech, one channel.
#include <opus/opus.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "lumora/audio/conversion.h"
#include "lumora/audio/wav_file.h"
#include "lumora/audio/wov_file.h"
#include "ogg_opus_writer.h"

namespace lumora::audio {
namespace {

// The rates the Opus encoder takes as they are, lowest first.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int kGranuleRate = 48000;    // Ogg Opus counts samples at 48 kHz whatever the rate
constexpr int kPacketsPerSecond = 50;  // 20 ms packets
constexpr int kMaxPacketBytes = 4000;

struct EncoderFree {
  void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};

int EncoderRate(int rate) {
  for (int r : kOpusRates) {
    if (rate <= r) return r;
  }
  return kOpusRates[std::size(kOpusRates) - 1];
}

std::vector<opus_int16> Mono(WavData& wav) {
  if (wav.format.channels != 2) return std::move(wav.samples);
  std::vector<opus_int16> mono(wav.samples.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    mono[i] = static_cast<opus_int16>((wav.samples[2 * i] + wav.samples[2 * i + 1]) / 2);
  }
  return mono;
}

bool Encode(WavData& wav, const std::filesystem::path& target) {
  // The encoder runs at the recording's own rate when Opus has it (the booth records at
  // 16 kHz): raising the samples to 48 kHz first would only have the encoder bring them down
  // again for its speech coder. Other rates go to the next Opus rate up.
  const int input_rate = wav.format.sample_rate;
  const int rate = EncoderRate(input_rate);
  std::vector<opus_int16> samples = Mono(wav);
  if (rate != input_rate) samples = Resample(samples, input_rate, rate);

  int err = OPUS_OK;
  std::unique_ptr<OpusEncoder, EncoderFree> enc(
      opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &err));
  if (!enc || err != OPUS_OK) return false;
  opus_int32 lookahead = 0;
  if (opus_encoder_ctl(enc.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) != OPUS_OK ||
      opus_encoder_ctl(enc.get(), OPUS_SET_BITRATE(kWovBitrate)) != OPUS_OK ||
      // The samples are 16-bit: no bits are spent on detail below their resolution.
      opus_encoder_ctl(enc.get(), OPUS_SET_LSB_DEPTH(16)) != OPUS_OK ||
      opus_encoder_ctl(enc.get(), OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK) {
    return false;
  }
  // The encoder's output lags its input by the look-ahead, which the decoder skips; silence of
  // that length after the recording brings its end out, and the last granule position cuts
  // the padding of the last packet off again.
  const int scale = kGranuleRate / rate;
  const size_t frame = static_cast<size_t>(rate / kPacketsPerSecond);
  const int64_t end = (int64_t{lookahead} + static_cast<int64_t>(samples.size())) * scale;
  const size_t packets =
      std::max<size_t>(1, (samples.size() + static_cast<size_t>(lookahead) + frame - 1) / frame);
  samples.resize(packets * frame, 0);

  OggOpusWriter out;
  if (!out.Open(target, lookahead * scale, input_rate, opus_get_version_string())) return false;
  std::vector<unsigned char> packet(kMaxPacketBytes);
  for (size_t k = 0; k < packets; ++k) {
    const opus_int32 bytes = opus_encode(enc.get(), samples.data() + k * frame,
                                         static_cast<int>(frame), packet.data(), kMaxPacketBytes);
    if (bytes < 0) return false;
    const int64_t granule = std::min(static_cast<int64_t>((k + 1) * frame) * scale, end);
    if (!out.WritePacket({packet.data(), static_cast<size_t>(bytes)}, granule, k + 1 == packets)) {
      return false;
    }
  }
  return out.Close();
}

}  // namespace

extern "C" int encode2wov(const char* wav, const char* wov) {
  if (wav == nullptr || wov == nullptr || *wov == '\0') return 0;
  WavReadResult read = ReadWav16(wav);
  if (!read) return 0;
  // Written beside the target and renamed into place, so a failed conversion leaves no
  // half-written ".wov" that the packer would ship.
  const std::string part = std::string(wov) + ".part";
  const bool ok = Encode(*read, part);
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
