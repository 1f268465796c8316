// Allow login, start, next sitting and the roster-editor launcher; the end of a sitting is in
// sitting_end.cpp.
#include "lumora/server/sitting/sitting_controller.h"

#include <system_error>

#include "lumora/common/ascii_text.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/common/file_version.h"
#include "lumora/common/time_text.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/protocol/records.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/saved_answers.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_roster.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"
#include "lumora/server/core/test_loader.h"
#include "lumora/server/net/network_options.h"
#include "lumora/server/sitting/expected_answers.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/sitting/sitting_services.h"
#include "lumora/server/sitting/sitting_view.h"

namespace lumora::server {

namespace {

using B = ToolbarButton;

// Left-aligned, so 7 at width 3 becomes "7" and two blanks.
std::string LeftNumber(int number, std::size_t width) {
  return PadRight(std::to_string(number), width);
}

}  // namespace

// The toolbar reads its settings from parts_, not from the parameter, which has been moved from by
// then. This relies on parts_ being declared before toolbar_ in the class.
SittingController::SittingController(SittingParts parts, SittingServices& services,
                                     Prompts& prompts, SittingView& view,
                                     SittingControllerOptions options)
    : parts_(std::move(parts)),
      services_(services),
      prompts_(prompts),
      view_(view),
      options_(std::move(options)),
      toolbar_(parts_.settings.Get()->next) {
  // Options left empty get their defaults from the running program; values passed in are kept.
  if (options_.version_short.empty()) {
    options_.version_short = FileVersionShort(ProgramFilePath());
  }
  if (options_.program_dir.empty()) options_.program_dir = ProgramFilePath().parent_path();
  if (!options_.launcher) options_.launcher = LaunchDetached;
  SyncReady();
}

std::string SittingController::NowText(std::string_view kind) const { return parts_.clock(kind); }

// A wait function from the options replaces the real pause, so callers such as the stop retry must
// go through here.
void SittingController::Wait(std::chrono::milliseconds time) const {
  if (options_.wait) {
    options_.wait(time);
  } else {
    WaitMs(static_cast<int>(time.count()));
  }
}

// Brings the login button and the phase in line with the sitting state. Outside the idle and ready
// phases it does nothing, so a call during a running sitting cannot disturb its buttons.
void SittingController::SyncReady() {
  const SittingPhase phase = toolbar_.Phase();
  if (phase != SittingPhase::kIdle && phase != SittingPhase::kReady) return;
  const bool ready = parts_.state.LoginMayBeAllowed();
  toolbar_.SetEnabled(B::kLogin, ready);
  // Next is only ever switched off here; when the state is not ready the button stays as it was.
  if (ready) toolbar_.SetEnabled(B::kNext, false);
  toolbar_.SetPhase(ready ? SittingPhase::kReady : SittingPhase::kIdle);
}

// Prepares the candidate list, the queue of free users and the logs, then starts the services. It
// returns true only when both services run; everything before that point is done again on the next
// attempt.
bool SittingController::AllowLogin() {
  if (!toolbar_.Enabled(B::kLogin)) return false;
  if (!prompts_.Ask(kCaptionWarning, "确定允许考生登陆系统?", true)) return false;
  // Undoes the closing done by End(), which marks the candidate list closed.
  parts_.candidates.SetSittingClosed(false);
  // FindUnconfirmedPackage() compares this moment with a package's write time to tell this
  // sitting's upload from an older one. It is read from the file clock so that the two can be
  // compared directly.
  login_allowed_at_ = std::filesystem::file_time_type::clock::now();
  try {
    const auto aside = KeepSavedAnswersAside(parts_.paths, parts_.clock);
    if (!aside.empty()) {
      parts_.diagnostics.Write(
          kDiagnosticSitting,
          "the saved answers of an earlier sitting were kept as " + aside.string());
    }
  } catch (const std::exception& error) {
    // Failing to move old answers aside is logged and does not hold up the sitting.
    parts_.diagnostics.Write(kDiagnosticSitting, error.what());
  }
  parts_.candidates.SetExpectedAnswers(
      CountExpectedAnswers(parts_.test_loader.LoadedFiles(), *parts_.tests.Get(),
                           parts_.paths.ftp_root, parts_.paths.data));

  std::vector<std::string> free_users;
  for (const CandidateRow& row : parts_.candidates.Snapshot()) {
    // An empty status marks a candidate as free; the others do not enter the queue.
    if (row.Status().empty()) free_users.push_back(row.caption);
  }
  parts_.state.FillFreeUserQueue(std::move(free_users));
  services_.ResetFirstLogin();
  parts_.logs.ClearAll();

  const auto settings = parts_.settings.Get();
  if (settings->udp_send_tq) {
    const auto expected =
        prompts_.AskNumber("用户输入", "请输入本场考试将要登陆的考生人数:", kExpectedMin,
                           kExpectedMax, kExpectedInitial);
    // Cancelling leaves the login button enabled, since it is switched off only below, so the
    // proctor can simply try again.
    if (!expected) return false;
    parts_.state.SetExpectedCount(*expected);
  }

  // Each failing path of StartServices() switches this button on again.
  toolbar_.SetEnabled(B::kLogin, false);
  if (!StartServices(true)) return false;
  // The journal opens the sitting only once the services run, so a failed start leaves no such
  // entry. Without a roster table the filter is recorded as empty.
  if (options_.journal) {
    const DataPacket* roster = parts_.roster.Table();
    options_.journal->Begin({parts_.test_loader.LoadedFiles(), parts_.roster.CopyPath(),
                             roster ? roster->FilterText() : std::string(),
                             parts_.state.ExpectedCount()});
  }
  return true;
}

// Binds, restarts and checks both services. Success means both are running afterwards; one alone
// counts as failure.
bool SittingController::StartServices(bool announce) {
  const auto settings = parts_.settings.Get();
  // The bound flags survive a failed attempt: if HTTP binds and FTP does not, the retry goes
  // straight to FTP. FinishSitting() clears both for the next sitting.
  if (!http_bound_) {
    if (!services_.BindHttp(PortOrDefault(settings->http_port, kDefaultHttpPort))) {
      parts_.diagnostics.Write(kDiagnosticSitting,
                               "HTTP: the listening address (--bind) is no IP address");
      prompts_.Message(kCaptionInfo, "Can not Binding Host IP!");
      toolbar_.SetEnabled(B::kLogin, true);
      return false;
    }
    http_bound_ = true;
  }
  if (!ftp_bound_) {
    if (!services_.BindFtp(PortOrDefault(settings->ftp_port, kDefaultFtpPort))) {
      parts_.diagnostics.Write(kDiagnosticSitting,
                               "FTP: the listening address (--bind) is no IP address");
      prompts_.Message(kCaptionInfo, "Can not Binding FTPServer IP!");
      toolbar_.SetEnabled(B::kLogin, true);
      return false;
    }
    ftp_bound_ = true;
  }

  // Running services are restarted; one that refuses to stop goes on as it was.
  if (services_.HttpRunning()) static_cast<void>(services_.ToggleHttp());
  if (services_.FtpRunning()) static_cast<void>(services_.ToggleFtp());
  // A service's own message is shown; the system's reason goes to the diagnostic log only,
  // the proctor sees the summary below.
  const auto report = [this](const ToggleOutcome& outcome) {
    if (outcome) return;
    parts_.diagnostics.Write(kDiagnosticSitting, outcome.Describe());
    const std::string_view message = ServiceStartMessage(outcome.code());
    if (!message.empty()) prompts_.Message(kCaptionInfo, message);
  };
  // The calls are toggles, so the running check matters: toggling a service that refused to stop
  // would try to stop it again instead of starting it.
  if (!services_.HttpRunning()) report(services_.ToggleHttp());
  if (!services_.FtpRunning()) report(services_.ToggleFtp());

  const bool http = services_.HttpRunning();
  const bool ftp = services_.FtpRunning();
  if (http && ftp) {
    if (announce) prompts_.Message(kCaptionInfo, "服务启动成功！");
    parts_.state.SetServicesStarted(true);
    // Tests, roster and settings are locked from here on; End() opens these buttons again after
    // the zip is written.
    toolbar_.SetEnabled({B::kNext, B::kLoadTests, B::kImportRoster, B::kCollection, B::kSetting,
                         B::kExport, B::kDeal, B::kShut, B::kExit},
                        false);
    toolbar_.SetEnabled(B::kStart, true);
    toolbar_.SetPhase(SittingPhase::kLoginAllowed);
    if (settings->udp_send_tq) {
      // A query interval of zero or less falls back to the default.
      const int interval =
          settings->query_interval > 0 ? settings->query_interval : kDefaultQueryIntervalSeconds;
      services_.StartBroadcastTimer(std::chrono::seconds(interval));
    }
    return true;
  }
  // Names whichever service is down, or both. One that did start keeps running and is restarted by
  // the next attempt.
  std::string failure;
  if (!http) failure += "  Http 服务启动失败 ";
  if (!ftp) failure += "  Ftp 服务启动失败  ";
  prompts_.Message(kCaptionErrorHint, failure);
  // On Linux no platform web service needs stopping to free the port.
  toolbar_.SetEnabled(B::kLogin, true);
  return false;
}

// Asks for confirmation where needed, writes the candidates' addresses into the roster, then marks
// the exam started and sends the upload command.
bool SittingController::Start() {
  if (!toolbar_.Enabled(B::kStart)) return false;
  toolbar_.SetPauseEnabled(true);
  toolbar_.SetEnabled(B::kStart, false);
  services_.StopBroadcastTimer();

  const auto settings = parts_.settings.Get();
  const std::vector<CandidateRow> rows = parts_.candidates.Snapshot();
  int logged_in = 0;
  std::vector<std::string> not_ready;
  for (const CandidateRow& row : rows) {
    if (!row.TakesPart()) continue;
    ++logged_in;
    // Whoever takes part but has any status other than waiting is listed for the proctor.
    if (row.Status() != kStatusWaiting) {
      not_ready.push_back(LeftNumber(static_cast<int>(not_ready.size()) + 1, 3) + "  " +
                          PadRight(row.caption, 10) + " " + PadRight(row.sub_items[kSubName], 3));
    }
  }
  // Gives the buttons back and returns false, so that a refusal can be written as a single return.
  const auto cancel = [this] {
    toolbar_.SetEnabled(B::kStart, true);
    toolbar_.SetPauseEnabled(false);
    return false;
  };
  // At most one question is asked. Candidates who are not ready come first; otherwise, with
  // udp_send_tq set, only a differing count is asked about, for example 28 logged in against 30
  // expected, and a matching count starts without any question. Without that setting a plain
  // confirmation is asked.
  if (!not_ready.empty()) {
    const std::string header =
        PadRight("序号", 2) + " " + PadRight("考号", 10) + " " + PadRight("姓名", 3);
    if (!view_.ConfirmList(header, not_ready, "以下考生设备测试尚未通过...", "确定开始本场考试?")) {
      return cancel();
    }
  } else if (settings->udp_send_tq && logged_in != parts_.state.ExpectedCount()) {
    const std::string question = "登陆人数" + std::to_string(logged_in) + " 与 本场指定考生数" +
                                 std::to_string(parts_.state.ExpectedCount()) +
                                 " 不符, 确定开始考试?";
    if (!prompts_.Ask(kCaptionWarning, question, true)) return cancel();
  } else if (!settings->udp_send_tq) {
    if (!prompts_.Ask(kCaptionWarning, "确定开始考试?", true)) return cancel();
  }

  if (DataPacket* roster = parts_.roster.Table()) {
    for (const CandidateRow& row : rows) {
      if (!row.TakesPart()) continue;
      // A candidate without a roster record is passed over.
      if (const auto record = roster->FindRow("Ks_h", row.caption)) {
        roster->SetString(*record, "Zw_h", row.Address());
      }
    }
    // The order matters: the reload replaces the table in memory with the file, so reloading first
    // would lose the addresses just set.
    SaveRosterCopy();
    ReloadRoster();
  }

  if (!parts_.state.ServicesStarted()) {
    prompts_.Message("操作错误", "服务器未启动。");
    return false;
  }
  parts_.state.SetExamStarted(true);
  toolbar_.SetEnabled(B::kOver, true);
  toolbar_.SetPhase(SittingPhase::kStarted);
  int with_status = 0;
  // Taken from a fresh snapshot, because statuses may have changed while the proctor was being
  // asked.
  for (const CandidateRow& row : parts_.candidates.Snapshot()) {
    if (!row.Status().empty()) ++with_status;
  }
  // The interval applies only when more candidates have a status than upload_mode says. With
  // upload_mode 10, 30 candidates get upload_interval, while 10 or fewer get 0.
  const int interval = settings->upload_mode < with_status ? settings->upload_interval : 0;
  services_.SendCommand(protocol::UploadCommandText(settings->upload_mode, interval));
  if (options_.journal) options_.journal->Started();
  return true;
}

// Failures are logged and shown but not thrown, so neither Start() nor the packing at the end of
// the sitting is broken off by them. Without a roster it does nothing.
void SittingController::SaveRosterCopy() {
  DataPacket* roster = parts_.roster.Table();
  if (!roster) return;
  try {
    roster->SaveToFile(parts_.roster.CopyPath(), PacketEncoding::kLocal);
  } catch (const std::exception& error) {
    parts_.diagnostics.Write(kDiagnosticSitting,
                             std::string("cannot save the roster copy: ") + error.what());
    prompts_.Message(kCaptionError, kRosterCopyNotSaved);
  }
}

// Reads the copy back and sets the previous filter on it again. The table is assigned in place and
// only after both steps succeeded, so pointers from Table() remain usable and a failure changes
// nothing.
void SittingController::ReloadRoster() {
  DataPacket* roster = parts_.roster.Table();
  if (!roster) return;
  const std::string filter = roster->FilterText();
  try {
    DataPacket reloaded = DataPacket::LoadFromFile(parts_.roster.CopyPath());
    if (!filter.empty()) reloaded.SetFilter(filter);
    *roster = std::move(reloaded);
  } catch (const std::exception& error) {
    // The table in memory still holds everything the file would have given.
    parts_.diagnostics.Write(kDiagnosticSitting,
                             std::string("cannot reload the roster copy: ") + error.what());
    prompts_.Message(kCaptionError, kRosterLoadError);
  }
}

// Carries the current tests and roster over into another sitting, or, if the proctor declines,
// opens the buttons for loading new ones.
bool SittingController::NextSitting() {
  if (!toolbar_.NextVisible() || !toolbar_.Enabled(B::kNext)) return false;
  if (!prompts_.Ask("确认信息", "确定使用当前的试题及考生信息吗?", true)) {
    toolbar_.SetEnabled({B::kLoadTests, B::kImportRoster}, true);
    // Declining clears both flags, so the old tests and roster no longer count as loaded.
    parts_.state.SetTestsLoaded(false);
    parts_.state.SetRosterImported(false);
    return false;
  }
  toolbar_.SetEnabled({B::kLoadTests, B::kImportRoster, B::kExport, B::kDeal, B::kCollection,
                       B::kSetting, B::kShut, B::kExit},
                      false);
  // End() cleared these flags; they are set again without loading the tests anew.
  parts_.state.SetTestsLoaded(true);
  parts_.state.SetRosterImported(true);
  // Must come before the list is filled, which then reflects the roster as saved in the copy.
  ReloadRoster();
  parts_.roster.FillCandidateList();
  parts_.status.SetImported(static_cast<int>(parts_.candidates.Size()));
  toolbar_.SetEnabled(B::kNext, false);
  toolbar_.SetEnabled(B::kLogin, true);
  toolbar_.SetPhase(SittingPhase::kReady);
  return true;
}

// Checks for the program file before launching, so that a missing program gets its own message and
// other launch failures a different one. The result is returned as well as shown.
LaunchResult SittingController::LaunchRosterPad() {
  const std::filesystem::path program = options_.program_dir / kRosterPadProgram;
  std::error_code ec;
  const LaunchResult result =
      std::filesystem::is_regular_file(program, ec)
          ? options_.launcher(program, {std::string(kRosterPadArgument)})
          : LaunchResult(Fail(SittingErrc::kProgramMissing, program.string()));
  if (!result) {
    parts_.diagnostics.Write(kDiagnosticSitting,
                             "the roster editor was not started: " + result.Describe());
    const std::string_view what = result.code() == SittingErrc::kProgramMissing
                                      ? "找不到考生信息编辑程序 "
                                      : "不能启动考生信息编辑程序 ";
    prompts_.Message(kCaptionError, std::string(what) + program.string());
  }
  return result;
}

}  // namespace lumora::server
