// Drives the audio library from scripts: the Python tests and the benchmarks hold its
// results against numpy, sox, opusdec, lame and pactl.
//   audio_tool classify WAV...          code, voiced permille, peak, duration per file
//   audio_tool analyse WAV...           the classifier's measurements per file
//   audio_tool voice WAV [THRESHOLD]    voice-band power and CheckVoice's first text
//   audio_tool record PATH SECONDS [RATE]  records from the default source; prints the code
//                                         of StartRecord and StopRecord and the peak level
//   audio_tool wov WAV WOV              encode2wov's result
//   audio_tool mp3 WAV MP3              ConvertWavToMp3's result
//   audio_tool mic PERCENT | slider POSITION | read-slider
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "lumora/audio/check_audio.h"
#include "lumora/audio/conversion.h"
#include "lumora/audio/record_api.h"
#include "lumora/audio/recording_checks.h"
#include "lumora/audio/volume.h"
#include "lumora/audio/wav_file.h"
#include "speech_detector.h"

namespace {

using namespace lumora::audio;

// An owner whose "thread" is the tool's main loop.
class QueueOwner : public RecordOwner {
 public:
  void Post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void OnRecordLevel(int level) override {
    peak_ = std::max(peak_, level);
    ++levels_;
  }
  void OnRecordFailed(const std::string& message) override {
    std::fprintf(stderr, "capture failed: %s\n", message.c_str());
  }
  void Drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }
  int peak_ = 0;
  int levels_ = 0;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

int Record(const char* path, double seconds, int rate) {
  RecordAPi recorder;
  recorder.SetRecordFormat(1, rate, 16);
  QueueOwner owner;
  const int start = recorder.StartRecord(&owner, path);
  std::printf("start %d\n", start);
  std::fflush(stdout);
  if (start != kRecordOk) {
    std::fprintf(stderr, "%s\n", recorder.LastError().c_str());
    return 1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    owner.Drain();
  }
  const int stop = recorder.StopRecord();
  owner.Drain();
  std::printf("stop %d\npeak %d\nlevels %d\n", stop, owner.peak_, owner.levels_);
  return stop == kRecordOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (cmd == "classify" || cmd == "analyse") {
    for (int i = 2; i < argc; ++i) {
      int32_t voiced = 0, peak = 0, ms = 0;
      const int code = check_wav_process(argv[i], &voiced, &peak, &ms, -1.0);
      if (cmd == "classify") {
        std::printf("%s 0X%X %d %d %d\n", argv[i], static_cast<unsigned>(code), voiced, peak, ms);
        continue;
      }
      const auto wav = ReadWav16(argv[i]);
      if (!wav) continue;
      const auto a = AnalyseSpeech(wav->samples, wav->format.sample_rate);
      std::printf(
          "%s 0X%X loud=%.1f floor=%.1f voiced=%.2fs pitch_sd=%.2f level_sd=%.2f flat=%.2f\n",
          argv[i], static_cast<unsigned>(code), a.loud_db, a.floor_db, a.voiced_seconds,
          a.pitch_spread, a.level_spread, a.flat_share);
    }
    return 0;
  }
  if (cmd == "voice" && argc >= 3) {
    const double threshold = argc >= 4 ? std::atof(argv[3]) : kVoiceThreshold;
    std::printf("%.9g %s\n", VoiceBandPower(argv[2]),
                CheckVoice(argv[2], threshold).too_weak.c_str());
    return 0;
  }
  if (cmd == "record" && argc >= 4) {
    return Record(argv[2], std::atof(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 16000);
  }
  if (cmd == "wov" && argc >= 4) {
    std::printf("%d\n", encode2wov(argv[2], argv[3]));
    return 0;
  }
  if (cmd == "mp3" && argc >= 4) {
    std::printf("%d\n", ConvertWavToMp3(argv[2], argv[3]));
    return 0;
  }
  if (cmd == "mic" && argc >= 3) {
    std::printf("%d\n", SetMicVolume(std::atoi(argv[2])) ? 1 : 0);
    return 0;
  }
  if (cmd == "slider" && argc >= 3) {
    std::printf("%d\n", SetHeadphoneSlider(std::atoi(argv[2])) ? 1 : 0);
    return 0;
  }
  if (cmd == "read-slider") {
    const auto p = ReadHeadphoneSlider();
    std::printf("%d\n", p ? *p : -1);
    return 0;
  }
  return 2;
}
