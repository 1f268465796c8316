// The equipment check's logic as a table: each event of a script, then every command the
// window gets from it, with the answered commands (microphone volume, recorder, the closing
// question) answered as the window answers them.
#include "lumora/booth/equipment_check.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "lumora/common/ini_file.h"

namespace lumora::booth {
namespace {

namespace fs = std::filesystem;

struct Describe {
  std::string operator()(const check::CopyPrompts&) const { return "copy prompts"; }
  std::string operator()(const check::Play& c) const {
    return "play " + c.file.filename().string();
  }
  std::string operator()(const check::StopAll&) const { return "stop all"; }
  std::string operator()(const check::SetButtons& c) const {
    return std::string("buttons ") + (c.play ? "P" : "-") + (c.record ? "R" : "-") +
           (c.test ? "T" : "-") + (c.exit ? "E" : "-");
  }
  std::string operator()(const check::SetInstruction& c) const { return "say " + c.text; }
  std::string operator()(const check::SetMicVolume& c) const {
    return "mic volume " + std::to_string(c.volume);
  }
  std::string operator()(const check::ShowMicSlider& c) const {
    return c.visible ? "mic slider " + std::to_string(c.volume) : "no mic slider";
  }
  std::string operator()(const check::DrawWaveform&) const { return "draw"; }
  std::string operator()(const check::SetRecordGauge& c) const {
    return "gauge " + std::to_string(c.value);
  }
  std::string operator()(const check::StartTestRecording& c) const {
    return "record " + c.file.filename().string();
  }
  std::string operator()(const check::StopTestRecording&) const { return "stop recording"; }
  std::string operator()(const check::StartRecordTimer&) const { return "timer on"; }
  std::string operator()(const check::StopRecordTimer&) const { return "timer off"; }
  std::string operator()(const check::StartSystemTestTimer&) const { return "system timer"; }
  std::string operator()(const check::SaveWaveformPicture& c) const {
    return "save " + c.file.filename().string();
  }
  std::string operator()(const check::ShowWarning& c) const { return "warn " + c.text; }
  std::string operator()(const check::ShowError& c) const { return "error " + c.text; }
  std::string operator()(const check::AskFinished&) const { return "ask"; }
  std::string operator()(const check::Log&) const { return "log"; }
  std::string operator()(const check::ClearExamNumber&) const { return "clear number"; }
  std::string operator()(const check::Close& c) const {
    return c.accepted ? "close ok" : "close cancel";
  }
};

using Lines = std::vector<std::string>;

// The window's side: writes every command down and answers the ones that have an answer.
struct CheckWindow {
  explicit CheckWindow(EquipmentCheck& checked) : flow(checked) {}
  EquipmentCheck& flow;
  Lines log;
  bool mic_settable = true;
  int start_code = 0, stop_code = 0;
  bool finish_answer = true;

