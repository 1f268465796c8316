#include "lumora/booth/booth_core.h"

#include <type_traits>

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
      packager_(PackContext{shared_, options.drives, session_.services.audio, {}}) {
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
  login_.AutoLogin();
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
  session_.start_seen = false;
  shared_.ClearExitFlags();
  shared_.SetStagger({});
  session_.services.windows.SetExamNumberField({});
  session_.services.windows.SetLoginEnabled(true);
  if (session_.system_test) auto_login_due_ = session_.services.clock.Now() + kAutoLoginRetry;
}

void BoothCore::Close() {
  if (closed_) return;
  closed_ = true;
  if (session_.services.platform.InputLockEngaged()) session_.services.platform.ReleaseInputLock();
  receiver_.Stop();
  session_.http.reset();
  ResetToIdle();
  login_.Cancel();
  auto_login_due_.reset();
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
  CarryOut(packager_.Begin(PackingInputNow()));
}

PackingInput BoothCore::PackingInputNow() const {
  PackingInput input;
  input.folders = session_.folders;
  input.items = session_.items;
  input.answers = session_.answers;
  input.failed_recordings = session_.failed_recordings;
  input.failed_pages = session_.failed_pages;
  input.efile = session_.efile;
  input.check_key = session_.check_key;
  input.check_text = session_.check_text;
  input.qid = session_.qid;
  input.version = session_.version;
  input.sample_rate = session_.settings.sample_rate;
  input.no_sound_rate = session_.settings.no_sound_rate;
  input.check_zip_size = session_.settings.check_zip_size;
  input.answer_encrypt = session_.settings.answer_encrypt;
  input.ftp = session_.FtpMode();
  input.ftp_port = session_.FtpPort();
  input.system_test = session_.system_test;
  return input;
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
  const auto now = session_.services.clock.Now();
  // The packaging first: a packing that begins later in this tick counts its stagger from
  // this tick's time.
  CarryOut(packager_.On(TickEvent{now}));
  if (closed_) return;
  if (auto_login_due_ && now >= *auto_login_due_) {
    auto_login_due_.reset();
    if (!login_.AutoLogin()) auto_login_due_ = now + kAutoLoginRetry;
  }
  if (closed_) return;
  if (login_.OnTick() == TickResult::kStartExam && !closed_) RunExam();
}

void BoothCore::CarryOut(FlowCommands commands) {
  std::deque<FlowEvent> answers;
  for (const FlowCommand& command : commands) Execute(command, answers);
  while (!answers.empty()) {
    const FlowEvent event = std::move(answers.front());
    answers.pop_front();
    const Ticket* ticket = std::visit(
        [](const auto& e) -> const Ticket* {
          if constexpr (requires { e.ticket; }) {
            return &e.ticket;
          } else {
            return nullptr;
          }
        },
        event);
    if (!ticket || ticket->flow != FlowId::kPack) continue;
    for (const FlowCommand& command : packager_.On(event)) Execute(command, answers);
  }
}

HttpReply BoothCore::RunTransfer(const TransferRequest& request) {
  using Kind = TransferRequest::Kind;
  const auto file = request.file.value_or(std::filesystem::path());
  try {
    switch (request.kind) {
      case Kind::kGet:
      case Kind::kPostFile: {
        if (!session_.http)
          session_.http = session_.services.make_transfer(session_.TransferConfig());
        if (request.kind == Kind::kGet) {
          return session_.http->Get(request.command, request.query, request.file ? &file : nullptr);
        }
        return session_.http->PostFile(request.command, request.query, file);
      }
      case Kind::kFtpRetrieve:
        return session_.services.make_transfer(session_.TransferConfig())
            ->FtpRetrieve(request.ftp_port, request.remote_name, file);
      case Kind::kFtpStore:
        return session_.services.make_transfer(session_.TransferConfig())
            ->FtpStore(request.ftp_port, request.remote_folder, request.remote_name, file);
    }
  } catch (const std::exception& error) {
    HttpReply reply;
    reply.outcome = Fail(BoothErrc::kTransferFailed, error.what());
    return reply;
  }
  return {};
}

