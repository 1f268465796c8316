#pragma once
// Everything the booth's flows show, ask or hand over goes through these interfaces: the Qt
// layer implements them with windows and real devices, tests with scripts.
//
// The windows the candidate answers come in two forms. The Open/Start ones return at once and
// call their `answered` once, on the window thread, when the window closes (false for No,
// Cancel, and a window ended by CancelModalWindows); they are what the flows' executor uses,
// so the window thread never waits inside a window. The modal ones return the result when the
// window closes; the default Open/Start forms fall back on them (scripted windows answer at
// once), and they go away once no flow calls them.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {
class DataPacket;
}

namespace lumora::booth {

inline constexpr std::string_view kCaptionInfo = "提示信息";
inline constexpr std::string_view kCaptionWarning = "警告信息";
inline constexpr std::string_view kCaptionError = "错误信息";

enum class MessageIcon { kError, kInformation, kWarning };

// A window's answer: true for OK / Yes / the countdown run out.
using WindowAnswer = std::function<void(bool accepted)>;

class BoothWindows {
 public:
  virtual ~BoothWindows() = default;
  // A system-modal message box with an OK button.
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // A system-modal Yes/No question; true for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon) = 0;

  // Login window.
  virtual void SetLoginEnabled(bool enabled) = 0;
  virtual void SetExamNumberField(std::string_view text) = 0;
  virtual void HideCheckLabel() = 0;

  // The confirmation window (modal); `prefill` is the number typed in system-test mode,
  // where the window confirms itself after a second. True for OK.
  virtual bool ConfirmExamNumber(std::string_view exam_number, std::string_view name,
                                 std::string_view photo, std::string_view prefill) = 0;
  // The equipment check (modal), handed the temp folder. True for OK.
  virtual bool RunEquipmentCheck(std::string_view temp_folder) = 0;

  // The status window.
  virtual void ShowStatus(std::string_view exam_number, std::string_view name) = 0;
  virtual void SetStatusText(std::string_view text) = 0;
  // The progress of the running download or upload; `total` 0 while the size is unknown.
  virtual void ShowTransferProgress(std::int64_t bytes, std::int64_t total) = 0;
  virtual void RaiseStatus() = 0;
  virtual void HideStatus() = 0;
  // The countdown window (modal): shows seconds - 1 down to 0 and closes itself.
  virtual void RunCountdown(int seconds) = 0;

  // The end window.
  virtual void ShowEndWindow() = 0;
  virtual void SetEndHint(std::string_view text) = 0;
  virtual std::string EndHint() const = 0;
  virtual void CloseEndWindow() = 0;
  // After a successful upload, in place of CloseEndWindow: the end window tells the candidate
  // that the answers arrived, for a few seconds, then gives way to the login window. It holds
  // no flow: the booth is idle again at once.
  virtual void AnnounceUploaded() = 0;

  // The no-sound hint (modal) with one line per rejected recording.
  virtual void ShowNoSoundHint(const std::vector<std::string>& problems) = 0;

  // The windows above without waiting for them (`answered` may be empty: nobody waits).
  virtual void OpenBox(std::string_view text, std::string_view caption, MessageIcon icon,
                       bool yes_no, WindowAnswer answered) {
    if (yes_no) {
      Answer(answered, AskYesNo(text, caption, icon));
      return;
    }
    ShowMessage(text, caption, icon);
    Answer(answered, true);
  }
  virtual void OpenConfirmation(std::string_view exam_number, std::string_view name,
                                std::string_view photo, std::string_view prefill,
                                WindowAnswer answered) {
    Answer(answered, ConfirmExamNumber(exam_number, name, photo, prefill));
  }
  virtual void OpenEquipmentCheck(std::string_view temp_folder, WindowAnswer answered) {
    Answer(answered, RunEquipmentCheck(temp_folder));
  }
  virtual void StartCountdown(int seconds, WindowAnswer answered) {
    RunCountdown(seconds);
    Answer(answered, true);
  }
  virtual void OpenNoSoundHint(const std::vector<std::string>& problems, WindowAnswer answered) {
    ShowNoSoundHint(problems);
    Answer(answered, true);
  }

  // Ends every booth window that is showing and waits for the candidate (cancel result), in
  // the order confirmation, equipment check, status, exam display, end window.
  virtual void CancelModalWindows() = 0;
  // Closes the login window, which ends the program.
  virtual void CloseProgram() = 0;

 protected:
  static void Answer(const WindowAnswer& answered, bool accepted) {
    if (answered) answered(accepted);
  }
};

// The machine: input lock (Part of the lock-down) and the local clock.
class BoothPlatform {
 public:
  virtual ~BoothPlatform() = default;
  virtual void EngageInputLock() = 0;  // pointer moved away, hooks on
  virtual void ReleaseInputLock() = 0;
  virtual bool InputLockEngaged() const = 0;
  // Sets the local clock; failures are ignored.
  virtual void SetLocalClock(const std::tm& local) = 0;
};

// The exam display (item sequencing) over the unpacked test.
struct ExamOutcome {
  std::vector<std::string> recorded_files;  // file names of the recordings made
};
class ExamDisplay {
 public:
  virtual ~ExamDisplay() = default;
  // Shows the display and returns at once: `ended` is called once, on the window thread, when
  // the display closes; `items` (the item table) and `answers` (the answer list) stay alive
  // until then.
  virtual void StartExam(const DataPacket& items, DataPacket& answers,
                         const std::filesystem::path& temp_folder,
                         std::function<void(ExamOutcome)> ended) = 0;
};
// An exam display that runs the whole exam inside one call (the scripted exams of the tests
// and the whole-system driver); `ended` is called before StartExam returns.
class ExamRunner : public ExamDisplay {
 public:
  virtual ExamOutcome RunExam(const DataPacket& items, DataPacket& answers,
                              const std::filesystem::path& temp_folder) = 0;
  void StartExam(const DataPacket& items, DataPacket& answers,
                 const std::filesystem::path& temp_folder,
                 std::function<void(ExamOutcome)> ended) override {
    ended(RunExam(items, answers, temp_folder));
  }
};

// The audio library's checks and converters, as packaging and the collection call them.
class AudioTools {
 public:
  virtual ~AudioTools() = default;
  // True when the recording is large enough for `play_time_s` seconds of answer: 80 % of the
  // bytes of 16-bit mono at `sample_rate`, the rate it was recorded with.
  virtual bool AnswerSizeOk(const std::filesystem::path& wav, int play_time_s, int sample_rate) = 0;
  // check_wav_process: result code (0x7007 and 0x7001: no usable sound).
  virtual int CheckWavProcess(const std::filesystem::path& wav) = 0;
  // encode2wov: 1 when the target was written.
  virtual int Encode2Wov(const std::filesystem::path& wav, const std::filesystem::path& wov) = 0;
  // ConvertWavToMp3: 1 or more on success.
  virtual int ConvertWavToMp3(const std::filesystem::path& wav,
                              const std::filesystem::path& mp3) = 0;
  // A ".wov" back to a 16-bit WAV at the rate it was recorded with (a continued exam's saved
  // answers, for the packaging's checks). True when the WAV was written.
  virtual bool DecodeWov(const std::filesystem::path& wov, const std::filesystem::path& wav) = 0;
};

// Time for the flows: ticks compare against Now(); the flows' short blocking pauses
// (WaitMs) go through Sleep so tests run them without waiting.
class BoothClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~BoothClock() = default;
  virtual TimePoint Now() const = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock : public BoothClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace lumora::booth