  void Run(CheckCommands commands) {
    std::deque<CheckCommand> queue(commands.begin(), commands.end());
    while (!queue.empty()) {
      const CheckCommand command = queue.front();
      queue.pop_front();
      log.push_back(std::visit(Describe{}, command));
      CheckCommands answer;
      if (std::holds_alternative<check::SetMicVolume>(command)) {
        answer = flow.OnMicVolumeSet(mic_settable);
      } else if (std::holds_alternative<check::StartTestRecording>(command)) {
        answer = flow.OnRecorderStarted(start_code);
      } else if (std::holds_alternative<check::StopTestRecording>(command)) {
        answer = flow.OnRecorderStopped(stop_code);
      } else if (std::holds_alternative<check::AskFinished>(command)) {
        answer = flow.OnFinishAnswered(finish_answer);
      }
      queue.insert(queue.begin(), answer.begin(), answer.end());
    }
  }
};

constexpr const char* kListenFirst = "say 请点击“试听”检查耳机的声音，再点击“录音”，朗读十秒钟。";
constexpr const char* kRecordAgain = "say 请点击“录音”，再朗读一次，声音要清楚、适中。";
constexpr const char* kAllOpen =
    "say 录音正常。可点击“放音”听一听自己的录音，然后点击“完成”结束测试。";
constexpr const char* kTooQuiet = "warn 声音太小,  请再 \"录音\" 朗读一次!";

// Ten record-timer ticks count the gauge up; the eleventh stops the recording and judges it.
Lines TenSeconds() {
  Lines out;
  for (int value = 0; value < 10; ++value) out.push_back("gauge " + std::to_string(value));
  return out;
}
Lines Judged(Lines verdict) {
  Lines out = {"gauge 10", "timer off", "stop recording", "say 正在检查录音…"};
  out.insert(out.end(), verdict.begin(), verdict.end());
  return out;
}
const Lines kRecordStart = {"stop all", "buttons ----", "record Test.wav", "say 正在录音，请朗读…",
                            "timer on"};

struct Step {
  std::string event;  // "open", "end" (player), "play", "record", "test", "exit", "tick*N",
                      // "system timer", "admin TEXT", "cancel", "loud"/"quiet" (the voice
                      // check's verdict), "recorded" (the test recording written), and what
                      // the window will answer: "refuse finish", "start fails",
                      // "mic not settable"
  Lines expected;
};
struct Case {
  std::string name;
  CheckSetup setup;
  std::vector<Step> script;
  int failures = -1;  // expected failure count at the end (when not -1)
  std::string count;  // expected [CheckDev] Count in MoreInf.ini (when not empty)
};

class EquipmentCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("equipment-check-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "ZUKTemp");
  }
  void TearDown() override { fs::remove_all(root_); }

  CheckSetup Setup(std::string mode = "", int mic = 0, bool system_test = false) {
    CheckSetup setup;
    setup.check_mode = std::move(mode);
    setup.mic_position = mic;
    setup.system_test = system_test;
    setup.admin_password = "s3cret";
    setup.work_folder = root_ / "ZUKTemp";
    setup.test_wav = root_ / "Test" / "Test.wav";
    return setup;
  }

  void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "Test");
    fs::remove(root_ / "ZUKTemp" / "MoreInf.ini");
    bool quiet = true;
    CheckTools tools;
    tools.too_weak = [&](const fs::path&, bool) { return quiet; };
    tools.now_text = [] { return std::string("2027-01-03 08:00:00"); };
    EquipmentCheck flow(c.setup, tools);
    CheckWindow window(flow);
    for (const Step& step : c.script) {
      SCOPED_TRACE(step.event);
      window.log.clear();
      const std::string& e = step.event;
      if (e == "open") {
        window.Run(flow.Open());
      } else if (e == "end") {
        window.Run(flow.OnPlayerEnded());
      } else if (e == "play") {
        window.Run(flow.OnPlayClick());
      } else if (e == "record") {
        window.Run(flow.OnRecordClick());
        // The recorder writes the file the test then plays.
        std::ofstream(c.setup.test_wav) << "RIFF";
      } else if (e == "test") {
        window.Run(flow.OnTestClick());
      } else if (e == "exit") {
        window.Run(flow.OnExitClick());
      } else if (e == "system timer") {
        window.Run(flow.OnSystemTestTimer());
      } else if (e == "cancel") {
        window.Run(flow.Cancel());
      } else if (e == "refuse finish") {
        window.finish_answer = false;
      } else if (e == "start fails") {
        window.start_code = -5;
      } else if (e == "loud") {
        quiet = false;
        for (int i = 0; i < 100; ++i) flow.OnLevel(100);
      } else if (e == "recorded") {
        std::ofstream(c.setup.test_wav) << "RIFF";
      } else if (e == "quiet") {
        quiet = true;
      } else if (e == "mic not settable") {
        window.mic_settable = false;
      } else if (e.rfind("tick*", 0) == 0) {
        for (int i = std::stoi(e.substr(5)); i > 0; --i) window.Run(flow.OnRecordTimer());
      } else if (e.rfind("admin ", 0) == 0) {
        bool ended = false;
        window.Run(flow.AdminFinish(e.substr(6), ended));
        window.log.push_back(ended ? "ended" : "goes on");
      } else {
        FAIL() << "unknown event " << e;
      }
      EXPECT_EQ(window.log, step.expected);
    }
    if (c.failures >= 0) {
      EXPECT_EQ(flow.FailureCount(), c.failures);
    }
    if (!c.count.empty()) {
      EXPECT_EQ(IniFile(root_ / "ZUKTemp" / "MoreInf.ini").ReadString("CheckDev", "Count", ""),
                c.count);
    }
  }

  fs::path root_;
};

