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
      packager_(PackContext{shared_, options.drives, session_.services.audio, {}}),
      answers_(session_) {
  session_.version = std::move(version);
  executor_.Route(FlowId::kPack, [this](const FlowEvent& event) { return packager_.On(event); });
  executor_.OnResetToIdle([this] { ResetToIdle(); });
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
  executor_.Stop();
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
  answers_.BeginExam();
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
  executor_.Execute(packager_.Begin(PackingInputNow()));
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
  executor_.DeliverPosted();
  if (closed_) return;
  const auto now = session_.services.clock.Now();
  executor_.Deliver(TickEvent{now});
  if (closed_) return;
  if (auto_login_due_ && now >= *auto_login_due_) {
    auto_login_due_.reset();
    if (!login_.AutoLogin()) auto_login_due_ = now + kAutoLoginRetry;
  }
  if (closed_) return;
  if (login_.OnTick() == TickResult::kStartExam && !closed_) RunExam();
}

}  // namespace lumora::booth
