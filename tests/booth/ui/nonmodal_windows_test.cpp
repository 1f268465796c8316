// The booth's windows shown without waiting: each call returns at once and the answer comes
// later through its callback, while the window thread goes on with its events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "lumora/booth/ui/booth_box.h"
#include "lumora/booth/ui/frm_nosound_hint.h"
#include "lumora/booth/ui/frm_small.h"

namespace lumora::booth::ui {
namespace {

TEST(NonModalWindows, ABoxAnswersWithTheButtonPressedAndIsDeleted) {
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    std::optional<int> pressed;
    OpenBoothBox(nullptr, QMessageBox::Information, "提示信息", "是否?",
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No, nullptr,
                 [&](int answer) { pressed = answer; });
    // The call hands back no pointer, so the box is found as the application's active modal
    // widget, which works only while it is open.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "the box is up and modal";
    EXPECT_FALSE(pressed);
    // A QPointer turns null when its object is destroyed, so the deletion can be watched without
    // touching a dangling pointer.
    QPointer<QMessageBox> watched = box;
    box->button(button)->click();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(*pressed, button);
    // The answer arrives within click(), but the deletion may need the event loop, hence up to 2 s
    // of waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000));
  }
}

TEST(NonModalWindows, TheCountdownReturnsAtOnceAndTellsRunOutFromCancelled) {
  TfrmStatus window;
  // Empty means no answer yet. EXPECT_FALSE(ran_out) tests for that, so even an answer of false
  // would fail it; *ran_out reads the answer itself.
  std::optional<bool> ran_out;
  QElapsedTimer clock;
  clock.start();
  window.StartCountdown(1, [&](bool out) { ran_out = out; });
  EXPECT_LT(clock.elapsed(), 500);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(ran_out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran_out.has_value(); }, 5000));
  EXPECT_TRUE(*ran_out);
  EXPECT_FALSE(window.isVisible());

  ran_out.reset();
  window.StartCountdown(10, [&](bool out) { ran_out = out; });
  QTest::qWait(200);
  // About 200 ms into a 10 s countdown it is still running. The callback must fire inside this
  // call, since no events are processed before the next check.
  window.CancelFromOutside();
  ASSERT_TRUE(ran_out);
  EXPECT_FALSE(*ran_out);
  // A later close of the status window answers nothing more.
  ran_out.reset();
  // Shown again with no countdown started, so cancelling must not call the previous callback a
  // second time.
  window.show();
  window.CancelFromOutside();
  EXPECT_FALSE(ran_out);
}

TEST(NonModalWindows, TheNoSoundHintWaitsForItsQuestionsAnswer) {
  std::vector<std::string> sent;
  std::function<void(bool)> answer;
  TfrmNosoundHint::Hooks hooks;
  hooks.resolve = [](const std::string&) { return QString(); };
  hooks.send = [&](const std::string& checkstr, const std::string& checkrst) {
    sent = {checkstr, checkrst};
  };
  hooks.ask = [](const QString&) -> bool {
    ADD_FAILURE() << "the waiting question is not used";
    return false;
  };
  // Keeps the callback instead of calling it, so the test decides when the answer comes.
  hooks.ask_then = [&](const QString&, std::function<void(bool)> answered) {
    answer = std::move(answered);
  };
  TfrmNosoundHint window({"1.wav[第1大题第2小题](点击试听)"}, hooks);
  window.show();
  window.RetestButton()->click();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(sent.empty());
  // A No sends nothing and leaves the window open, so the button can ask again.
  answer(false);
  EXPECT_TRUE(window.isVisible());
  window.RetestButton()->click();
  answer(true);
  // From "1.wav[第1大题第2小题](点击试听)" only the bracketed part is sent, with "|" before it.
  EXPECT_EQ(sent, (std::vector<std::string>{"|[第1大题第2小题]", "录音异常，申请重考"}));
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace lumora::booth::ui