Lines Cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Lines kOpening = {"draw",
                        "buttons ----",
                        "copy prompts",
                        "no mic slider",
                        "say 请戴好耳机，听提示音。提示音结束后，按钮即可使用。",
                        "play wavCheck1.wav"};
const Lines kClosing = {"say 测试结束，请等待考试开始。", "play wavCheck3.wav"};

TEST_F(EquipmentCheckTest, StepsOfTheCheck) {
  const Case cases[] = {
      {"a silent microphone fails three times, then the candidate may finish",
       Setup(),
       {{"open", kOpening},
        {"end", {"buttons PR--", kListenFirst}},
        {"play", {"stop all", "buttons ----", "say 正在播放耳机测试音…", "play wavCheck2.wav"}},
        {"end", {"buttons PR--", kListenFirst}},
        {"record", kRecordStart},
        {"tick*11", Cat({TenSeconds(), Judged({kTooQuiet, "buttons PRT-", kRecordAgain})})},
        {"record", kRecordStart},
        {"tick*11", Cat({TenSeconds(), Judged({kTooQuiet, "buttons PRT-", kRecordAgain})})},
        {"record", kRecordStart},
        {"tick*11", Cat({TenSeconds(), Judged({kTooQuiet, "buttons P-TE", kAllOpen})})},
        {"test",
         {"stop all", "buttons ---E", "say 请点击“完成”结束测试。", "say 正在播放你的录音…",
          "play Test.wav"}},
        {"end", {"stop all", "buttons PRTE", kAllOpen}},
        {"exit", Cat({{"buttons ----", "save Test.bmp", "stop all", "ask"}, kClosing})},
        {"end", {"buttons ----", "close ok"}}},
       3,
       "3"},
      {"a voice loud enough passes at once; the closing question may send the candidate back",
       Setup(),
       {{"open", kOpening},
        {"end", {"buttons PR--", kListenFirst}},
        {"record", kRecordStart},
        {"loud", {}},
        {"tick*11", Cat({TenSeconds(), Judged({"buttons PRTE", kAllOpen})})},
        {"refuse finish", {}},
        {"exit", {"buttons ----", "save Test.bmp", "stop all", "ask", "buttons PRTE", kAllOpen}}},
       0,
       "0"},
      {"leaving a weak recording behind counts as a failure and closes the test button",
       Setup(),
       {{"open", kOpening},
        {"end", {"buttons PR--", kListenFirst}},
        {"record", kRecordStart},
        {"loud", {}},
        {"tick*11", Cat({TenSeconds(), Judged({"buttons PRTE", kAllOpen})})},
        {"quiet", {}},
        {"exit",
         {"buttons ----", "save Test.bmp", "stop all", "warn 声音太小, 请再 \"录音\" 朗读一次!",
          "buttons PR--", kListenFirst}}},
       1,
       ""},
      {"GaoKao: the microphone volume is set (capped at 95); too loud three times passes",
       Setup("GaoKao", 120),
       {{"open",
         {"draw", "buttons ----", "copy prompts", "mic volume 95", "mic slider 95",
          "say 请戴好耳机，听提示音。提示音结束后，按钮即可使用。", "play wavCheck1.wav"}},
        {"end", {"buttons PR--", kListenFirst}},
        {"record", kRecordStart},
        {"loud", {}},
        {"tick*11", Cat({TenSeconds(),
                         Judged({"warn 声音太大, 请再朗读一次!", "buttons PRT-", kRecordAgain})})},
        {"record", kRecordStart},
        {"loud", {}},
        {"tick*11", Cat({TenSeconds(),
                         Judged({"warn 声音太大, 请再朗读一次!", "buttons PRT-", kRecordAgain})})},
        {"record", kRecordStart},
        {"loud", {}},
        {"tick*11", Cat({TenSeconds(), Judged({"buttons PRTE", kAllOpen})})}},
       3,
       ""},
      {"ZhongKao: a microphone whose volume cannot be set hides its slider",
       Setup("ZhongKao", 40),
       {{"mic not settable", {}},
        {"open",
         {"draw", "buttons ----", "copy prompts", "mic volume 40", "no mic slider",
          "say 请戴好耳机，听提示音。提示音结束后，按钮即可使用。", "play wavCheck1.wav"}}},
       0,
       ""},
      {"a recorder that cannot start ends the check and the exam number",
       Setup(),
       {{"open", kOpening},
        {"end", {"buttons PR--", kListenFirst}},
        {"start fails", {}},
        {"record",
         {"stop all", "buttons ----", "record Test.wav", "stop all",
          "error 录音错误 -5 ,请找监控老师处理!   ", "clear number", "close cancel"}}},
       0,
       ""},
      {"only the administrator's password ends the check early",
       Setup(),
       {{"open", kOpening},
        {"admin S3CRET", {"warn 管理员密码错误!", "goes on"}},
        {"admin ", {"warn 管理员密码错误!", "goes on"}},
        {"admin s3cret", {"stop all", "buttons ----", "close ok", "ended"}}},
       0,
       ""},
      {"system-test mode records at once and finishes by itself",
       Setup("", 0, true),
       {{"open", Cat({{"draw", "buttons ----", "copy prompts", "no mic slider"},
                      kRecordStart,
                      {"system timer"}})},
        {"recorded", {}},
        {"system timer", Cat({{"stop all", "buttons ----", "say 正在播放你的录音…", "play Test.wav",
                               "buttons ----", "save Test.bmp", "stop all"},
                              kClosing})},
        {"end", {"buttons ----", "close ok"}}},
       0,
       ""},
      {"exit from the server",
       Setup(),
       {{"open", kOpening}, {"cancel", {"stop all", "close cancel"}}},
       0,
       ""},
  };
  for (const Case& c : cases) RunCase(c);
}

