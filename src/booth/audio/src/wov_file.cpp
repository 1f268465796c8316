#include "lumora/audio/wov_file.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <system_error>

namespace lumora::audio {
namespace {

constexpr int kOpusRate = 48000;
constexpr int kSincHalfWidth = 16;  // zero crossings each side of the kernel's centre

struct OpusFileFree {
  void operator()(OggOpusFile* f) const { op_free(f); }
};

Failure<AudioErrc> Fail(AudioErrc code, const std::filesystem::path& path, const std::string& why) {
  return lumora::Fail(code, path.string() + ": " + why);
}

}  // namespace

std::vector<int16_t> Resample(std::span<const int16_t> samples, int from_rate, int to_rate) {
  if (from_rate == to_rate || from_rate <= 0 || to_rate <= 0) {
    return {samples.begin(), samples.end()};
  }
  const double ratio = static_cast<double>(to_rate) / from_rate;
  const double cutoff = std::min(1.0, ratio);  // low-pass below the lower Nyquist frequency
  const int taps = 2 * static_cast<int>(std::ceil(kSincHalfWidth / cutoff)) + 1;
  const int half_taps = taps / 2;
  // Output j sits at input position j × from / to: its fraction repeats every `phases`
  // outputs, so the kernel is computed once per phase.
  const int64_t g = std::gcd(int64_t{from_rate}, int64_t{to_rate});
  const int64_t phases = to_rate / g;
  std::vector<double> kernel(static_cast<size_t>(phases * taps));
  for (int64_t ph = 0; ph < phases; ++ph) {
    const double frac = static_cast<double>(ph * g) / to_rate;
    for (int t = 0; t < taps; ++t) {
      const double d = (t - half_taps) - frac;
      const double x = d * cutoff;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double window =
          std::abs(d) >= half_taps ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * d / half_taps);
      kernel[static_cast<size_t>(ph * taps + t)] = sinc * window * cutoff;
    }
  }
  const auto out_size = static_cast<size_t>(static_cast<double>(samples.size()) * ratio);
  const auto n = static_cast<int64_t>(samples.size());
  std::vector<int16_t> out(out_size);
  for (size_t j = 0; j < out_size; ++j) {
    const int64_t pos = static_cast<int64_t>(j) * from_rate;
    const int64_t base = pos / to_rate;
    const int64_t ph = (pos % to_rate) / g;
    const double* k = &kernel[static_cast<size_t>(ph * taps)];
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      const int64_t i = base - half_taps + t;
      if (i >= 0 && i < n) sum += samples[static_cast<size_t>(i)] * k[t];
    }
    out[j] = static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L));
  }
  return out;
}

WavReadResult ReadWov(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Fail(AudioErrc::kOpenFailed, path, "cannot open the file");
  }
  int err = 0;
  std::unique_ptr<OggOpusFile, OpusFileFree> file(op_open_file(path.c_str(), &err));
  if (!file) return Fail(AudioErrc::kNotWav, path, "not an Ogg Opus file");
  const OpusHead* head = op_head(file.get(), -1);
  const int rate =
      head != nullptr && head->input_sample_rate >= 8000 && head->input_sample_rate <= 192000
          ? static_cast<int>(head->input_sample_rate)
          : kOpusRate;
  std::vector<int16_t> decoded;
  std::vector<opus_int16> chunk(5760);
  for (;;) {
    const int n = op_read(file.get(), chunk.data(), static_cast<int>(chunk.size()), nullptr);
    if (n == 0) break;
    if (n < 0) return Fail(AudioErrc::kNotWav, path, "damaged Opus data");
    // op_read gives interleaved samples of the link's channels; ".wov" is mono, others are
    // mixed down.
    const int channels = op_channel_count(file.get(), -1);
    for (int i = 0; i < n; ++i) {
      int sum = 0;
      for (int c = 0; c < channels; ++c) sum += chunk[static_cast<size_t>(i * channels + c)];
      decoded.push_back(static_cast<int16_t>(sum / std::max(channels, 1)));
    }
  }
  WavData data;
  data.format = WavFormat{1, rate, 16};
  data.samples = Resample(decoded, kOpusRate, rate);
  return data;
}

}  // namespace lumora::audio
