/*
 * Runs the candidate's headphone and microphone check as a state machine that only decides: the
 * steps return commands for the caller to carry out, and results come back through the handlers.
 * Open leads through the volume setting to the first prompt. A recording then passes through
 * OnRecordClick, OnRecorderStarted, OnRecordTimer and OnRecorderStopped to Judge, which decides
 * whether the exit button opens. state_ names the sound being played and tells OnPlayerEnded what
 * follows it, while buttons_, passed_ and failure_count_ carry the outcome from one attempt to the
 * next.
 */
#include "lumora/booth/equipment_check.h"

#include <algorithm>
#include <system_error>

#include "lumora/booth/more_inf.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

constexpr int kRecordSeconds = 10;
// Compared with ">", so a clip percentage of exactly 11 still passes.
constexpr int kClipLimit = 11;
constexpr int kMaxMic = 95;
// Counted failures 1 and 2 ask for another recording; the third sets passed_ and lets the
// candidate through.
constexpr int kFailuresToPass = 3;

// The two modes share only the microphone volume handling. Judge and OnExitClick compare with
// "GaoKao" alone, so "ZhongKao" is judged there by the general rule.
bool GaoKaoLike(const std::string& mode) { return mode == "GaoKao" || mode == "ZhongKao"; }

std::string RecordError(int code) {
  return "录音错误 " + std::to_string(code) + " ,请找监控老师处理!   ";
}

}  // namespace

EquipmentCheck::EquipmentCheck(CheckSetup setup, CheckTools tools)
    : setup_(std::move(setup)), tools_(std::move(tools)), waveform_(80, 300) {}

fs::path EquipmentCheck::WorkFile(const std::string& name) const {
  return setup_.work_folder / name;
}

CheckCommands EquipmentCheck::Open() {
  CheckCommands out;
  // A second call yields no commands, so the prompts are not copied or started twice.
  if (opened_) return out;
  opened_ = true;
  waveform_.AddLevel(0, true);
  out.push_back(check::DrawWaveform{});
  Enable(false, false, false, false, out);
  out.push_back(check::CopyPrompts{setup_.work_folder});
  const int mic = setup_.mic_position;
  if (GaoKaoLike(setup_.check_mode) && mic > 0) {
    // Capped at kMaxMic: a position of 100 is set as 95, while 60 stays 60.
    out.push_back(check::SetMicVolume{std::min(mic, kMaxMic)});
    return out;  // goes on in OnMicVolumeSet
  }
  out.push_back(check::ShowMicSlider{false, 0});
  // No volume is being set, so no result would come back; the next step is called directly. It
  // adds no second slider command, because its own mode and position test is false here too.
  for (CheckCommand& command : OnMicVolumeSet(false)) out.push_back(std::move(command));
  return out;
}

CheckCommands EquipmentCheck::OnMicVolumeSet(bool ok) {
  CheckCommands out;
  if (GaoKaoLike(setup_.check_mode) && setup_.mic_position > 0) {
    out.push_back(check::ShowMicSlider{ok, std::min(setup_.mic_position, kMaxMic)});
  }
  // A system test starts recording without a click, and OnSystemTestTimer later stands in for the
  // playback and exit clicks.
  if (setup_.system_test) {
    for (CheckCommand& command : OnRecordClick()) out.push_back(std::move(command));
    out.push_back(check::StartSystemTestTimer{});
    return out;
  }
  Instruct("请戴好耳机，听提示音。提示音结束后，按钮即可使用。", out);
  state_ = "Start";
  out.push_back(check::Play{WorkFile("wavCheck1.wav")});
  return out;
}

CheckCommands EquipmentCheck::OnPlayerEnded() {
  CheckCommands out;
  const std::string state = state_;
  // Cleared before acting, so a repeated end report for the same sound changes nothing.
  state_.clear();
  if (state == "Start" || state == "Play") {
    // Test and exit keep their values: a candidate who has already passed can replay the headphone
    // sound without losing the exit button.
    Enable(true, true, buttons_.test, buttons_.exit, out);
  } else if (state == "Normal") {
    out.push_back(check::StopAll{});
    Enable(true, true, true, buttons_.exit, out);
  } else if (state == "End") {
    buttons_.record = buttons_.test = false;
    out.push_back(buttons_);
    out.push_back(check::Close{true});
  }
  return out;
}

CheckCommands EquipmentCheck::OnPlayerFailed() {
  CheckCommands out;
  Fail("Can not open wave file!    ", out);
  return out;
}

