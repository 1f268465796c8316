#pragma once
// Scripted stand-ins for the booth's windows, machine, exam display, audio tools and clock,
// shared by the core's tests and the whole-system driver. They record what the core showed.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumora/booth/booth_ui.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth::testing {

struct ShownMessage {
  std::string text, caption;
};

class ScriptedWindows : public BoothWindows {
 public:
  std::vector<ShownMessage> messages;
  std::deque<bool> answers;  // AskYesNo answers in order; No when empty
  std::vector<std::string> questions;
  bool confirm = true;
  bool equipment_ok = true;
  bool login_enabled = true;
  std::string field;
  std::string status_text;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;  // (bytes, total) shown
  std::string end_hint;
  bool end_window = false;
  bool uploaded_announced = false;
  bool status_shown = false;
  bool closed = false;
  int countdowns = 0;
  std::vector<std::string> hint_lines;

  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon) override {
    messages.push_back({std::string(text), std::string(caption)});
  }
  bool AskYesNo(std::string_view text, std::string_view, MessageIcon) override {
    questions.emplace_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void SetLoginEnabled(bool enabled) override { login_enabled = enabled; }
  void SetExamNumberField(std::string_view text) override { field = text; }
  void HideCheckLabel() override {}
  bool ConfirmExamNumber(std::string_view, std::string_view, std::string_view,
                         std::string_view) override {
    return confirm;
  }
  bool RunEquipmentCheck(std::string_view) override { return equipment_ok; }
  void ShowStatus(std::string_view, std::string_view) override { status_shown = true; }
  void SetStatusText(std::string_view text) override { status_text = text; }
  void ShowTransferProgress(std::int64_t bytes, std::int64_t total) override {
    progress.emplace_back(bytes, total);
  }
  void RaiseStatus() override {}
  void HideStatus() override { status_shown = false; }
  void RunCountdown(int) override { ++countdowns; }
  void ShowEndWindow() override {
    end_window = true;
    end_hint.clear();
  }
  void SetEndHint(std::string_view text) override { end_hint = text; }
  std::string EndHint() const override { return end_hint; }
  void CloseEndWindow() override { end_window = false; }
  void AnnounceUploaded() override {
    uploaded_announced = true;
    end_window = false;
  }
  void ShowNoSoundHint(const std::vector<std::string>& problems) override { hint_lines = problems; }
  void CancelModalWindows() override {}
  void CloseProgram() override { closed = true; }
  std::string LastMessage() const { return messages.empty() ? "" : messages.back().text; }
};

class ScriptedPlatform : public BoothPlatform {
 public:
  bool locked = false;
  void EngageInputLock() override { locked = true; }
  void ReleaseInputLock() override { locked = false; }
  bool InputLockEngaged() const override { return locked; }
  // Never touches the test machine's clock.
  void SetLocalClock(const std::tm&) override {}
};

class ManualClock : public BoothClock {
 public:
  TimePoint now{};
  TimePoint Now() const override { return now; }
  void Sleep(std::chrono::milliseconds duration) override { now += duration; }
  void Advance(std::chrono::milliseconds duration) { now += duration; }
};

// A 16-bit mono PCM WAV of `seconds` at `rate` Hz, filled with noise (or silence).
inline void WriteWav(const std::filesystem::path& file, int rate, double seconds, bool silent) {
  const std::uint32_t samples = static_cast<std::uint32_t>(rate * seconds);
  const std::uint32_t data = samples * 2;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data);
  // Noise rather than a tone: it does not deflate to nothing, as speech does not.
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < samples; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto v =
        silent ? 0 : static_cast<std::int16_t>(static_cast<int>((seed >> 16) % 16000) - 8000);
    u16(static_cast<std::uint16_t>(v));
  }
}

// The byte rate of a WAV file's header (0 when it has none).
inline std::uint32_t WavByteRate(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[32] = {};
  in.read(header, sizeof header);
  if (in.gcount() < 32 || std::string(header, 4) != "RIFF") return 0;
  std::uint32_t rate = 0;
  std::memcpy(&rate, header + 28, 4);
  return rate;
}

// Audio tools with fixed answers: checker results by file name, a copying converter for the
// listed names, and the size rule.
class ScriptedAudio : public AudioTools {
 public:
  std::vector<std::pair<std::string, int>> check_results;  // file name -> code
  std::vector<std::string> convertible;                    // file names encode2wov converts
  bool AnswerSizeOk(const std::filesystem::path& wav, int play_time_s, int sample_rate) override {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wav, ec);
    if (ec) return false;
    return static_cast<double>(size) >= 0.8 * play_time_s * 2 * sample_rate;
  }
  int CheckWavProcess(const std::filesystem::path& wav) override {
    for (const auto& [name, code] : check_results) {
      if (wav.filename() == name) return code;
    }
    return 0;
  }
  int Encode2Wov(const std::filesystem::path& wav, const std::filesystem::path& wov) override {
    for (const auto& name : convertible) {
      if (wav.filename() == name) {
        std::filesystem::copy_file(wav, wov, std::filesystem::copy_options::overwrite_existing);
        return 1;
      }
    }
    return 0;
  }
  int ConvertWavToMp3(const std::filesystem::path&, const std::filesystem::path&) override {
    return 0;
  }
  // The copying converter's inverse: a ".wov" made by it is the WAV's bytes.
  bool DecodeWov(const std::filesystem::path& wov, const std::filesystem::path& wav) override {
    std::error_code ec;
    return std::filesystem::copy_file(wov, wav, std::filesystem::copy_options::overwrite_existing,
                                      ec);
  }
};

// The exam display: writes a recording for every recording row of the item table.
class ScriptedExam : public ExamRunner {
 public:
  int rate = 16000;
  std::vector<std::string> silent;  // file names recorded as silence
  double shorten = 1.0;             // share of PlayTime actually recorded
  std::filesystem::path speech;     // when set: recordings are copied from this folder
  int runs = 0;
  ExamOutcome RunExam(const DataPacket& items, DataPacket& answers,
                      const std::filesystem::path& temp) override {
    ++runs;
    ExamOutcome outcome;
    for (std::size_t row = 0; row < items.RowCount(); ++row) {
      if (items.GetString(row, "FileType") != "0") continue;
      const std::string file = items.GetString(row, "FilePath");
      const double seconds = std::stod(items.GetString(row, "PlayTime")) * shorten;
      bool quiet = false;
      for (const auto& name : silent) quiet = quiet || name == file;
      if (!speech.empty()) {
        std::filesystem::copy_file(speech / file, temp / file,
                                   std::filesystem::copy_options::overwrite_existing);
      } else {
        WriteWav(temp / file, rate, seconds, quiet);
      }
      outcome.recorded_files.push_back(file);
    }
    answers.AppendRow({{"index", "1"}, {"filename", "7.htm"}, {"name", "q1"}, {"value", "A"}});
    return outcome;
  }
};

}  // namespace lumora::booth::testing
