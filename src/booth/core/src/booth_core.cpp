#include "lumora/booth/booth_core.h"

#include "lumora/booth/more_inf.h"
#include "lumora/booth/unfinished_exam.h"

namespace lumora::booth {

using namespace std::chrono_literals;

BoothCore::BoothCore(const BoothOptions& options, BoothServices services, std::string local_address,
                     std::string version)
    : shared_(options.server.host, std::move(local_address)),
      session_(options, std::move(services), shared_, receiver_),
      executor_(session_),
      handler_(shared_, receiver_, options.drives, &session_.services.audio, session_.check_key),
      login_(session_),
      packager_(session_),
      answers_(session_) {
  session_.version = std::move(version);
  Route(FlowId::kLogin, [this](const FlowEvent& event) { return login_.On(event); });
  Route(FlowId::kStartPoll, [this](const FlowEvent& event) {
    FlowCommands commands = login_.Poll().On(event);
    for (const FlowCommand& command : commands) {
      const auto* start = std::get_if<StartExamDisplay>(&command);
      // The answers of the exam about to open go to the folders of its number.
      if (start && start->ticket == kExamAfterStartPoll) answers_.BeginExam();
    }
    return commands;
  });
  Route(FlowId::kCore, [this](const FlowEvent& event) -> FlowCommands {
    if (const auto* ended = std::get_if<ExamEnded>(&event);
        ended && ended->ticket == kExamAfterStartPoll) {
      AfterExam(ended->recorded_files);
    }
    return {};
  });
  std::random_device seed;
  status_delay_ = std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 100)(seed));
}

BoothCore::~BoothCore() = default;

void BoothCore::KeepUnfinishedAnswers() {
  // The exam may have run on any drive the server chose: every mapped one is looked at.
  const std::string stamp = KeptStamp();
  for (char letter = 'c'; letter <= 'z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    if (!session_.options.drives.Exists(drive)) continue;
    WorkFolders folders;
    folders.work_disk = drive;
    if (auto kept = booth::KeepUnfinishedAnswers(session_.options.drives, folders, stamp)) {
      try {
        session_.log.Notice(KeptAnswersLine(*kept));
      } catch (const std::exception&) {
        // A log that cannot be written never stops the station.
      }
    }
  }
}

void BoothCore::Start() {
  if (session_.services.platform.InputLockEngaged()) session_.services.platform.ReleaseInputLock();
  KeepUnfinishedAnswers();
  session_.folders.work_disk = std::string(kSystemDrive);
  shared_.SetWorkDisk(session_.folders.work_disk);
  shared_.SetState("0");
  session_.services.windows.SetExamNumberField({});
  receiver_.Reset();
  shared_.SetStagger({});
  Execute(login_.AutoLogin(session_.services.clock.Now()));
}

void BoothCore::ResetToIdle() {
  session_.photo.clear();
  session_.qid.clear();
  session_.check_text.clear();
  session_.replay_mode = false;
  shared_.SetExamNumber({});
  shared_.SetState("0");
  // The next candidate's status records start without this one's section, hint and result.
  shared_.SetTexts({});
  receiver_.Reset();
  shared_.ClearExitFlags();
  shared_.SetStagger({});
  session_.services.windows.SetExamNumberField({});
  session_.services.windows.SetLoginEnabled(true);
  if (session_.system_test) login_.RetryAutoLogin(session_.services.clock.Now());
}

void BoothCore::Close() {
  if (closed_) return;
  closed_ = true;
  executor_.Stop();
  if (session_.services.platform.InputLockEngaged()) session_.services.platform.ReleaseInputLock();
  receiver_.Stop();
  session_.http.reset();
  ResetToIdle();
  login_.Cancel();
  shutdown_due_.reset();
}

void BoothCore::Shutdown() {
  auto& windows = session_.services.windows;
  auto& platform = session_.services.platform;
  // The exam number is remembered and cleared, so no later step acts for the candidate.
  const std::string number = TrimText(shared_.ExamNumber());
  if (!number.empty()) remembered_number_ = number;
  shared_.SetExamNumber({});
  // Not in the middle of unpacking.
  if (shared_.Unpacking()) {
    shutdown_due_ = session_.services.clock.Now() + 100ms;
    return;
  }
  const bool exit = shared_.ExitRequested();
  const bool exit_all = shared_.ExitAll();
  // An exit closes whatever window is waiting for an answer.
  if (exit) windows.CancelModalWindows();
  if (exit && !exit_all) {
    if (platform.InputLockEngaged()) platform.ReleaseInputLock();
    if (!remembered_number_.empty()) {
      // "该考号 '%s' 被服务器初始化!     " filled with the number.
      windows.ShowMessage("该考号 '" + remembered_number_ + "' 被服务器初始化!     ", kCaptionInfo,
                          MessageIcon::kInformation);
    }
    if (platform.InputLockEngaged()) platform.ReleaseInputLock();
    login_.Cancel();
    windows.CloseProgram();
  } else if (exit && exit_all) {
    login_.Cancel();
    windows.CloseProgram();
  }
  remembered_number_.clear();
}

void BoothCore::AfterExam(std::vector<std::string> recorded_files) {
  session_.recorded_files = recorded_files;
  shared_.SetRecordedFiles(std::move(recorded_files));
  // The program was closed (by the server's exit) while the exam ran: nothing more happens.
  if (closed_) return;
  // The replay offer: the candidate may listen to the own recordings once.
  if (!shared_.ExitRequested()) {
    StatusTexts texts = shared_.Snapshot().texts;
    texts.result.clear();
    shared_.SetTexts(texts);
    if (session_.settings.replay) {
      auto& platform = session_.services.platform;
      if (platform.InputLockEngaged()) platform.ReleaseInputLock();
      if (session_.services.windows.AskYesNo("是否从新播放一遍， 听一下自己的录音效果？   ",
                                             kCaptionInfo, MessageIcon::kInformation)) {
        session_.replay_mode = true;
        shared_.SetDisplayExists(true);
        session_.services.exam.RunExam(session_.items, session_.answers,
                                       session_.Local(session_.folders.TempFolder()));
        shared_.SetDisplayExists(false);
      }
    }
  }
  if (closed_) return;
  const PackResult result = packager_.PackAndUpload();
  if (result == PackResult::kFinished) ResetToIdle();
}

void BoothCore::OnControlTick() {
  for (const std::string& line : shared_.TakeNotices()) {
    try {
      session_.log.Notice(line);
    } catch (const std::exception&) {
      // A log that cannot be written never stops the station.
    }
  }
  if (closed_) return;
  const auto now = session_.services.clock.Now();
  if (shared_.TakeShutdownRequest()) shutdown_due_ = now + kShutdownInterval;
  if (shutdown_due_ && now >= *shutdown_due_) {
    shutdown_due_.reset();
    Shutdown();
  }
}

void BoothCore::OnFlowTick() {
  if (closed_) return;
  executor_.DeliverPosted();
  if (closed_) return;
  executor_.Deliver(TickEvent{session_.services.clock.Now()});
  if (closed_) return;
  if (packager_.Staggering() && packager_.OnTick() == PackResult::kFinished) ResetToIdle();
}

}  // namespace lumora::booth
