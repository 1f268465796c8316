// ConvertWavToMp3: libmp3lame on a worker thread, watched from the calling thread with the
// progress window's stall rule.
#include <lame/lame.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "lumora/audio/conversion.h"
#include "lumora/audio/wav_file.h"

namespace lumora::audio {
namespace {

constexpr size_t kChunkFrames = 8192;

struct LameFree {
  void operator()(lame_global_flags* g) const { lame_close(g); }
};

struct Job {
  std::atomic<uint64_t> progress{0};  // chunks encoded
  std::atomic<int> percent{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> ok{false};
};

bool Encode(const WavData& wav, const std::filesystem::path& target, Job& job) {
  std::unique_ptr<lame_global_flags, LameFree> lame(lame_init());
  if (!lame) return false;
  const int channels = wav.format.channels;
  lame_set_num_channels(lame.get(), channels);
  lame_set_in_samplerate(lame.get(), wav.format.sample_rate);
  lame_set_mode(lame.get(), MONO);
  lame_set_VBR(lame.get(), vbr_off);
  lame_set_error_protection(lame.get(), 1);
  lame_set_copyright(lame.get(), 1);
  lame_set_original(lame.get(), 1);
  // No bit rate is set: LAME picks its constant rate from the input and output sample rates.
  if (lame_init_params(lame.get()) < 0) return false;

  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const size_t frames = wav.samples.size() / static_cast<size_t>(channels);
  std::vector<short> left(kChunkFrames), right(kChunkFrames);
  std::vector<unsigned char> mp3(kChunkFrames * 5 / 4 + 7200);
  for (size_t start = 0; start < frames; start += kChunkFrames) {
    if (job.cancel) return false;
    const size_t count = std::min(kChunkFrames, frames - start);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = (start + i) * static_cast<size_t>(channels);
      left[i] = wav.samples[at];
      right[i] = channels == 2 ? wav.samples[at + 1] : wav.samples[at];
    }
    const int n = lame_encode_buffer(lame.get(), left.data(), right.data(), static_cast<int>(count),
                                     mp3.data(), static_cast<int>(mp3.size()));
    if (n < 0) return false;
    out.write(reinterpret_cast<const char*>(mp3.data()), n);
    if (!out) return false;
    ++job.progress;
    job.percent = static_cast<int>((start + count) * 100 / frames);
  }
  const int n = lame_encode_flush(lame.get(), mp3.data(), static_cast<int>(mp3.size()));
  if (n < 0) return false;
  out.write(reinterpret_cast<const char*>(mp3.data()), n);
  out.close();
  ++job.progress;
  job.percent = 100;
  return static_cast<bool>(out);
}

}  // namespace

bool StallWatch::OnTick() {
  if (progress_ > best_) {
    best_ = progress_;
    idle_ticks_ = 0;
  } else {
    ++idle_ticks_;
  }
  return idle_ticks_ > kMp3StallTicks;
}

int ConvertWavToMp3(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                    const ProgressFunction& progress) {
  WavReadResult read = ReadWav16(wav);
  if (!read) return kMp3Failed;
  auto job = std::make_shared<Job>();
  std::thread worker([job, data = std::move(read).value(), mp3] {
    job->ok = Encode(data, mp3, *job);
    job->finished = true;
  });
  StallWatch watch;
  uint64_t seen = 0;
  int result = kMp3Done;
  while (!job->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kMp3TickMs));
    const uint64_t now = job->progress;
    for (; seen < now; ++seen) watch.OnProgress();
    if (progress) progress(job->percent);
    if (watch.OnTick()) {
      result = kMp3Stalled;
      break;
    }
  }
  job->cancel = true;
  worker.join();
  if (result == kMp3Done && !job->ok) result = kMp3Failed;
  if (result != kMp3Done) {
    std::error_code ec;
    std::filesystem::remove(mp3, ec);
  }
  return result;
}

}  // namespace lumora::audio
