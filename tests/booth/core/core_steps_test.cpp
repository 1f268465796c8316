// The core's own steps as tables of (event, expected commands): the server's exit and reset,
// the exam display, the replay offer and the hand-over to the packing.
#include "lumora/booth/core_steps.h"

#include <gtest/gtest.h>

#include "booth_fixture.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

// A command as a short text: its kind, and what tells it apart.
std::string Describe(const FlowCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ShowBox>) {
          return "box " + c.text + (c.answer ? " ?" + std::to_string(c.answer->step) : "");
        } else if constexpr (std::is_same_v<C, StartExamDisplay>) {
          return std::string(c.replay ? "replay" : "exam") + " ?" + std::to_string(c.ticket.step);
        } else if constexpr (std::is_same_v<C, CancelWindows>) {
          return "cancel windows";
        } else if constexpr (std::is_same_v<C, ReleaseInputLock>) {
          return "release lock";
        } else if constexpr (std::is_same_v<C, CloseProgram>) {
          return "close";
        } else {
          return "other";
        }
      },
      command);
}

std::vector<std::string> Describe(const FlowCommands& commands) {
  std::vector<std::string> texts;
  for (const FlowCommand& command : commands) texts.push_back(Describe(command));
  return texts;
}

class CoreStepsTest : public BoothFixture {
 protected:
  CoreSteps& Steps() {
    if (!steps_) {
      steps_ = std::make_unique<CoreSteps>(
          core_->Session(), CoreSteps::Hooks{[this] { events_.push_back("cancel login"); },
                                             [this] { events_.push_back("pack"); }});
    }
    return *steps_;
  }
  BoothClock::TimePoint At(std::chrono::milliseconds after) const { return clock_.now + after; }

  std::unique_ptr<CoreSteps> steps_;
  std::vector<std::string> events_;
};

TEST_F(CoreStepsTest, TheServersExitAndResetCloseAfterTheirDelay) {
  const std::string reset_box = "box 该考号 '0101' 被服务器初始化!      ?4";
  struct Row {
    const char* name;
    std::function<void(BoothShared&)> request;
    std::vector<std::string> at_due;
    std::vector<std::string> hooks;
  } rows[] = {
      {"exit of this candidate",
       [](BoothShared& s) { s.RequestExit(false); },
       {"cancel windows", "release lock", reset_box},
       {}},
      {"exit of every booth",
       [](BoothShared& s) { s.RequestExit(true); },
       {"cancel windows", "close"},
       {"cancel login"}},
      {"reset only", [](BoothShared& s) { s.RequestShut(); }, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    steps_.reset();
    events_.clear();
    core_->Shared().ClearExitFlags();
    core_->Shared().SetExamNumber("0101");
    row.request(core_->Shared());
    EXPECT_TRUE(Describe(Steps().On(ListenerPosted{})).empty());
    EXPECT_TRUE(Describe(Steps().Control(At(999ms))).empty()) << "not before the delay";
    EXPECT_EQ(Describe(Steps().On(TickEvent{At(1000ms)})), row.at_due);
    EXPECT_EQ(events_, row.hooks);
    EXPECT_EQ(core_->Shared().ExamNumber(), "") << "no later step acts for the candidate";
  }
  // The candidate's box read, the program closes.
  EXPECT_EQ(Describe(Steps().On(WindowAnswered{Ticket{FlowId::kCore, kCoreShutdownBox}, true})),
            (std::vector<std::string>{"release lock", "close"}));
  EXPECT_EQ(events_, std::vector<std::string>{"cancel login"});
}

TEST_F(CoreStepsTest, AnExitWaitsForTheUnpackingToEnd) {
  core_->Shared().RequestExit(true);
  core_->Shared().SetUnpacking(true);
  Steps().On(ListenerPosted{});
  EXPECT_TRUE(Describe(Steps().Control(At(1000ms))).empty());
  EXPECT_TRUE(Describe(Steps().Control(At(1099ms))).empty());
  core_->Shared().SetUnpacking(false);
  EXPECT_EQ(Describe(Steps().Control(At(1100ms))),
            (std::vector<std::string>{"cancel windows", "close"}));
}

TEST_F(CoreStepsTest, TheExamEndsInTheReplayOfferThenThePacking) {
  const Ticket exam{FlowId::kCore, kCoreExam};
  const std::string offer = "box 是否从新播放一遍， 听一下自己的录音效果？    ?2";
  struct Row {
    const char* name;
    bool replay_setting;
    bool exit_requested;
    std::optional<bool> answer;  // to the offer
    std::vector<std::string> after_exam, after_answer;
  } rows[] = {
      {"no replay set", false, false, std::nullopt, {}, {}},
      {"exit during the exam", true, true, std::nullopt, {}, {}},
      {"offer refused", true, false, false, {"release lock", offer}, {}},
      {"offer taken", true, false, true, {"release lock", offer}, {"replay ?3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    steps_.reset();
    events_.clear();
    core_->Shared().ClearExitFlags();
    if (row.exit_requested) core_->Shared().RequestExit(false);
    core_->Session().settings.replay = row.replay_setting;
    core_->Shared().SetTexts({"第一部分", "请回答", "已录音"});
    EXPECT_EQ(Describe(Steps().StartExam()), std::vector<std::string>{"exam ?1"});
    EXPECT_EQ(Describe(Steps().On(ExamEnded{exam, {"1.wav", "2.wav"}})), row.after_exam);
    EXPECT_EQ(core_->Shared().Snapshot().recorded_files,
              (std::vector<std::string>{"1.wav", "2.wav"}));
    if (!row.exit_requested) {
      EXPECT_EQ(core_->Shared().Snapshot().texts.result, "");
    }
    if (row.answer) {
      EXPECT_TRUE(events_.empty()) << "the packing waits for the answer";
      EXPECT_EQ(Describe(Steps().On(
                    WindowAnswered{Ticket{FlowId::kCore, kCoreReplayOffer}, *row.answer})),
                row.after_answer);
    }
    if (row.answer == true) {
      EXPECT_TRUE(events_.empty()) << "the packing waits for the replay";
      Steps().On(ExamEnded{Ticket{FlowId::kCore, kCoreReplay}, {}});
    }
    EXPECT_EQ(events_, std::vector<std::string>{"pack"});
  }
}

}  // namespace
}  // namespace lumora::booth::testing
