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
      handler_(shared_, receiver_, options.drives, &session_.services.audio, session_.check_key,
               [this] { executor_.Post(ListenerPosted{}); }),
      login_(session_),
      packager_(PackContext{shared_, options.drives, session_.services.audio, {}}),
      answers_(session_),
      steps_(session_, {[this] { login_.Cancel(); }, [this] { StartPacking(); }}) {
  session_.version = std::move(version);
  executor_.OnExamOpening([this] { answers_.BeginExam(); });
  executor_.Route(FlowId::kLogin, [this](const FlowEvent& event) { return login_.On(event); });
  executor_.Route(FlowId::kRestore,
                  [this](const FlowEvent& event) { return login_.OnRestore(event); });
  executor_.Route(FlowId::kStartPoll, [this](const FlowEvent& event) {
    FlowCommands commands = login_.Poll().On(event);
    if (login_.Poll().TakeExamStart()) {
      for (FlowCommand& command : steps_.StartExam()) commands.push_back(std::move(command));
    }
    return commands;
  });
  executor_.Route(FlowId::kCore, [this](const FlowEvent& event) {
    if (closed_) return FlowCommands{};
    return steps_.On(event);
  });
  executor_.Route(FlowId::kExam,
                  [this](const FlowEvent& event) { return answers_.OnReply(event); });
  executor_.Route(FlowId::kSave,
                  [this](const FlowEvent& event) { return answers_.OnSaveEvent(event); });
  executor_.Route(FlowId::kPack, [this](const FlowEvent& event) {
    if (closed_) return FlowCommands{};
    return packager_.On(event);
  });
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
  steps_.Cancel();
}

void BoothCore::StartPacking() {
  if (closed_) return;
  Execute(packager_.Begin(PackingInputNow()));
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
  if (closed_) {
    // The listeners' lines still reach the debug log.
    steps_.LogNotices();
    return;
  }
  // Carried out at once, also while a window waits inside another step's commands: the
  // server's exit must reach that window.
  Execute(steps_.Control(session_.services.clock.Now()));
}

void BoothCore::OnFlowTick() {
  if (closed_) return;
  executor_.DeliverPosted();
  if (closed_) return;
  executor_.Deliver(TickEvent{session_.services.clock.Now()});
}

}  // namespace lumora::booth
