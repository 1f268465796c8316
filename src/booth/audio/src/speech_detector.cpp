#include "speech_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lumora/audio/check_audio.h"

namespace lumora::audio {
namespace {

constexpr double kHopSeconds = 0.020;
constexpr double kFrameSeconds = 0.040;  // two periods of the lowest pitch
constexpr double kLowestPitch = 70.0;
constexpr double kHighestPitch = 400.0;
constexpr double kLowPassHz = 1000.0;
constexpr double kPitchRate = 8000.0;       // the pitch tracker works at about this rate
constexpr double kVoicedCorrelation = 0.6;  // normalised correlation of a voiced frame
constexpr double kGateDb = 6.0;             // loud = this far above the noise floor
constexpr double kFullScale = 32768.0;
// Voiced neighbours closer than this (semitones) hold their pitch, as a note or hum does; the
// pitch of speech glides from frame to frame.
constexpr double kFlatStep = 0.03;

// A second-order Butterworth low-pass (bilinear transform), run once over the signal.
std::vector<float> LowPass(std::span<const int16_t> x, int rate) {
  const double w = std::tan(std::numbers::pi * std::min(kLowPassHz, rate * 0.45) / rate);
  const double q = std::numbers::sqrt2 / 2;
  const double norm = 1 / (1 + w / q + w * w);
  const double b0 = w * w * norm, b1 = 2 * b0, b2 = b0;
  const double a1 = 2 * (w * w - 1) * norm, a2 = (1 - w / q + w * w) * norm;
  std::vector<float> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double x0 = x[i];
    const double y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    y[i] = static_cast<float>(y0);
  }
  return y;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -120;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

double StdDev(const std::vector<double>& v) {
  if (v.size() < 2) return 0;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  return std::sqrt(sq / static_cast<double>(v.size() - 1));
}

// Pitch of one frame of the decimated low-passed signal, in Hz, or 0 when it has none: the
// shortest lag whose correlation is a local peak within 90 % of the best peak (so a tone whose
// period is shorter than the lowest lag settles on the same multiple in every frame).
double FramePitch(std::span<const float> f, double rate) {
  const int min_lag = std::max(2, static_cast<int>(rate / kHighestPitch));
  const int max_lag = static_cast<int>(rate / kLowestPitch) + 1;
  const int len = static_cast<int>(f.size()) - max_lag - 1;
  if (len <= min_lag) return 0;
  double e0 = 0;
  for (int i = 0; i < len; ++i) e0 += double{f[i]} * f[i];
  if (e0 <= 0) return 0;
  std::vector<double> r(static_cast<size_t>(max_lag + 2), 0.0);
  auto put = [&](int lag, double xy, double ee) {
    r[static_cast<size_t>(lag)] = ee > 0 ? xy / std::sqrt(e0 * ee) : 0;
  };
  // Four lags per pass over the frame: their sums do not wait on each other, so the processor
  // runs them side by side, where one sum at a time waits on every addition. Each sum still
  // adds its products in the same order, so the results are the same to the last bit.
  int lag = min_lag - 1;
  for (; lag + 3 <= max_lag + 1; lag += 4) {
    double xy[4] = {}, ee[4] = {};
    for (int i = 0; i < len; ++i) {
      const double x = f[i];
      for (int k = 0; k < 4; ++k) {
        const double y = f[i + lag + k];
        xy[k] += x * y;
        ee[k] += y * y;
      }
    }
    for (int k = 0; k < 4; ++k) put(lag + k, xy[k], ee[k]);
  }
  for (; lag <= max_lag + 1; ++lag) {
    double xy = 0, ee = 0;
    for (int i = 0; i < len; ++i) {
      xy += double{f[i]} * f[i + lag];
      ee += double{f[i + lag]} * f[i + lag];
    }
    put(lag, xy, ee);
  }
  double best = 0;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    const double v = r[static_cast<size_t>(lag)];
    if (v > r[static_cast<size_t>(lag - 1)] && v >= r[static_cast<size_t>(lag + 1)]) {
      best = std::max(best, v);
    }
  }
  if (best < kVoicedCorrelation) return 0;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    const double v = r[static_cast<size_t>(lag)];
    const double a = r[static_cast<size_t>(lag - 1)], c = r[static_cast<size_t>(lag + 1)];
    if (v > a && v >= c && v >= 0.9 * best) {
      // Parabolic interpolation between the neighbouring lags.
      const double den = a - 2 * v + c;
      const double shift = den != 0 ? 0.5 * (a - c) / den : 0;
      return rate / (lag + std::clamp(shift, -0.5, 0.5));
    }
  }
  return 0;
}

}  // namespace

