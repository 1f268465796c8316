#pragma once
// The equipment check's logic without the window: voice prompts, a ten-second test recording
// judged by the voice check, listening to it, and the final confirmation; the results go to
// MoreInf.ini. The window carries out the commands (players, recorder, buttons, boxes) and
// reports the candidate's clicks, the players' ends, the recorder's codes, the one-second
// record timer and the answer to the closing question. A command that has an answer
// (SetMicVolume, StartTestRecording, StopTestRecording, AskFinished) gets it at once, before
// the commands after it.

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "lumora/audio/wave_form.h"

namespace lumora::booth {

namespace check {

// The voice prompts, copied from the program into the work folder before they play.
struct CopyPrompts {
  std::filesystem::path folder;
};
struct Play {
  std::filesystem::path file;
};
// The record timer, the recorder and the player stopped.
struct StopAll {};
struct SetButtons {
  bool play = false, record = false, test = false, exit = false;
};
struct SetInstruction {
  std::string text;
};
// The microphone's volume; answered by OnMicVolumeSet.
struct SetMicVolume {
  int volume = 0;
};
// The microphone slider and its label: shown at `volume` (the slider's value is 100 - volume),
// or hidden.
struct ShowMicSlider {
  bool visible = false;
  int volume = 0;
};
// The waveform picture redrawn from Waveform().
struct DrawWaveform {};
struct SetRecordGauge {
  int value = 0;
};
// 16-bit mono at 16000 Hz into `file`; answered by OnRecorderStarted.
struct StartTestRecording {
  std::filesystem::path file;
};
// Answered by OnRecorderStopped.
struct StopTestRecording {};
struct StartRecordTimer {};  // every second: OnRecordTimer
struct StopRecordTimer {};
// System-test mode: after three seconds OnSystemTestTimer.
struct StartSystemTestTimer {};
// The waveform picture saved as a BMP file.
struct SaveWaveformPicture {
  std::filesystem::path file;
};
struct ShowWarning {  // caption "警告信息"
  std::string text;
};
struct ShowError {  // caption "错误信息"
  std::string text;
};
// "确认耳机、麦克风测试正常？ 确认结束测试？"; answered by OnFinishAnswered.
struct AskFinished {};
// A line for the debug log.
struct Log {
  std::string text;
};
// The station forgets the exam number (the check failed).
struct ClearExamNumber {};
// The window closes with OK (`accepted`) or cancel.
struct Close {
  bool accepted = false;
};

}  // namespace check

using CheckCommand =
    std::variant<check::CopyPrompts, check::Play, check::StopAll, check::SetButtons,
                 check::SetInstruction, check::SetMicVolume, check::ShowMicSlider,
                 check::DrawWaveform, check::SetRecordGauge, check::StartTestRecording,
                 check::StopTestRecording, check::StartRecordTimer, check::StopRecordTimer,
                 check::StartSystemTestTimer, check::SaveWaveformPicture, check::ShowWarning,
                 check::ShowError, check::AskFinished, check::Log, check::ClearExamNumber,
                 check::Close>;
using CheckCommands = std::vector<CheckCommand>;

struct CheckSetup {
  std::string check_mode;  // "GaoKao", "ZhongKao" or another
  int mic_position = 0;    // the microphone volume to set (GaoKao and ZhongKao), 0 for none
  bool system_test = false;
  std::string admin_password;
  std::filesystem::path work_folder;  // the prompts and MoreInf.ini
  std::filesystem::path test_wav;     // the test recording (Test.bmp goes beside it)
};

// What the flow reads beside its events.
struct CheckTools {
  // The voice check of a recording: true when the voice is too weak for `gaokao`'s threshold
  // (or the other one).
  std::function<bool(const std::filesystem::path& wav, bool gaokao)> too_weak;
  // The local time as "yyyy-MM-dd hh:mm:ss".
  std::function<std::string()> now_text;
};

class EquipmentCheck {
 public:
  EquipmentCheck(CheckSetup setup, CheckTools tools);

  // The window shows for the first time.
  CheckCommands Open();
  CheckCommands OnMicVolumeSet(bool ok);
  CheckCommands OnPlayerEnded();
  CheckCommands OnPlayerFailed();  // the file cannot be played
  CheckCommands OnPlayClick();
  CheckCommands OnRecordClick();
  CheckCommands OnTestClick();
  CheckCommands OnExitClick();
  CheckCommands OnRecorderStarted(int code);  // below 0: failed
  CheckCommands OnRecorderStopped(int code);
  CheckCommands OnRecordTimer();
  CheckCommands OnSystemTestTimer();
  CheckCommands OnFinishAnswered(bool yes);
  void OnLevel(int level);
  // The administrator's password: the right one ends the check with OK at once; anything
  // else warns and the check goes on. `ended` tells which.
  CheckCommands AdminFinish(const std::string& typed, bool& ended);
  // Exit from the server.
  CheckCommands Cancel();

  int FailureCount() const { return failure_count_; }
  const audio::TWaveForm& Waveform() const { return waveform_; }

 private:
  void Enable(bool play, bool record, bool test, bool exit, CheckCommands& out);
  void Instruct(std::string text, CheckCommands& out);
  void Fail(std::string text, CheckCommands& out);
  void Judge(CheckCommands& out);
  void AddLog(const std::string& what, CheckCommands& out);
  void Finish(CheckCommands& out);
  std::filesystem::path WorkFile(const std::string& name) const;

  const CheckSetup setup_;
  const CheckTools tools_;
  audio::TWaveForm waveform_;
  std::string state_;  // what the player plays: "Start", "Play", "Normal", "End"
  check::SetButtons buttons_;
  int countdown_ = 0;
  int failure_count_ = 0;
  int log_count_ = 0;
  bool passed_ = false;
  bool opened_ = false;
};

}  // namespace lumora::booth