void BoothCore::Execute(const FlowCommand& command, std::deque<FlowEvent>& answers) {
  auto& windows = session_.services.windows;
  auto& platform = session_.services.platform;
  auto answer = [&](const std::optional<Ticket>& ticket, bool accepted) {
    if (ticket) answers.push_back(WindowAnswered{*ticket, accepted});
  };
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SetStateNumber>) {
          shared_.SetState(c.state);
        } else if constexpr (std::is_same_v<C, SetStatusTexts>) {
          shared_.SetTexts(c.texts);
        } else if constexpr (std::is_same_v<C, LogLine>) {
          session_.Log(c.text);
        } else if constexpr (std::is_same_v<C, ShowBox>) {
          if (c.buttons == BoxButtons::kYesNo) {
            answer(c.answer, windows.AskYesNo(c.text, c.caption, c.icon));
          } else {
            windows.ShowMessage(c.text, c.caption, c.icon);
            answer(c.answer, true);
          }
        } else if constexpr (std::is_same_v<C, SetLoginEnabled>) {
          windows.SetLoginEnabled(c.enabled);
        } else if constexpr (std::is_same_v<C, SetExamNumberField>) {
          windows.SetExamNumberField(c.text);
        } else if constexpr (std::is_same_v<C, HideCheckLabel>) {
          windows.HideCheckLabel();
        } else if constexpr (std::is_same_v<C, ConfirmExamNumber>) {
          answer(c.ticket, windows.ConfirmExamNumber(c.exam_number, c.name, c.photo, c.prefill));
        } else if constexpr (std::is_same_v<C, RunEquipmentCheck>) {
          answer(c.ticket, windows.RunEquipmentCheck(c.temp_folder));
        } else if constexpr (std::is_same_v<C, RunCountdown>) {
          windows.RunCountdown(c.seconds);
          answer(c.ticket, true);
        } else if constexpr (std::is_same_v<C, ShowNoSoundHint>) {
          windows.ShowNoSoundHint(c.problems);
          answer(c.ticket, true);
        } else if constexpr (std::is_same_v<C, ShowStatusWindow>) {
          windows.ShowStatus(c.exam_number, c.name);
        } else if constexpr (std::is_same_v<C, SetStatusText>) {
          windows.SetStatusText(c.text);
        } else if constexpr (std::is_same_v<C, ShowTransferProgress>) {
          // The transfers here run to their end before anything repaints.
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
        } else if constexpr (std::is_same_v<C, ClearExamNumber>) {
          shared_.SetExamNumber({});
        } else if constexpr (std::is_same_v<C, booth::ResetToIdle>) {
          ResetToIdle();
        } else if constexpr (std::is_same_v<C, EngageInputLock>) {
          platform.EngageInputLock();
        } else if constexpr (std::is_same_v<C, ReleaseInputLock>) {
          if (platform.InputLockEngaged()) platform.ReleaseInputLock();
        } else if constexpr (std::is_same_v<C, SetLocalClock>) {
          platform.SetLocalClock(c.local);
        } else if constexpr (std::is_same_v<C, StartTransfer>) {
          answers.push_back(TransferDone{c.ticket, RunTransfer(c.request)});
        } else if constexpr (std::is_same_v<C, RunJob>) {
          Status<BoothErrc> outcome;
          try {
            outcome = c.work();
          } catch (const std::exception& error) {
            outcome = Fail(BoothErrc::kWriteFailed, error.what());
          }
          answers.push_back(JobDone{c.ticket, std::move(outcome)});
        } else if constexpr (std::is_same_v<C, StartExamDisplay>) {
          shared_.SetDisplayExists(true);
          ExamOutcome outcome = session_.services.exam.RunExam(
              session_.items, session_.answers, session_.Local(session_.folders.TempFolder()));
          shared_.SetDisplayExists(false);
          answers.push_back(ExamEnded{c.ticket, std::move(outcome.recorded_files)});
        } else {
          static_assert(sizeof(C) == 0, "a command without its execution");
        }
      },
      command);
}

}  // namespace lumora::booth
