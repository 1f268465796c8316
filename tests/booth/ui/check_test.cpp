// TfrmCheck, the equipment check, on the offscreen platform with a private sound server: its
// voice prompts play to their end, the test recording comes from the virtual microphone, and
// the window's results land in MoreInf.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "booth_fakes.h"
#include "lumora/booth/booth_core.h"
#include "lumora/booth/ui/frm_check.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth::ui {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedAudio;
using testing::ScriptedExam;
using testing::ScriptedPlatform;
using testing::ScriptedWindows;

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("booth-check-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "c" / "ZUKTemp");
    options_.drives.Map("c:", root_ / "c");
    core_ = std::make_unique<BoothCore>(
        options_,
        BoothServices{
            windows_, platform_, exam_, audio_, clock_,
            [](const CurlTransferConfig&) -> std::unique_ptr<Transfer> { return nullptr; }},
        "127.0.0.1", "0.1");
    windows_.answers = {true, true, true, true};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Waits until `done` holds, letting the window's timers and players run.
  static bool WaitFor(const std::function<bool()>& done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > seconds * 1000) return false;
      QTest::qWait(50);
    }
    return true;
  }

  fs::path root_;
  BoothOptions options_;
  ScriptedWindows windows_;
  ScriptedPlatform platform_;
  ScriptedExam exam_;
  ScriptedAudio audio_;
  SystemClock clock_;
  std::unique_ptr<BoothCore> core_;
};

TEST_F(CheckTest, SystemTestModeFinishesByItself) {
  core_->Session().system_test = true;
  TfrmCheck window(core_->Session(), "c:\\ZUKTemp\\");
  int result = -1;
  QObject::connect(&window, &QDialog::finished, [&](int code) { result = code; });
  window.show();
  ASSERT_TRUE(WaitFor([&] { return result != -1; }, 40));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(fs::exists(root_ / "c" / "Test" / "Test.wav"));
  EXPECT_TRUE(fs::exists(root_ / "c" / "Test" / "Test.bmp"));
  EXPECT_TRUE(fs::exists(root_ / "c" / "ZUKTemp" / "wavCheck1.wav"));
  EXPECT_TRUE(windows_.messages.empty());
}

TEST_F(CheckTest, ASilentMicrophoneFailsThreeTimesThenMayFinish) {
  TfrmCheck window(core_->Session(), "c:\\ZUKTemp\\");
  int result = -1;
  QObject::connect(&window, &QDialog::finished, [&](int code) { result = code; });
  window.show();
  // Nothing can be pressed before the opening prompt has played.
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }, 5));
  EXPECT_FALSE(window.RecordButton()->isEnabled());
  EXPECT_FALSE(window.ExitButton()->isEnabled());
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(WaitFor([&] { return window.RecordButton()->isEnabled(); }, 40));
    // The line says what to do next at every step, also after a recording.
    EXPECT_FALSE(window.Instruction().isEmpty());
    window.RecordButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window.FailureCount() == attempt; }, 20));
    EXPECT_EQ(windows_.LastMessage(), "声音太小,  请再 \"录音\" 朗读一次!");
    EXPECT_EQ(window.ExitButton()->isEnabled(), attempt == 3);
    EXPECT_FALSE(window.Instruction().isEmpty());
  }
  window.ExitButton()->click();
  ASSERT_TRUE(WaitFor([&] { return result != -1; }, 30));
  EXPECT_EQ(result, QDialog::Accepted);
  ASSERT_FALSE(windows_.questions.empty());
  EXPECT_EQ(windows_.questions.back(), "确认耳机、麦克风测试正常？ 确认结束测试？");
  const IniFile more(root_ / "c" / "ZUKTemp" / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("CheckDev", "Count", ""), "3");
}

// The buttons wait for the opening prompt to end: each prompt is no longer than the one of
// its place (opening 11.4 s, headphone sample 6.4 s, closing 5.4 s).
TEST(CheckPromptsTest, NoLongerThanTheirPlaces) {
  const struct {
    const char* resource;
    double limit_s;
  } prompts[] = {{":/wave/WAVCHECKSTAND", 11.4}, {":/wave/WAVCHECKINTRO", 6.4},
                 {":/wave/WAVCHECKWAIT", 5.4}};
  for (const auto& prompt : prompts) {
    SCOPED_TRACE(prompt.resource);
    QFile file(prompt.resource);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    // PCM WAV: the byte rate at offset 28, then the chunks after the format.
    ASSERT_GE(wav.size(), 44);
    auto u32 = [&](qsizetype at) {
      return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(wav.constData() + at));
    };
    const double byte_rate = u32(28);
    qsizetype at = 12;
    double seconds = -1;
    while (at + 8 <= wav.size()) {
      const quint32 size = u32(at + 4);
      if (wav.mid(at, 4) == "data") {
        seconds = size / byte_rate;
        break;
      }
      at += 8 + size + (size & 1);
    }
    EXPECT_GT(seconds, 1.0);
    EXPECT_LE(seconds, prompt.limit_s);
  }
}

TEST_F(CheckTest, OnlyTheAdministratorPasswordEndsTheCheckEarly) {
  core_->Session().settings.admin_password = "s3cret";
  TfrmCheck window(core_->Session(), "c:\\ZUKTemp\\");
  int result = -1;
  QObject::connect(&window, &QDialog::finished, [&](int code) { result = code; });
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }, 5));
  for (const char* wrong : {"", "S3CRET", "s3cret ", "plovkert"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(window.AdminFinish(wrong));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(windows_.LastMessage(), "管理员密码错误!");
  }
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(window.AdminFinish("s3cret"));
  EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
}  // namespace lumora::booth::ui

// Under LeakSanitizer: the sound server's client library keeps a connection context that
// Qt Multimedia's PulseAudio backend never frees; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

// The application object for the whole run, and a private sound server (scripts/
// test-sound-server.sh) when the run has none of its own.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string dir = "/tmp/booth-check-pulse-" + std::to_string(getpid());
  const bool own_server = !std::getenv("PULSE_SERVER");
  if (own_server) {
    const std::string start = "bash " LUMORA_SOUND_SCRIPT " start " + dir;
    FILE* out = popen(start.c_str(), "r");
    char line[512] = {};
    std::string last;
    while (out && fgets(line, sizeof line, out)) last = line;
    if (!out || pclose(out) != 0 || last.rfind("PULSE_SERVER=", 0) != 0) {
      fprintf(stderr, "check test: the sound server did not start\n");
      return 1;
    }
    last.erase(last.find_last_not_of("\n") + 1);
    setenv("PULSE_SERVER", last.substr(13).c_str(), 1);
  }
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (own_server) {
    std::system(("bash " LUMORA_SOUND_SCRIPT " stop " + dir + " && rm -rf " + dir).c_str());
  }
  return result;
}