SpeechAnalysis AnalyseSpeech(std::span<const int16_t> mono, int sample_rate) {
  SpeechAnalysis a;
  if (sample_rate <= 0) return a;
  const size_t hop = std::max<size_t>(1, static_cast<size_t>(sample_rate * kHopSeconds));
  const size_t frame = std::max<size_t>(1, static_cast<size_t>(sample_rate * kFrameSeconds));
  if (mono.size() < frame) return a;

  std::vector<double> level_db;
  for (size_t start = 0; start + frame <= mono.size(); start += hop) {
    double mean = 0;
    for (size_t i = start; i < start + frame; ++i) mean += mono[i];
    mean /= static_cast<double>(frame);
    double sq = 0;
    for (size_t i = start; i < start + frame; ++i) sq += (mono[i] - mean) * (mono[i] - mean);
    const double rms = std::sqrt(sq / static_cast<double>(frame)) / kFullScale;
    level_db.push_back(20 * std::log10(std::max(rms, 1e-6)));
  }
  a.frames = static_cast<int>(level_db.size());
  a.loud_db = Percentile(level_db, 0.95);
  a.floor_db = Percentile(level_db, 0.20);

  const std::vector<float> low = LowPass(mono, sample_rate);
  const int step = std::max(1, static_cast<int>(sample_rate / kPitchRate));
  const double pitch_rate = static_cast<double>(sample_rate) / step;
  std::vector<float> decimated;
  decimated.reserve(low.size() / static_cast<size_t>(step) + 1);
  for (size_t i = 0; i < low.size(); i += static_cast<size_t>(step)) decimated.push_back(low[i]);
  const size_t dframe = frame / static_cast<size_t>(step);
  const size_t dhop = hop / static_cast<size_t>(step);

  const double gate = std::max(kSignalFloorDb, a.floor_db + kGateDb);
  std::vector<double> pitches, loud_levels;
  double previous = 0;  // pitch of the frame before, semitones; 0 when it was not voiced
  int pairs = 0, flat_pairs = 0;
  for (size_t f = 0; f < level_db.size(); ++f) {
    const double before = previous;
    previous = 0;
    if (level_db[f] < gate) continue;
    ++a.loud_frames;
    loud_levels.push_back(level_db[f]);
    const size_t start = f * dhop;
    if (start + dframe > decimated.size()) continue;
    const double pitch =
        FramePitch(std::span<const float>(decimated).subspan(start, dframe), pitch_rate);
    if (pitch > 0) {
      ++a.voiced_frames;
      previous = 12 * std::log2(pitch / 100.0) + 100;
      pitches.push_back(previous);
      if (before > 0) {
        ++pairs;
        if (std::abs(previous - before) < kFlatStep) ++flat_pairs;
      }
    }
  }
  a.pitch_spread = StdDev(pitches);
  a.level_spread = StdDev(loud_levels);
  a.flat_share = pairs == 0 ? 1.0 : static_cast<double>(flat_pairs) / pairs;
  a.voiced_seconds = a.voiced_frames * kHopSeconds;
  return a;
}

int ClassifySpeech(const SpeechAnalysis& a, double min_voiced_seconds) {
  if (min_voiced_seconds < 0) min_voiced_seconds = kMinVoicedSeconds;
  if (a.frames == 0 || a.loud_db < kSignalFloorDb) return kWavNoSignal;
  const bool speech = a.voiced_seconds >= min_voiced_seconds && a.pitch_spread >= kMinPitchSpread &&
                      a.level_spread >= kMinLevelSpread && a.flat_share <= kMaxFlatShare;
  return speech ? kWavSpeech : kWavNoVoice;
}

}  // namespace lumora::audio
