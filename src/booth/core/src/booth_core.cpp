#include "lumora/booth/booth_core.h"

#include "lumora/booth/more_inf.h"
#include "lumora/booth/unfinished_exam.h"

namespace lumora::booth {

using namespace std::chrono_literals;

BoothCore::BoothCore(const BoothOptions& options, BoothServices services, std::string local_address,
                     std::string version)
    : shared_(options.server.host, std::move(local_address)),
      session_(options, std::move(services), shared_, receiver_),
      handler_(shared_, receiver_, options.drives, &session_.services.audio, session_.check_key),
      login_(session_),
      packager_(session_) {
  session_.version = std::move(version);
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
  if (session_.services.platform.InputLockEngaged()) session_.services.platform.ReleaseInputLock();
  receiver_.Stop();
  session_.http.reset();
  ResetToIdle();
  login_.Cancel();
  shutdown_due_.reset();
  commands_.clear();
  events_.clear();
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

void BoothCore::RunExam() {
  shared_.SetDisplayExists(true);
  ExamOutcome outcome = session_.services.exam.RunExam(
      session_.items, session_.answers, session_.Local(session_.folders.TempFolder()));
  shared_.SetDisplayExists(false);
  session_.recorded_files = outcome.recorded_files;
  shared_.SetRecordedFiles(outcome.recorded_files);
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
  Execute(login_.On(TickEvent{session_.services.clock.Now()}));
  if (closed_) return;
  if (packager_.Staggering() && packager_.OnTick() == PackResult::kFinished) ResetToIdle();
}

Transfer& BoothCore::Http() {
  if (!session_.http) session_.http = session_.services.make_transfer(session_.TransferConfig());
  return *session_.http;
}

void BoothCore::Execute(FlowCommands commands) {
  for (FlowCommand& command : commands) commands_.push_back(std::move(command));
  if (executing_) return;
  executing_ = true;
  while (!closed_ && (!commands_.empty() || !events_.empty())) {
    if (!commands_.empty()) {
      FlowCommand command = std::move(commands_.front());
      commands_.pop_front();
      Carry(command);
      continue;
    }
    const FlowEvent event = std::move(events_.front());
    events_.pop_front();
    for (FlowCommand& command : Route(event)) commands_.push_back(std::move(command));
  }
  // The program was closed meanwhile: nothing more happens.
  commands_.clear();
  events_.clear();
  executing_ = false;
}

FlowCommands BoothCore::Route(const FlowEvent& event) {
  const Ticket ticket = std::visit(
      [](const auto& e) -> Ticket {
        if constexpr (requires { e.ticket; }) {
          return e.ticket;
        } else {
          return {};
        }
      },
      event);
  switch (ticket.flow) {
    case FlowId::kLogin:
    case FlowId::kStartPoll:
      return login_.On(event);
    default:
      return {};
  }
}

void BoothCore::Carry(FlowCommand& command) {
  auto& windows = session_.services.windows;
  auto& platform = session_.services.platform;
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SetStateNumber>) {
          shared_.SetState(c.state);
        } else if constexpr (std::is_same_v<C, SetStatusTexts>) {
          shared_.SetTexts(c.texts);
        } else if constexpr (std::is_same_v<C, LogLine>) {
          session_.Log(c.text);
        } else if constexpr (std::is_same_v<C, ShowBox>) {
          bool accepted = true;
          if (c.buttons == BoxButtons::kYesNo) {
            accepted = windows.AskYesNo(c.text, c.caption, c.icon);
          } else {
            windows.ShowMessage(c.text, c.caption, c.icon);
          }
          if (c.answer) events_.push_back(WindowAnswered{*c.answer, accepted});
        } else if constexpr (std::is_same_v<C, SetLoginEnabled>) {
          windows.SetLoginEnabled(c.enabled);
        } else if constexpr (std::is_same_v<C, SetExamNumberField>) {
          windows.SetExamNumberField(c.text);
        } else if constexpr (std::is_same_v<C, HideCheckLabel>) {
          windows.HideCheckLabel();
        } else if constexpr (std::is_same_v<C, ConfirmExamNumber>) {
          const bool accepted =
              windows.ConfirmExamNumber(c.exam_number, c.name, c.photo, c.prefill);
          events_.push_back(WindowAnswered{c.ticket, accepted});
        } else if constexpr (std::is_same_v<C, RunEquipmentCheck>) {
          events_.push_back(WindowAnswered{c.ticket, windows.RunEquipmentCheck(c.temp_folder)});
        } else if constexpr (std::is_same_v<C, RunCountdown>) {
          windows.RunCountdown(c.seconds);
          events_.push_back(WindowAnswered{c.ticket, true});
        } else if constexpr (std::is_same_v<C, ShowNoSoundHint>) {
          windows.ShowNoSoundHint(c.problems);
          if (c.ticket) events_.push_back(WindowAnswered{*c.ticket, true});
        } else if constexpr (std::is_same_v<C, ShowStatusWindow>) {
          windows.ShowStatus(c.exam_number, c.name);
        } else if constexpr (std::is_same_v<C, SetStatusText>) {
          windows.SetStatusText(c.text);
        } else if constexpr (std::is_same_v<C, ShowTransferProgress>) {
          // Transfers run to their end inside Carry here: no progress comes before the reply.
        } else if constexpr (std::is_same_v<C, RaiseStatusWindow>) {
          windows.RaiseStatus();
        } else if constexpr (std::is_same_v<C, HideStatusWindow>) {
          windows.HideStatus();
        } else if constexpr (std::is_same_v<C, ShowEndWindow>) {
          windows.ShowEndWindow();
        } else if constexpr (std::is_same_v<C, SetEndHint>) {
          windows.SetEndHint(c.text);
        } else if constexpr (std::is_same_v<C, CloseEndWindow>) {
          windows.CloseEndWindow();
        } else if constexpr (std::is_same_v<C, AnnounceUploaded>) {
          windows.AnnounceUploaded();
        } else if constexpr (std::is_same_v<C, CancelWindows>) {
          windows.CancelModalWindows();
        } else if constexpr (std::is_same_v<C, CloseProgram>) {
          windows.CloseProgram();
        } else if constexpr (std::is_same_v<C, EngageInputLock>) {
          platform.EngageInputLock();
        } else if constexpr (std::is_same_v<C, ReleaseInputLock>) {
          if (platform.InputLockEngaged()) platform.ReleaseInputLock();
        } else if constexpr (std::is_same_v<C, SetLocalClock>) {
          platform.SetLocalClock(c.local);
        } else if constexpr (std::is_same_v<C, StartTransfer>) {
          events_.push_back(TransferDone{c.ticket, RunTransfer(c.request)});
        } else if constexpr (std::is_same_v<C, RunJob>) {
          events_.push_back(JobDone{c.ticket, c.work()});
        } else if constexpr (std::is_same_v<C, StartExamDisplay>) {
          shared_.SetDisplayExists(true);
          ExamOutcome outcome = session_.services.exam.RunExam(
              session_.items, session_.answers, session_.Local(session_.folders.TempFolder()));
          shared_.SetDisplayExists(false);
          events_.push_back(ExamEnded{c.ticket, std::move(outcome.recorded_files)});
        } else if constexpr (std::is_same_v<C, HandOver>) {
          if (c.to == FlowId::kExam) RunExam();
        }
      },
      command);
}

HttpReply BoothCore::RunTransfer(const TransferRequest& request) {
  try {
    const std::filesystem::path* file = request.file ? &*request.file : nullptr;
    switch (request.kind) {
      case TransferRequest::Kind::kGet:
        return Http().Get(request.command, request.query, file);
      case TransferRequest::Kind::kPostFile:
        return Http().PostFile(request.command, request.query, *request.file);
      case TransferRequest::Kind::kFtpRetrieve:
        return Http().FtpRetrieve(request.ftp_port, request.remote_name, *request.file);
      case TransferRequest::Kind::kFtpStore:
        return Http().FtpStore(request.ftp_port, request.remote_folder, request.remote_name,
                               *request.file);
    }
  } catch (const std::exception& error) {
    // No transfer could be made (the library did not start): the flow hears a failed request.
    HttpReply reply;
    reply.outcome = Fail(BoothErrc::kTransferFailed, error.what());
    return reply;
  }
  return {};
}

}  // namespace lumora::booth
