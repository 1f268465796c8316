// The flows' executor: commands carried out through the booth's windows and machine, answers
// routed back by ticket, and transfers and jobs on their own threads posting back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "booth_fixture.h"
#include "capture_server.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

// A flow that writes down every event it gets and answers with the next scripted commands.
struct RecordingFlow {
  // Every event is kept in order of arrival. It is stored before the flow answers, so it counts as
  // received whatever commands come back.
  std::vector<FlowEvent> events;
  // Left empty, the flow only listens: every event then gets an empty command list.
  std::function<FlowCommands(const FlowEvent&)> answer;
  FlowHandler Handler() {
    // The handler holds this flow's address, so the flow must not be moved or destroyed while the
    // core can still deliver events to it.
    return [this](const FlowEvent& event) {
      events.push_back(event);
      return answer ? answer(event) : FlowCommands{};
    };
  }
};

// With no ticket the box's answer field stays empty. A test passes a ticket when it wants the
// candidate's choice back as a WindowAnswered event.
ShowBox Box(std::string text, BoxButtons buttons = BoxButtons::kOk,
            std::optional<Ticket> answer = std::nullopt) {
  ShowBox box;
  box.text = std::move(text);
  box.caption = std::string(kCaptionInfo);
  box.buttons = buttons;
  box.answer = answer;
  return box;
}

// Builds a transfer command for a ticket. Without a file, a kGet reply's body is not sent to disk,
// and a kPostFile request has nothing to send, which the transfer test uses to provoke
// kBadRequest.
StartTransfer Request(Ticket ticket, TransferRequest::Kind kind, std::string command,
                      QueryList query = {}, std::optional<fs::path> file = std::nullopt) {
  StartTransfer start;
  start.ticket = ticket;
  start.request.kind = kind;
  start.request.command = std::move(command);
  start.request.query = std::move(query);
  start.request.file = std::move(file);
  return start;
}

class ExecutorTest : public BoothFixture {};

TEST_F(ExecutorTest, CarriesOutCommandsThroughTheWindowsAndTheMachine) {
  // One scripted answer is enough, because just one box in the list below asks a yes/no question.
  windows_.answers = {true};
  core_->Execute({SetStateNumber{"2"}, SetStatusTexts{{"第一部分", "请回答", ""}},
                  SetLoginEnabled{false}, SetExamNumberField{"0101"},
                  ShowStatusWindow{"0101", "张三"}, SetStatusText{"正在下载试题."},
                  ShowTransferProgress{512, 2048}, EngageInputLock{}, Box("请注意"),
                  Box("是否?", BoxButtons::kYesNo), ShowEndWindow{}, SetEndHint{"请离开"},
                  ShowNoSoundHint{{}, {"1.wav"}}});
  EXPECT_EQ(core_->Shared().State(), "2");
  EXPECT_EQ(core_->Shared().Snapshot().texts.section, "第一部分");
  EXPECT_FALSE(windows_.login_enabled);
  EXPECT_EQ(windows_.field, "0101");
  EXPECT_TRUE(windows_.status_shown);
  EXPECT_EQ(windows_.status_text, "正在下载试题.");
  ASSERT_EQ(windows_.progress.size(), 1u);
  EXPECT_EQ(windows_.progress[0], std::make_pair(std::int64_t{512}, std::int64_t{2048}));
  EXPECT_TRUE(platform_.locked);
  // The question came after this box but is recorded in its own list, so the plain message is
  // still the last one.
  EXPECT_EQ(windows_.LastMessage(), "请注意");
  EXPECT_EQ(windows_.questions, std::vector<std::string>{"是否?"});
  EXPECT_TRUE(windows_.end_window);
  EXPECT_EQ(windows_.end_hint, "请离开");
  EXPECT_EQ(windows_.hint_lines, std::vector<std::string>{"1.wav"});
  // The lock was engaged once and is released twice: the second release must do no harm and leave
  // the machine unlocked.
  core_->Execute({ReleaseInputLock{}, ReleaseInputLock{}, HideStatusWindow{}, CloseEndWindow{},
                  CloseProgram{}});
  EXPECT_FALSE(platform_.locked);
  EXPECT_FALSE(windows_.status_shown);
  EXPECT_FALSE(windows_.end_window);
  EXPECT_TRUE(windows_.closed);
}

