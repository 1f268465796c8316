// IsAnswered, CheckAnswerSizes and CheckNoSound: the packer's checks over the item table.
#include <charconv>
#include <cstdio>
#include <system_error>

#include "lumora/audio/check_audio.h"
#include "lumora/audio/recording_checks.h"

namespace lumora::audio {
namespace {

constexpr int kAnswerFileType = 0;

bool IsAnswerRecording(const AnswerRecording& r) {
  return r.file_type == kAnswerFileType && !r.file_path.empty();
}

int64_t FileSizeOrMinusOne(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

double NoSoundRate(std::string_view text) {
  double rate = 0.5;
  if (text.empty()) text = kDefaultNoSoundRate;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (ec != std::errc() || end != text.data() + text.size()) return 0.5;
  return rate;
}

std::string CodeText(int code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0X%X", static_cast<unsigned>(code));
  return buf;
}

}  // namespace

bool IsAnswered(int peak_level) { return peak_level >= kAnsweredPeakLevel; }

bool CheckAnswerSizes(const std::vector<AnswerRecording>& records, int sample_rate) {
  const int64_t byte_rate = int64_t{sample_rate} * 2;
  for (const auto& r : records) {
    if (!IsAnswerRecording(r)) continue;
    const int64_t expected = int64_t{r.play_time} * byte_rate;
    const int64_t actual = FileSizeOrMinusOne(r.disk_path);
    // actual < 0.8 × expected, kept in integers.
    if (actual * kAnswerSizeDenominator < expected * kAnswerSizeNumerator) return false;
  }
  return true;
}

NoSoundResult CheckNoSound(const std::vector<AnswerRecording>& records,
                           std::string_view nosoundrate, const WavClassifier& classify) {
  NoSoundResult result;
  int answers = 0;
  for (const auto& r : records) {
    if (r.file_type != kAnswerFileType) continue;
    ++answers;
    std::error_code ec;
    if (r.file_path.empty() || !std::filesystem::is_regular_file(r.disk_path, ec)) continue;
    const std::string code = CodeText(classify(r.disk_path));
    if (code == "0X7007" || code == "0X7001") {
      result.silent_list.push_back(r.file_path + "[" + "第" + r.item_id + "大题第" + r.sub_item_id +
                                   "小题" + "](点击试听)");
      ++result.silent_count;
    }
    if (!result.codes_text.empty()) result.codes_text += ",";
    result.codes_text += code;
  }
  if (!(result.silent_count > NoSoundRate(nosoundrate) * answers)) result.silent_list.clear();
  result.show_hint = !result.silent_list.empty();
  return result;
}

NoSoundResult CheckNoSound(const std::vector<AnswerRecording>& records,
                           std::string_view nosoundrate) {
  return CheckNoSound(records, nosoundrate, [](const std::filesystem::path& path) {
    int32_t a = 0, b = 0, c = 0;
    return check_wav_process(path.c_str(), &a, &b, &c, -1.0);
  });
}

}  // namespace lumora::audio