// What the candidate does next, from the buttons that are open: the line is never blank
// while the candidate has something to do. With every button closed, the step under way
// (playing, recording, the closing prompt) has set its own line.
void EquipmentCheck::Enable(bool play, bool record, bool test, bool exit, CheckCommands& out) {
  buttons_ = {play, record, test, exit};
  out.push_back(buttons_);
  // Exit is tested first because after a pass record and test are usually open as well, and would
  // otherwise match the line that asks for another reading.
  if (exit) {
    Instruct(test ? "录音正常。可点击“放音”听一听自己的录音，然后点击“完成”结束测试。"
                  : "请点击“完成”结束测试。",
             out);
  } else if (record && test) {
    Instruct("请点击“录音”，再朗读一次，声音要清楚、适中。", out);
  } else if (record) {
    Instruct("请点击“试听”检查耳机的声音，再点击“录音”，朗读十秒钟。", out);
  } else if (play || test) {
    Instruct("请点击“试听”或“放音”。", out);
  }
}

void EquipmentCheck::Instruct(std::string text, CheckCommands& out) {
  out.push_back(check::SetInstruction{std::move(text)});
}

CheckCommands EquipmentCheck::OnPlayClick() {
  CheckCommands out;
  out.push_back(check::StopAll{});
  buttons_.play = buttons_.record = false;
  out.push_back(buttons_);
  Instruct("正在播放耳机测试音…", out);
  state_ = "Play";
  out.push_back(check::Play{WorkFile("wavCheck2.wav")});
  return out;
}

CheckCommands EquipmentCheck::OnRecordClick() {
  CheckCommands out;
  out.push_back(check::StopAll{});
  Enable(false, false, false, buttons_.exit, out);
  std::error_code ignored;
  fs::create_directories(setup_.test_wav.parent_path(), ignored);
  // The old recording is removed first, so that Judge does not take an earlier attempt for the new
  // one if nothing gets written.
  fs::remove(setup_.test_wav, ignored);
  waveform_.ResetCounters(0);
  countdown_ = kRecordSeconds;
  out.push_back(check::StartTestRecording{setup_.test_wav});
  return out;
}

CheckCommands EquipmentCheck::OnRecorderStarted(int code) {
  CheckCommands out;
  if (code < 0) {
    Fail(RecordError(code), out);
    return out;
  }
  Instruct("正在录音，请朗读…", out);
  out.push_back(check::StartRecordTimer{});
  return out;
}

void EquipmentCheck::OnLevel(int level) { waveform_.AddLevel(std::clamp(level, 0, 100)); }

// Shows the seconds gone, then counts down. From 10, the first tick shows 0 and the tenth shows 9;
// the eleventh finds countdown_ at 0, shows 10 and stops the recording. The verdict waits for
// OnRecorderStopped.
CheckCommands EquipmentCheck::OnRecordTimer() {
  CheckCommands out;
  out.push_back(check::SetRecordGauge{kRecordSeconds - countdown_});
  if (countdown_ > 0) {
    --countdown_;
    return out;
  }
  out.push_back(check::StopRecordTimer{});
  out.push_back(check::StopTestRecording{});
  return out;
}

CheckCommands EquipmentCheck::OnRecorderStopped(int code) {
  CheckCommands out;
  if (code < 0) {
    Fail(RecordError(code), out);
    return out;
  }
  Instruct("正在检查录音…", out);
  Judge(out);
  return out;
}

// In "GaoKao" mode a weak recording is refused without being counted, and only clipping adds to
// failure_count_. In the other modes weakness is what counts, and clipping is not looked at.
void EquipmentCheck::Judge(CheckCommands& out) {
  if (setup_.check_mode == "GaoKao") {
    if (tools_.too_weak(setup_.test_wav, true)) {
      AddLog("声音太小,", out);
      out.push_back(check::ShowWarning{"声音太小, 请再朗读一次!"});
      Enable(true, true, true, false, out);
    } else if (waveform_.ClipPercent() > kClipLimit) {
      ++failure_count_;
      AddLog("声音太大,", out);
      if (failure_count_ < kFailuresToPass) {
        out.push_back(check::ShowWarning{"声音太大, 请再朗读一次!"});
        Enable(true, true, true, false, out);
      } else {
        // passed_ also makes OnExitClick skip its own check of the recording.
        passed_ = true;
        Enable(true, true, true, true, out);
      }
    } else {
      Enable(true, true, true, true, out);
    }
    return;
  }
  if (!tools_.too_weak(setup_.test_wav, false)) {
    Enable(true, true, true, true, out);
    return;
  }
  ++failure_count_;
  out.push_back(check::ShowWarning{"声音太小,  请再 \"录音\" 朗读一次!"});
  if (failure_count_ < kFailuresToPass) {
    Enable(true, true, true, false, out);
  } else {
    passed_ = true;
    Enable(true, false, true, true, out);
  }
}