// The log of the GaoKao judgement: one dated line per weak or loud recording, then the counts.
TEST_F(EquipmentCheckTest, GaoKaoJudgementsAreLoggedInMoreInf) {
  CheckTools tools;
  bool quiet = true;
  tools.too_weak = [&](const fs::path&, bool gaokao) {
    EXPECT_TRUE(gaokao);
    return quiet;
  };
  tools.now_text = [] { return std::string("2027-01-03 08:00:00"); };
  EquipmentCheck flow(Setup("GaoKao"), tools);
  CheckWindow window(flow);
  window.Run(flow.Open());
  for (int attempt = 0; attempt < 2; ++attempt) {
    window.Run(flow.OnRecordClick());
    if (attempt == 1) {
      quiet = false;
      for (int i = 0; i < 100; ++i) flow.OnLevel(95);
    }
    for (int tick = 0; tick < 11; ++tick) window.Run(flow.OnRecordTimer());
  }
  const IniFile more(root_ / "ZUKTemp" / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("CheckDev", "RecordLog1", ""), "声音太小,2027-01-03 08:00:00");
  EXPECT_EQ(more.ReadString("CheckDev", "RecordLog2", ""), "声音太大,2027-01-03 08:00:00");
  EXPECT_EQ(flow.FailureCount(), 1);
}

}  // namespace
}  // namespace lumora::booth
