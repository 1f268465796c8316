// The booth's small windows under Qt's offscreen platform: the confirmation window, the start
// countdown and the no-sound hint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "capture_server.h"
#include "lumora/booth/curl_transfer.h"
#include "lumora/booth/ui/frm_nosound_hint.h"
#include "lumora/booth/ui/frm_small.h"
#include "lumora/booth/ui/window_transfer.h"

namespace lumora::booth::ui {
namespace {

// Holds no state: each test builds its own window, and the application object comes from main.
class WindowsTest : public ::testing::Test {};

// Blanks around the number and its letter case are ignored. An empty field and a wrong number each
// have their own message, and both leave the window open for another try.
TEST_F(WindowsTest, ConfirmationTakesTheNumberInAnyLetterCase) {
  struct Row {
    const char* typed;
    bool accepted;
    std::vector<std::string> messages;
  } rows[] = {
      {"ab01", true, {}},
      {"  AB01 ", true, {}},
      {"", false, {"请输入准考证号!       "}},
      {"AB02", false,
       {"当前输入的准考证号与登陆时输入的不一致! 请重新输入, 或重新登陆!     "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    std::vector<std::string> shown;
    // Messages arrive through the callback, so the test can collect them without a message box
    // waiting for a click.
    TfrmConfirm window("AB01", "考生", {}, [&](const std::string& text) { shown.push_back(text); });
    window.show();
    // The controls are found by object name, so renaming one in the window breaks this lookup.
    auto* field = window.findChild<QLineEdit*>("edtExamNumber");
    ASSERT_NE(field, nullptr);
    field->setText(row.typed);
    window.findChild<QPushButton*>("bbtnOk")->click();
    EXPECT_EQ(window.result() == QDialog::Accepted, row.accepted);
    // A new dialog's result already differs from Accepted, so visibility is checked as well to
    // show that a refusal did not close it.
    EXPECT_EQ(window.isVisible(), !row.accepted);
    EXPECT_EQ(shown, row.messages);
  }
}

TEST_F(WindowsTest, SystemTestConfirmsAfterOneSecond) {
  TfrmConfirm window("0101", "考生", {}, [](const std::string&) {});
  window.SetSystemTest("0101");
  window.show();
  // The two waits bracket the one-second delay: at about 700 ms nothing may be confirmed yet, at
  // about 1400 ms it must be.
  QTest::qWait(700);
  EXPECT_NE(window.result(), QDialog::Accepted);
  QTest::qWait(700);
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_F(WindowsTest, CountdownShowsEveryNumberDownToZeroThenCloses) {
  TfrmStatus window;
  auto* label = window.findChild<QLabel*>("lblMessage");
  QStringList seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Sampling every 50 ms sees each text many times, so only a change is recorded, and other
    // texts of the label are skipped.
    if (label->text().startsWith("开考") && (seen.isEmpty() || seen.back() != label->text())) {
      seen.push_back(label->text());
    }
  });
  // Must start before RunCountdown, which returns only after the countdown; the timer fires from
  // the event loop running inside it.
  watch.start(50);
  QElapsedTimer clock;
  clock.start();
  window.RunCountdown(3);
  const qint64 elapsed = clock.elapsed();
  // The first number shown is one below the argument: 3 gives 2, 1, 0.
  EXPECT_EQ(seen, (QStringList{"开考倒计时  2 秒后考试开始...", "开考倒计时  1 秒后考试开始...",
                               "开考倒计时  0 秒后考试开始..."}));
  // Shown for one tick per number and one more for the close: about four seconds for 3.
  EXPECT_GE(elapsed, 3500);
  // Leaves about two seconds of slack for a slow machine.
  EXPECT_LT(elapsed, 6000);
  EXPECT_FALSE(window.isVisible());
}

// Each problem is a path, a bracketed place and a click hint. The report keeps only the places,
// each with a "|" in front, and adds the verdict of the pressed button.
TEST_F(WindowsTest, NoSoundHintReportsTheListedItems) {
  const std::vector<std::string> problems = {"1.wav[第1大题第2小题](点击试听)",
                                             "sub\\5.wav[第3大题第1小题](点击试听)"};
  struct Row {
    const char* name;
    bool retest;
    bool answer;
    std::vector<std::string> sent;
  } rows[] = {
      {"re-test", true, true, {"|[第1大题第2小题]|[第3大题第1小题]", "录音异常，申请重考"}},
      {"fine", false, true, {"|[第1大题第2小题]|[第3大题第1小题]", "录音正常，不重考"}},
      {"No keeps the dialog open", true, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> sent;
    std::vector<std::string> resolved;
    TfrmNosoundHint::Hooks hooks;
    // Records each path asked for, so an empty list proves that no playback was attempted.
    hooks.resolve = [&](const std::string& path) {
      resolved.push_back(path);
      return QString();
    };
    hooks.send = [&](const std::string& checkstr, const std::string& checkrst) {
      sent = {checkstr, checkrst};
    };
    // Stands in for the confirming question. A No must prevent the sending as well as the closing,
    // so sent stays empty in the last row.
    hooks.ask = [&](const QString&) { return row.answer; };
    TfrmNosoundHint window(problems, hooks);
    window.show();
    // The path is cut off up to the bracket, folder included.
    EXPECT_EQ(window.Entries()->item(1)->text().toStdString(), "[第3大题第1小题](点击试听)");
    window.ListenButton()->click();  // nothing selected: nothing played
    EXPECT_TRUE(resolved.empty());
    (row.retest ? window.RetestButton() : window.FineButton())->click();
    EXPECT_EQ(sent, row.sent);
    EXPECT_EQ(window.result() == QDialog::Accepted, row.answer);
  }
}

// A server that accepts and says nothing: while the request waits for its limit, the window
// thread goes on with its timers, and a request that a timer makes meanwhile waits for the
// first and then goes through.
TEST_F(WindowsTest, TransfersLeaveTheWindowThreadRunning) {
  using namespace std::chrono_literals;
  std::atomic<int> connections{0};
  testing::CaptureServer server([&](int fd, std::atomic<bool>& stopping) {
    if (connections++ == 0) {
      // Silent until the booth gives up and closes.
      char byte;
      while (!stopping && recv(fd, &byte, 1, MSG_DONTWAIT) != 0) testing::Idle(20ms, stopping);
      return;
    }
    testing::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  CurlTransferConfig config;
  config.server_host = "127.0.0.1";
  config.http_port = server.Port();
  config.limits.no_progress = 1000ms;
  WindowTransfer transfer(std::make_unique<CurlTransfer>(config));
  int ticks = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  HttpReply nested;
  QTimer::singleShot(150, [&] { nested = transfer.Get("/Start", {}, nullptr); });
  QElapsedTimer took;
  took.start();
  const HttpReply silent = transfer.Get("/Check", {{"user", "0101"}}, nullptr);
  EXPECT_EQ(silent.outcome.code(), BoothErrc::kTimedOut) << silent.outcome.cause();
  EXPECT_GE(took.elapsed(), 1000);
  EXPECT_LT(took.elapsed(), 4000);
  EXPECT_GE(ticks, 10) << "the timers ran while the request waited";
  EXPECT_TRUE(nested.ok()) << nested.outcome.cause();
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace lumora::booth::ui

// Under LeakSanitizer: the sound server's client library keeps a connection context that
// Qt Multimedia's PulseAudio backend never frees; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

// The windows need an application object for the whole run, made before any test.
int main(int argc, char** argv) {
  // Must come before the QApplication, whose constructor picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The application object is a local of main and so outlives every test's windows.
  return RUN_ALL_TESTS();
}
