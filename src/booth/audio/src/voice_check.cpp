// CheckVoice: the equipment check's spectral test of the candidate's voice.
#include <fftw3.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "lumora/audio/recording_checks.h"

namespace lumora::audio {
namespace {

constexpr size_t kSkippedSamples = 22050;  // the first samples are left out (switch-on click)
constexpr size_t kLargestPrime = 1021;     // the mixed-radix transform's largest factor
constexpr double kLowestFrequency = 10.0;  // Hz; lower bins are not counted
constexpr size_t kSpikeBlock = 1024;
constexpr int kSpikePasses = 3;
constexpr double kSpikeFactor = 10.0;
constexpr double kVoiceLow = 220.0;    // Hz, exclusive
constexpr double kVoiceHigh = 1100.0;  // Hz, exclusive

bool HasOnlySmallFactors(size_t n) {
  for (size_t p = 2; p <= kLargestPrime && p * p <= n; ++p) {
    while (n % p == 0) n /= p;
  }
  return n <= kLargestPrime;
}

struct FftwFree {
  void operator()(fftwf_complex* p) const { fftwf_free(p); }
};
using ComplexBuffer = std::unique_ptr<fftwf_complex[], FftwFree>;
struct FftwFreeFloat {
  void operator()(float* p) const { fftwf_free(p); }
};
using FloatBuffer = std::unique_ptr<float[], FftwFreeFloat>;

ComplexBuffer AllocComplex(size_t n) {
  return ComplexBuffer(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n)));
}

void RemoveSpikes(std::vector<float>& power) {
  for (int pass = 0; pass < kSpikePasses; ++pass) {
    for (size_t start = 0; start + kSpikeBlock <= power.size(); start += kSpikeBlock) {
      double sum = 0;
      for (size_t k = start; k < start + kSpikeBlock; ++k) sum += power[k];
      const double limit = kSpikeFactor * (sum / kSpikeBlock);
      for (size_t k = start; k < start + kSpikeBlock; ++k) {
        if (power[k] > limit) power[k] = 0;
      }
    }
  }
}

}  // namespace

size_t VoiceFftLength(size_t n) {
  size_t m = n;
  while (m > 1 && !HasOnlySmallFactors(m)) --m;
  return m;
}

double VoiceBandPower(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size <= 44) return -1;
  std::ifstream in(path, std::ios::binary);
  uint8_t header[44];
  if (!in.read(reinterpret_cast<char*>(header), 44)) return -1;
  const uint32_t sample_rate = uint32_t{header[24]} | uint32_t{header[25]} << 8 |
                               uint32_t{header[26]} << 16 | uint32_t{header[27]} << 24;
  const size_t n = static_cast<size_t>((size - 44) / 2);
  if (n == 0) return -1;

  std::vector<int16_t> samples(n);
  if (!in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(n * 2))) {
    return -1;
  }
  const size_t m = VoiceFftLength(n);
  // The input is real, so the real-to-complex transform gives the same bins as the complex
  // one over half the work; bins above m/2 are the mirror images of those below.
  FloatBuffer in_buf(static_cast<float*>(fftwf_malloc(sizeof(float) * m)));
  ComplexBuffer out_buf = AllocComplex(m / 2 + 1);
  if (!in_buf || !out_buf) return -1;
  std::memset(in_buf.get(), 0, sizeof(float) * m);
  for (size_t i = kSkippedSamples; i < m; ++i) {
    const int16_t s = samples[i] == -32768 ? int16_t{-32767} : samples[i];
    in_buf[i] = static_cast<float>(s);
  }
  samples = {};
  {
    // FFTW's planner keeps process-wide state and is not thread-safe; executing is.
    static std::mutex planner_mutex;
    std::unique_lock lock(planner_mutex);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(static_cast<int>(m), in_buf.get(), out_buf.get(), FFTW_ESTIMATE);
    lock.unlock();
    if (plan == nullptr) return -1;
    fftwf_execute(plan);
    lock.lock();
    fftwf_destroy_plan(plan);
  }

  // The division and the bin width use N, the file's sample count, also when the transform
  // ran over fewer points.
  const float scale = 1.0f / static_cast<float>(n);
  const double bin_width = static_cast<double>(sample_rate) / static_cast<double>(n);
  const size_t bins = (n - 1) / 2 + 1;
  std::vector<float> power(bins, 0.0f);
  for (size_t k = 0; k < bins && k < m; ++k) {
    if (static_cast<double>(k) * bin_width < kLowestFrequency) continue;
    const size_t at = k <= m / 2 ? k : m - k;
    const float re = out_buf[at][0] * scale;
    const float im = out_buf[at][1] * scale;
    power[k] = re * re + im * im;
  }
  RemoveSpikes(power);

  double total = 0;
  size_t count = 0;
  for (size_t k = 0; k < bins; ++k) {
    const double f = static_cast<double>(k) * bin_width;
    if (f > kVoiceLow && f < kVoiceHigh) {
      total += power[k];
      ++count;
    }
  }
  return count == 0 ? 0.0 : total / static_cast<double>(count);
}

TCheckResult CheckVoice(const std::filesystem::path& path, double threshold) {
  const double average = VoiceBandPower(path);
  // Nothing to judge (missing, header only, no whole sample) counts as too weak.
  const bool too_weak = average < 0 || !(threshold <= average);
  return TCheckResult{too_weak ? "Yes" : "No", "No"};
}

}  // namespace lumora::audio