// Each answer goes back to the flow its ticket names, the ticket unchanged, after the commands
// that asked for it are all done; a tick goes to every flow, an answer for a flow nobody runs
// is dropped.
TEST_F(ExecutorTest, RoutesAnswersByTicketAfterTheCommandsThatAskedForThem) {
  RecordingFlow login, pack;
  core_->Route(FlowId::kLogin, login.Handler());
  core_->Route(FlowId::kPack, pack.Handler());
  // The number confirmation is refused while the countdown still ends as accepted, so the two
  // answers can be told apart below.
  windows_.confirm = false;
  windows_.answers = {true};
  // Commands come back only for step 1. The countdown, the failed job and the later tick get an
  // empty list, so the box is asked exactly once.
  login.answer = [&](const FlowEvent& event) -> FlowCommands {
    // The second box's answer comes only after this list: the window field is set by then.
    if (std::holds_alternative<WindowAnswered>(event) &&
        std::get<WindowAnswered>(event).ticket.step == 1) {
      // The login flow asks, but the ticket names the packaging flow: the answer follows the
      // ticket, not the flow that issued the command.
      return {Box("再问", BoxButtons::kYesNo, Ticket{FlowId::kPack, 7}),
              SetExamNumberField{"after"}};
    }
    return {};
  };
  pack.answer = [&](const FlowEvent&) -> FlowCommands {
    // Had the answer been delivered while the list was still running, the field would not yet hold
    // "after".
    EXPECT_EQ(windows_.field, "after");
    return {};
  };
  // Nobody is routed for kSave, so the result of step 3 has no taker. Step 4 throws, and the
  // exception must come back as a failed outcome instead of leaving the executor.
  core_->Execute({ConfirmExamNumber{Ticket{FlowId::kLogin, 1}, "0101", "张三", "", ""},
                  RunCountdown{Ticket{FlowId::kLogin, 2}, 10},
                  RunJob{Ticket{FlowId::kSave, 3}, [] { return Status<BoothErrc>{}; }},
                  RunJob{Ticket{FlowId::kLogin, 4},
                         []() -> Status<BoothErrc> { throw std::runtime_error("disk"); }}});
  // Steps 1, 2 and 4 arrive, in the order of the commands. Step 3 belonged to the flow that is not
  // routed.
  ASSERT_EQ(login.events.size(), 3u);
  EXPECT_EQ(std::get<WindowAnswered>(login.events[0]).ticket, (Ticket{FlowId::kLogin, 1}));
  EXPECT_FALSE(std::get<WindowAnswered>(login.events[0]).accepted);
  EXPECT_EQ(std::get<WindowAnswered>(login.events[1]).ticket, (Ticket{FlowId::kLogin, 2}));
  EXPECT_TRUE(std::get<WindowAnswered>(login.events[1]).accepted);
  const auto& failed = std::get<JobDone>(login.events[2]);
  EXPECT_EQ(failed.ticket.step, 4);
  ASSERT_FALSE(failed.outcome.ok());
  // The exception's text becomes the cause of the failed outcome.
  EXPECT_EQ(failed.outcome.cause(), "disk");
  ASSERT_EQ(pack.events.size(), 1u);
  EXPECT_EQ(std::get<WindowAnswered>(pack.events[0]).ticket, (Ticket{FlowId::kPack, 7}));
  EXPECT_TRUE(std::get<WindowAnswered>(pack.events[0]).accepted);
  EXPECT_EQ(windows_.countdowns, 1);

  // One tick adds one event to each flow, 3 to 4 and 1 to 2, both carrying the injected clock's
  // time.
  Tick(100ms);
  ASSERT_EQ(login.events.size(), 4u);
  ASSERT_EQ(pack.events.size(), 2u);
  EXPECT_EQ(std::get<TickEvent>(login.events[3]).now, clock_.now);
  EXPECT_EQ(std::get<TickEvent>(pack.events[1]).now, clock_.now);
}

