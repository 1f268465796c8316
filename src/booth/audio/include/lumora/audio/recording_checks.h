#pragma once
// The checks the booth runs on its recordings: was anything said while recording
// (IsAnswered), are the answer files long enough (CheckAnswerSizes), do they hold sound
// (CheckNoSound) and is the candidate's voice strong enough in the equipment check
// (CheckVoice).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::audio {

// A peak level of at least this many percent marks an answer as recorded.
inline constexpr int kAnsweredPeakLevel = 4;
// The share of the expected size an answer file must reach: 4/5.
inline constexpr int kAnswerSizeNumerator = 4;
inline constexpr int kAnswerSizeDenominator = 5;
inline constexpr std::string_view kDefaultNoSoundRate = "0.5";

// True when the largest level reported while an answer was recorded is 4 or more.
bool IsAnswered(int peak_level);

// One row of the test's item table, as far as the recording checks need it.
struct AnswerRecording {
  std::string item_id;              // ItemID
  std::string sub_item_id;          // SubItemID
  int file_type = 0;                // FileType; 0 = answer recording
  std::string file_path;            // FilePath as the table has it (relative to the temp folder)
  int play_time = 0;                // PlayTime, seconds
  std::filesystem::path disk_path;  // where that file lies on this machine
};

// True when every answer recording (FileType 0, FilePath not empty) is at least 4/5 of
// PlayTime seconds at the byte rate of 16-bit mono `sample_rate` (the rate it was recorded
// with); a missing file counts as size -1 and fails. At 16000 Hz that is PlayTime × 32000.
bool CheckAnswerSizes(const std::vector<AnswerRecording>& records, int sample_rate);

// Classifies one WAV file and returns a check_wav_process code (lumora/audio/check_audio.h).
using WavClassifier = std::function<int(const std::filesystem::path&)>;

struct NoSoundResult {
  // FilePath + "[第" + ItemID + "大题第" + SubItemID + "小题](点击试听)" per silent answer;
  // emptied when the silent answers are not more than nosoundrate × the answer count.
  std::vector<std::string> silent_list;
  int silent_count = 0;
  // The codes as "0X7001" etc., joined by "," (MoreInf.ini [CheckWave] WaveStr).
  std::string codes_text;
  // The no-sound hint must be shown (the silent list is not empty).
  bool show_hint = false;
};

// Runs the classifier over every answer recording (FileType 0) whose file exists, in table
// order. `nosoundrate` is the server's text; empty (or not a number) means "0.5". The caller
// writes `codes_text` to MoreInf.ini.
NoSoundResult CheckNoSound(const std::vector<AnswerRecording>& records,
                           std::string_view nosoundrate, const WavClassifier& classify);
// The same with check_wav_process(path, …, -1.0) as the classifier.
NoSoundResult CheckNoSound(const std::vector<AnswerRecording>& records,
                           std::string_view nosoundrate);

// Thresholds the equipment check passes.
inline constexpr double kVoiceThreshold = 1.0;
inline constexpr double kVoiceThresholdGaoKao = 0.8;

struct TCheckResult {
  std::string too_weak;  // "Yes" when the voice is too weak, else "No"
  std::string unused;    // second text, read by no caller; always "No"
};

// The spectral voice test: "Yes" when the mean power between 220 and 1100 Hz (after the first
// 22050 samples are dropped and spikes removed) is below `threshold`. A missing file or one
// without samples reports "Yes": a recording that holds nothing never passes.
TCheckResult CheckVoice(const std::filesystem::path& path, double threshold);

// The mean voice-band power CheckVoice compares with its threshold (negative when the file
// cannot be read or holds no samples); exposed for tests and benchmarks.
double VoiceBandPower(const std::filesystem::path& path);

// The transform length CheckVoice uses for N samples: N when N has no prime factor above
// 1021, else the largest smaller length without one.
size_t VoiceFftLength(size_t n);

}  // namespace lumora::audio
