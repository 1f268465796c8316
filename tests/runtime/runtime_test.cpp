#include <gtest/gtest.h>

#include <fstream>

#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/sitting_view.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::ServerHome;
using testing::WriteFile;
using Step = StartupJournal::Step;

// The services on loopback with ports of their own, so that nothing outside is reached.
ServerRuntimeOptions LoopbackOptions() {
  ServerRuntimeOptions options;
  options.network.bind_address = "127.0.0.1";
  options.network.broadcast_address = "127.0.0.1";
  options.network.server_udp_port = 0;
  options.network.client_udp_port = 0;
  options.network.client_tcp_port = 0;
  options.network.threads = 1;
  return options;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Journal { kNone, kGarbage, kClosed, kUnfinished };

// The runtime decides for both front ends: the windows ask about an unfinished sitting, the
// console leaves it be, --resume resumes without asking. Whatever the front end, the proctor
// sees the same boxes, and a journal is moved only when the proctor declined it. (The
// unfinished sitting's test package is gone, so its resume fails after the question.)
TEST(ServerRuntimeTest, ResumeAtStartDecidesForBothFrontEnds) {
  const struct {
    const char* label;
    Journal journal;
    StartupResume how;
    bool answer;  // to the question, when there is one
    Step step;
    std::vector<std::string> shown;  // "caption: text" of every box and question
    const char* logged;              // in the diagnostic log, or nullptr
    bool journal_stays;              // the journal is still at its place afterwards
  } cases[] = {
      {"nothing, normal start",
       Journal::kNone,
       {false, true, {}},
       true,
       Step::kNoneUnfinished,
       {},
       nullptr,
       false},
      {"nothing, --resume",
       Journal::kNone,
       {true, true, {}},
       true,
       Step::kNothingToResume,
       {"错误信息: 没有可以恢复的考试：没有考试记录！"},
       "[sitting] nothing to resume: ",
       false},
      {"not a journal, console start",
       Journal::kGarbage,
       {false, false, {}},
       true,
       Step::kNoneUnfinished,
       {},
       nullptr,
       true},
      {"ended sitting, --resume",
       Journal::kClosed,
       {true, false, {}},
       true,
       Step::kNothingToResume,
       {"错误信息: 没有可以恢复的考试：上次考试已经正常结束！"},
       nullptr,
       true},
      {"unfinished, console start",
       Journal::kUnfinished,
       {false, false, {}},
       true,
       Step::kUnfinishedLeft,
       {},
       nullptr,
       true},
      {"unfinished, windows, No",
       Journal::kUnfinished,
       {false, true, {}},
       false,
       Step::kDeclined,
       {"警告信息: 上次考试没有正常结束，是否恢复该场考试?"},
       "[sitting] resuming was declined; the journal was kept as ",
       false},
      {"unfinished, windows, Yes",
       Journal::kUnfinished,
       {false, true, {}},
       true,
       Step::kNotResumed,
       {"警告信息: 上次考试没有正常结束，是否恢复该场考试?",
        "错误信息: 不能恢复考试：上次考试的试题不能重新装入！"},
       "[sitting] the sitting was not resumed: ",
       true},
      {"unfinished, --resume",
       Journal::kUnfinished,
       {true, false, {}},
       false,
       Step::kNotResumed,
       {"错误信息: 不能恢复考试：上次考试的试题不能重新装入！"},
       "[sitting] the sitting was not resumed: ",
       true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ServerHome home;
    auto core = home.Start();
    ScriptedPrompts prompts;
    prompts.SetDefaultAnswer(row.answer);
    PromptsSittingView view(prompts, nullptr);
    ServerRuntime runtime(*core, prompts, view, LoopbackOptions());
    const std::filesystem::path& file = runtime.Journal().File();
    if (row.journal == Journal::kGarbage) WriteFile(file, "this is not a journal\n");
    if (row.journal == Journal::kClosed || row.journal == Journal::kUnfinished) {
      runtime.Journal().Begin({{home.path() / "gone.zip"}, home.path() / "roster.xml", "", 3});
      if (row.journal == Journal::kClosed) runtime.Journal().Closed(home.path() / "R_T.zip");
    }

    const StartupJournal start = runtime.ResumeAtStart(row.how);
    EXPECT_EQ(start.step, row.step);
    std::vector<std::string> shown;
    for (const auto& box : prompts.History()) shown.push_back(box.caption + ": " + box.text);
    EXPECT_EQ(shown, row.shown);
    const std::string log = ReadText(core->Paths().diagnostic_log);
    if (row.logged) {
      EXPECT_NE(log.find(row.logged), std::string::npos) << log;
    }
    EXPECT_EQ(std::filesystem::exists(file), row.journal_stays);
    if (row.step == Step::kDeclined) {
      EXPECT_TRUE(std::filesystem::exists(start.kept_aside)) << start.kept_aside;
    }
    if (row.step == Step::kNotResumed) {
      ASSERT_TRUE(start.resumed.has_value());
      EXPECT_EQ(start.resumed->code(), SittingErrc::kResumeTestsFailed);
      // Nothing was started: the sitting is as before, ready for another try.
      EXPECT_EQ(runtime.Sitting().Toolbar().Phase(), SittingPhase::kIdle);
    }
  }
}

}  // namespace
}  // namespace lumora::server