TEST_F(ExecutorTest, RunsTheExamDisplayAndAnswersWithTheRecordings) {
  RecordingFlow exam;
  core_->Route(FlowId::kExam, exam.Handler());
  // No login runs here, so the test sets the work disk itself and makes the temp folder that the
  // display records into.
  core_->Session().folders.work_disk = "c:";
  fs::create_directories(root_ / "c" / "ZUKTemp");
  // Two items in the table lead to the two recordings, 1.wav and 2.wav, that the display hands
  // back.
  core_->Session().items = ItemTable(2, 1);
  core_->Execute({StartExamDisplay{Ticket{FlowId::kExam, 1}, true}});
  ASSERT_EQ(exam.events.size(), 1u);
  const auto& ended = std::get<ExamEnded>(exam.events[0]);
  EXPECT_EQ(ended.recorded_files, (std::vector<std::string>{"1.wav", "2.wav"}));
  EXPECT_TRUE(core_->Session().replay_mode);
  // The display is gone once its end is reported, so the shared state must no longer show one.
  EXPECT_FALSE(core_->Shared().Snapshot().display_exists);
  EXPECT_EQ(exam_.runs, 1);
}

// The same requests inline (the tests' executor) and on the transfer thread: the reply of each
// comes back with its ticket, in the order they were started; on the thread the window thread
// is free until it delivers what was posted.
TEST_F(ExecutorTest, TransfersAndJobsAnswerInlineOrFromTheirThreads) {
  for (const WorkThreads threads : {WorkThreads::kInline, WorkThreads::kBackground}) {
    SCOPED_TRACE(threads == WorkThreads::kInline ? "inline" : "background");
    server_ = {};
    server_.replies["/Check"] = Reply({{"id", "0101"}});
    // The old core is destroyed first. Assigning the new one directly would build it while the old
    // one still used the same windows and server.
    core_.reset();
    core_ = std::make_unique<BoothCore>(
        options_,
        BoothServices{windows_, platform_, exam_, audio_, clock_,
                      [this](const CurlTransferConfig&) -> std::unique_ptr<Transfer> {
                        return std::make_unique<FakeTransfer>(server_);
                      },
                      threads},
        local_address_, "0.1");
    // Atomic because in the background round the wake-up is called from the worker threads while
    // this thread goes on.
    std::atomic<int> wake_ups{0};
    core_->SetWakeUp([&] { ++wake_ups; });
    RecordingFlow login;
    core_->Route(FlowId::kLogin, login.Handler());
    const fs::path body = root_ / "body";
    // Two fetches reach the server. The post has no file to send and fails before any request is
    // made, yet it still gets its answer in turn. The job answers with its own event type.
    core_->Execute(
        {Request({FlowId::kLogin, 1}, TransferRequest::Kind::kGet, "/Check", {{"user", "0101"}}),
         Request({FlowId::kLogin, 2}, TransferRequest::Kind::kGet, "/Image", {{"user", "0101"}},
                 body),
         Request({FlowId::kLogin, 3}, TransferRequest::Kind::kPostFile, "/Upload"),
         RunJob{Ticket{FlowId::kLogin, 4}, [] { return Status<BoothErrc>{}; }}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Inline, all four answers are there already and the loop does not run. In the background they
    // only reach the flow through DeliverPosted on this thread. The deadline turns a lost answer
    // into a failed assertion instead of a hang.
    while (login.events.size() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      core_->DeliverPosted();
    }
    ASSERT_EQ(login.events.size(), 4u);
    std::vector<int> transfers;
    // The job may finish before, between or after the transfers, so its place is left open and
    // only the transfers' order is compared.
    for (const FlowEvent& event : login.events) {
      if (const auto* done = std::get_if<TransferDone>(&event)) {
        transfers.push_back(done->ticket.step);
        if (done->ticket.step == 1) {
          EXPECT_EQ(done->reply.Field("id"), "0101");
        }
        if (done->ticket.step == 3) {
          EXPECT_EQ(done->reply.outcome.code(), BoothErrc::kBadRequest);
        }
      } else {
        EXPECT_EQ(std::get<JobDone>(event).ticket.step, 4);
      }
    }
    EXPECT_EQ(transfers, (std::vector<int>{1, 2, 3}));
    // The transfer thread writes this list too. Reading it is in order here because the answers to
    // all requests have already been delivered.
    EXPECT_EQ(server_.requests, (std::vector<std::string>{"/Check user=0101", "/Image user=0101"}));
    EXPECT_TRUE(fs::exists(body));
    // Posted answers must wake the window thread. Inline there is nothing to wake it for, so the
    // count stays zero.
    EXPECT_EQ(wake_ups > 0, threads == WorkThreads::kBackground);
  }
}

// A real transfer on the transfer thread against a server that sends 64 KB in slices: the
// flow sees the bytes grow before the reply, and a close in the middle of a silent transfer
// returns at once instead of waiting for its limit.
TEST_F(ExecutorTest, TheTransferThreadReportsProgressAndEndsAtClose) {
  constexpr int kSlices = 8;
  constexpr int kSlice = 8 * 1024;
  // Announces 8 * 8192 = 65536 bytes, then sends one slice every 250 ms, so the transfer lasts
  // about two seconds and leaves time for several progress reports.
  CaptureServer slow([](int fd, std::atomic<bool>& stopping) {
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSlices * kSlice) +
                 "\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < kSlices && !stopping; ++i) {
      Send(fd, std::string(kSlice, 'x'));
      Idle(250ms, stopping);
    }
  });
  // Accepts the connection and sends nothing, not even a reply head, so the transfer is still
  // waiting when the core closes.
  CaptureServer silent([](int, std::atomic<bool>& stopping) { Idle(20s, stopping); });
  for (CaptureServer* server : {&slow, &silent}) {
    const bool is_slow = server == &slow;
    SCOPED_TRACE(is_slow ? "slow" : "silent");
    core_.reset();
    // The real transfer goes to a server on this machine, so the fixture's bind setting is emptied
    // and the core gets no station address.
    options_.server.host = "127.0.0.1";
    options_.server.http_port = std::to_string(server->Port());
    options_.bind.clear();
    core_ = std::make_unique<BoothCore>(
        options_,
        BoothServices{windows_, platform_, exam_, audio_, clock_,
                      [](const CurlTransferConfig& config) -> std::unique_ptr<Transfer> {
                        return std::make_unique<CurlTransfer>(config);
                      },
                      WorkThreads::kBackground},
        "", "0.1");
    RecordingFlow login;
    core_->Route(FlowId::kLogin, login.Handler());
    const fs::path body = root_ / "test.dat";
    core_->Execute(
        {Request({FlowId::kLogin, 1}, TransferRequest::Kind::kGet, "/TestFile", {}, body)});
    EXPECT_TRUE(login.events.empty()) << "the window thread does not wait for the transfer";
    if (!is_slow) {
      // Gives the transfer time to get under way, so that the close meets it waiting for the
      // server.
      std::this_thread::sleep_for(300ms);
      const auto start = std::chrono::steady_clock::now();
      core_->Close();
      // Far below the 20 s for which the server stays silent: a close that waited for the server
      // would fail here.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
      core_->DeliverPosted();
      EXPECT_TRUE(login.events.empty()) << "nothing is delivered after the close";
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Progress events come first, so the wait goes on until the newest event is the reply itself.
    while ((login.events.empty() || !std::holds_alternative<TransferDone>(login.events.back())) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      core_->DeliverPosted();
    }
    ASSERT_FALSE(login.events.empty());
    const auto* done = std::get_if<TransferDone>(&login.events.back());
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->reply.ok()) << done->reply.outcome.cause();
    std::vector<std::int64_t> bytes;
    bool sized = false;
    // The last event is the reply and is passed over here; the reports before it are collected in
    // order of delivery.
    for (const FlowEvent& event : login.events) {
      if (const auto* progress = std::get_if<TransferProgress>(&event)) {
        EXPECT_EQ(progress->ticket, (Ticket{FlowId::kLogin, 1}));
        // The size is known once the reply's head has come.
        EXPECT_TRUE(progress->total == 0 || progress->total == kSlices * kSlice);
        sized = sized || progress->total == kSlices * kSlice;
        bytes.push_back(progress->bytes);
      }
    }
    // At least one report must have carried the full size of 65536, not just the zero used before
    // the head was read.
    EXPECT_TRUE(sized);
    ASSERT_GE(bytes.size(), 3u);
    // Equal neighbours are allowed, a step backwards is not.
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
    // The first report came while bytes were still missing, which shows that progress is not
    // merely told at the end.
    EXPECT_LT(bytes.front(), kSlices * kSlice);
    EXPECT_EQ(fs::file_size(body), static_cast<std::uintmax_t>(kSlices * kSlice));
  }
}

}  // namespace
}  // namespace lumora::booth::testing