void EquipmentCheck::AddLog(const std::string& what, CheckCommands& out) {
  // Counted before the write, so entries run RecordLog1, RecordLog2 and so on, and a failed write
  // still uses up its number. A file error becomes a log command and does not interrupt the check.
  ++log_count_;
  try {
    IniFile ini(WorkFile(std::string(kMoreInfName)));
    ini.WriteString("CheckDev", "RecordLog" + std::to_string(log_count_), what + tools_.now_text());
  } catch (const std::exception& error) {
    out.push_back(check::Log{error.what()});
  }
}

// Shared ending for player and recorder errors: the exam number is cleared and the window closes
// as not accepted, with no further attempt.
void EquipmentCheck::Fail(std::string text, CheckCommands& out) {
  out.push_back(check::StopAll{});
  out.push_back(check::ShowError{std::move(text)});
  out.push_back(check::ClearExamNumber{});
  out.push_back(check::Close{false});
}

CheckCommands EquipmentCheck::OnTestClick() {
  CheckCommands out;
  out.push_back(check::StopAll{});
  Enable(false, false, false, buttons_.exit, out);
  if (fs::exists(setup_.test_wav)) {
    Instruct("正在播放你的录音…", out);
    state_ = "Normal";
    out.push_back(check::Play{setup_.test_wav});
  }
  return out;
}

CheckCommands EquipmentCheck::OnExitClick() {
  CheckCommands out;
  Enable(false, false, false, false, out);
  out.push_back(check::SaveWaveformPicture{setup_.test_wav.parent_path() / "Test.bmp"});
  out.push_back(check::StopAll{});
  // A system test ends here whatever the recording sounds like, and without the closing question.
  if (setup_.system_test) {
    Finish(out);
    return out;
  }
  // The file is checked again on leaving, unless passed_ was set by repeated failures; a good
  // verdict from Judge does not set it.
  if (!passed_) {
    if (setup_.check_mode == "GaoKao") {
      if (tools_.too_weak(setup_.test_wav, true)) {
        out.push_back(check::ShowWarning{"声音太小, 请再朗读一次!"});
        Enable(true, true, true, false, out);
        return out;
      }
    } else if (tools_.too_weak(setup_.test_wav, false)) {
      ++failure_count_;
      // Even the third failure returns with exit closed; passed_ takes effect at the next click on
      // exit.
      if (failure_count_ >= kFailuresToPass) passed_ = true;
      out.push_back(check::ShowWarning{"声音太小, 请再 \"录音\" 朗读一次!"});
      Enable(true, true, false, false, out);
      return out;
    }
  }
  try {
    IniFile ini(WorkFile(std::string(kMoreInfName)));
    ini.WriteInteger("CheckDev", "RecordLogCount", log_count_);
    ini.WriteInteger("CheckDev", "Count", failure_count_);
  } catch (const std::exception& error) {
    out.push_back(check::Log{error.what()});
  }
  out.push_back(check::AskFinished{});
  return out;
}

CheckCommands EquipmentCheck::OnFinishAnswered(bool yes) {
  CheckCommands out;
  // OnExitClick closed all the buttons before asking, so a "no" has to open them again.
  if (!yes) {
    Enable(true, true, true, true, out);
    return out;
  }
  Finish(out);
  return out;
}

void EquipmentCheck::Finish(CheckCommands& out) {
  Instruct("测试结束，请等待考试开始。", out);
  // The window stays open until the closing prompt ends; OnPlayerEnded then sees "End" and closes
  // it as accepted.
  state_ = "End";
  out.push_back(check::Play{WorkFile("wavCheck3.wav")});
}

CheckCommands EquipmentCheck::OnSystemTestTimer() {
  // Both clicks run in one go, so "End" replaces the "Normal" state set by the playback click, and
  // the closing prompt is the last sound started.
  CheckCommands out = OnTestClick();
  for (CheckCommand& command : OnExitClick()) out.push_back(std::move(command));
  return out;
}

CheckCommands EquipmentCheck::AdminFinish(const std::string& typed, bool& ended) {
  CheckCommands out;
  ended = false;
  // An empty configured password matches nothing, so a blank entry cannot end the check when none
  // is set.
  if (setup_.admin_password.empty() || typed != setup_.admin_password) {
    out.push_back(check::ShowWarning{"管理员密码错误!"});
    return out;
  }
  ended = true;
  out.push_back(check::StopAll{});
  Enable(false, false, false, false, out);
  out.push_back(check::Close{true});
  return out;
}

// Closes as not accepted, like Fail, but shows no error and leaves the exam number alone.
CheckCommands EquipmentCheck::Cancel() { return {check::StopAll{}, check::Close{false}}; }

}  // namespace lumora::booth
