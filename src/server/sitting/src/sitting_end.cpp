// "考试完毕": closing the sitting, packing every uploaded answer package with the roster, the
// export table, the logs and the record-fail report, and stopping the services.
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "lumora/common/ascii_text.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/candidate_package.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_roster.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"
#include "lumora/server/core/test_loader.h"
#include "lumora/server/sitting/record_fail_log.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/sitting/sitting_services.h"
#include "lumora/server/sitting/sitting_view.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

using B = ToolbarButton;

// The record-fail log of the sitting could not be written (the cause is in the diagnostic log).
constexpr std::string_view kRecordFailLogNotSaved = "录音失败记录不能保存！";
constexpr std::string_view kAbnormalRule = "-------------------------------------------";  // 43 "-"
// A temporary upload file unchanged for this long belongs to no running transfer (those give
// up after a far shorter silence).
constexpr std::chrono::seconds kStaleUploadAge{600};
// File times and the clock read at "允许登录" may disagree by the file system's granularity.
constexpr std::chrono::seconds kFileTimeSlack{2};

// Remarks of the abnormal list after a candidate's status.
// A whole package signed by the candidate for a loaded test, packed without "/UploadOver".
constexpr std::string_view kUnconfirmedRemark = "答案包已打包, 上传未确认";
// A package that is there but was not packed; the reason follows.
constexpr std::string_view kNotPackedRemark = "答案包未打包";
constexpr std::string_view kOlderPackageRemark = "答案包早于本场考试, 未打包";
// The row was emptied by "当前考生" during the sitting.
constexpr std::string_view kResetRemark = "已初始化";

// The end message's list of the candidates whose saved answers were packed apart.
std::string SavedRescueText(const std::vector<SavedAnswerRescue>& rescues) {
  std::string text = "\n\n以下考生没有答案包, 已存答案另存到异常考生目录:";
  for (const SavedAnswerRescue& rescue : rescues) {
    text += "\n" + rescue.exam_number + "  ";
    text += rescue.error.empty() || rescue.answers > 0
                ? std::to_string(rescue.answers) + " 个答案  " + rescue.zip.filename().string()
                : std::string("不能打包");
  }
  return text;
}

// A failed step of the packing; the message names the step.
class StepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Windows names are case-insensitive: the package of exam number "a01" may have arrived as
// "A01.zip".
std::optional<fs::path> FindFileNoCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path exact = folder / name;
  if (fs::is_regular_file(exact, ec)) return exact;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (SameText(it->path().filename().string(), name) && it->is_regular_file(ec)) {
      return it->path();
    }
  }
  return std::nullopt;
}

// Writes lines in the local code page, each ending in CR LF. Throws StepError.
void WriteLocalLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    try {
      bytes += Utf8ToGbk(line);
    } catch (const CodecError&) {
      bytes += line;  // better a line in UTF-8 than a lost one
    }
    bytes += "\r\n";
  }
  try {
    ReplaceFileAtomically(file, bytes);
  } catch (const std::system_error& error) {
    throw StepError(error.what());
  }
}

}  // namespace

SittingController::UnconfirmedPackage SittingController::FindUnconfirmedPackage(
    const std::string& exam_number, const LoadedTestSet& tests) const {
  UnconfirmedPackage found;
  // An upload that the booth did not confirm, then what "答案收集" fetched from the booth.
  for (const fs::path& folder : {parts_.paths.upload_dir, parts_.paths.abnormal}) {
    const auto package = FindFileNoCase(folder, exam_number + ".zip");
    if (!package) continue;
    std::error_code ec;
    const auto written = fs::last_write_time(*package, ec);
    if (!ec && login_allowed_at_ && written < *login_allowed_at_ - kFileTimeSlack) {
      // Left from an earlier sitting of the same exam number: not this sitting's answer.
      if (found.remark.empty()) found.remark = std::string(kOlderPackageRemark);
      continue;
    }
    const CandidatePackage examined = ExamineCandidatePackage(*package, exam_number, tests);
    if (examined.SignedAnswer()) {
      found.package = *package;
      found.remark = std::string(kUnconfirmedRemark);
      return found;
    }
    if (found.remark.empty()) {
      const std::string where =
          package->parent_path().filename().string() + "/" + package->filename().string();
      found.remark = std::string(kNotPackedRemark) + " (" + where + ": " +
                     (examined.whole ? std::string(SignatureText(examined.signature))
                                     : std::string("不完整")) +
                     ")";
    }
  }
  return found;
}

lumora::Result<EndOutcome, SittingErrc> SittingController::End() {
  EndOutcome outcome;
  if (!toolbar_.Enabled(B::kOver)) return outcome;
  toolbar_.SetEnabled(B::kOver, false);
  toolbar_.SetPauseEnabled(false);

  std::vector<std::string> unfinished;
  for (const CandidateRow& row : parts_.candidates.Snapshot()) {
    if (!row.TookPart() || row.Status() == kStatusFinished) continue;
    std::string number = std::to_string(unfinished.size() + 1);
    if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
    unfinished.push_back(number + "  " + PadRight(row.caption, 12) + "  " +
                         PadRight(row.sub_items[kSubName], 6) + "  " + row.Status());
  }
  if (!unfinished.empty()) {
    const std::string header = PadRight("序号", 2) + "   " + PadRight("考号", 12) + "  " +
                               PadRight("姓名", 6) + " " + "状态";
    if (!view_.ConfirmList(header, unfinished, "以下考生答案尚未上传完毕...",
                           "确定结束本场考试?")) {
      toolbar_.SetEnabled(B::kOver, true);
      toolbar_.SetPauseEnabled(true);
      return outcome;
    }
  }

  parts_.candidates.SetSittingClosed(true);
  toolbar_.SetPhase(SittingPhase::kClosed);
  try {
    SaveLogs(parts_.logs, parts_.paths);
  } catch (const std::exception& error) {
    // A log that could not be saved is missing from the zip; ZIPLOG.txt names it.
    parts_.diagnostics.Write(kDiagnosticSitting,
                             std::string("cannot save the logs: ") + error.what());
  }
  parts_.state.SetExamStarted(false);
  parts_.state.SetTestsLoaded(false);
  parts_.state.SetRosterImported(false);

  view_.WaitCursor(true);
  view_.OpenProgress("打包考生答案...", static_cast<int>(parts_.candidates.Size()));
  const Status<SittingErrc> packed = PackAndClose(outcome);
  view_.CloseProgress();
  view_.WaitCursor(false);
  if (!packed) {
    toolbar_.SetEnabled(B::kOver, true);
    const std::string message = EndFailedText(packed.code());
    parts_.diagnostics.Write(kDiagnosticSitting, message + " " + packed.cause());
    prompts_.Message(kCaptionErrorHint, message);
    return packed.failure();
  }

  if (options_.journal) options_.journal->Closed(outcome.zip_file);
  toolbar_.SetEnabled(B::kOver, false);
  toolbar_.SetEnabled({B::kLoadTests, B::kImportRoster, B::kExport, B::kDeal, B::kCollection,
                       B::kShut, B::kExit, B::kSetting, B::kNext},
                      true);
  // The folder, as always; a zip that had to take a numbered name (another one of the same
  // minute is there) is named whole, so that the proctor knows which one is this sitting's.
  const bool numbered = outcome.zip_file.filename() != outcome.planned_zip_file.filename();
  std::string packed_to = "答案打包到：" + (numbered ? outcome.zip_file.string()
                                                     : parts_.settings.Get()->pack_to.string());
  if (!outcome.saved_rescues.empty()) packed_to += SavedRescueText(outcome.saved_rescues);
  prompts_.Message(kCaptionInfo, packed_to);

  const std::string record_fail = parts_.state.RecordFailText();
  if (!record_fail.empty()) {
    try {
      const RecordFailLog log =
          LoadRecordFailText(record_fail, parts_.paths.record_fail_xml, parts_.paths.speech_check,
                             RosterBaseName(parts_.roster.CopyPath()), NowText("YMDHM"));
      if (!view_.ShowRecordFail(log)) {
        outcome.result = EndOutcome::Result::kPackedWaiting;
        return outcome;
      }
    } catch (const std::exception& error) {
      // The reports are already in the zip and in the speech-check folder as text.
      parts_.diagnostics.Write(kDiagnosticSitting,
                               std::string("cannot keep the record-fail log: ") + error.what());
      prompts_.Message(kCaptionError, kRecordFailLogNotSaved);
    }
  }
  FinishSitting();
  outcome.result = EndOutcome::Result::kPacked;
  return outcome;
}

bool SittingController::FinishEnd() {
  if (toolbar_.Phase() != SittingPhase::kClosed || toolbar_.Enabled(B::kOver)) return false;
  FinishSitting();
  return true;
}

Status<SittingErrc> SittingController::PackAndClose(EndOutcome& outcome) {
  const ServerPaths& paths = parts_.paths;
  const auto settings = parts_.settings.Get();
  SittingErrc step = SittingErrc::kPackExportTable;
  std::vector<fs::path> to_delete;
  try {
    // ---- The export table ----------------------------------------------------------------
    step = SittingErrc::kPackExportTable;
    // An old table that will not go is overwritten by the save below, which reports its failure.
    std::error_code ec;
    fs::remove(paths.export_xml, ec);
    DataPacket export_table = EmptyExportTable();
    try {
      // A folder that cannot be made fails the save below, which says so.
      fs::create_directories(paths.data, ec);
      export_table.SaveToFile(paths.export_xml, PacketEncoding::kLocal);
      export_table = DataPacket::LoadFromFile(paths.export_xml);
    } catch (const std::exception& error) {
      parts_.diagnostics.Write(kDiagnosticSitting,
                               std::string("cannot write the export table: ") + error.what());
      prompts_.Message(kCaptionError, "资源文件导出错误！");
    }

    // The packages are looked for first, so that the export table and the roster record the
    // status each candidate ends with: a finished candidate whose package is missing is
    // written as "上传答案", as the list shows it.
    view_.ProgressCaption("准备打包考生答案");
    view_.ProgressPosition(0);
    fs::create_directories(settings->pack_to, ec);  // a failure shows when the zip is written
    // Half-written files of a crash, never a package: temporary files of uploads still
    // running are younger than kStaleUploadAge.
    RemoveStaleTemporaries(settings->pack_to);
    RemoveStaleTemporaries(paths.upload_dir, kStaleUploadAge);
    step = SittingErrc::kPackAnswers;
    std::vector<fs::path> to_pack;
    std::map<std::string, std::string> remarks;  // exam number -> its remark in the abnormal list
    std::set<std::string> packaged;              // exam numbers whose package is packed
    const auto tests = parts_.tests.Get();
    for (const CandidateRow& row : parts_.candidates.Snapshot()) {
      if (!row.TookPart()) continue;
      if (row.TakesPart() && row.Status().find("完毕") != std::string::npos) {
        if (const auto package = FindFileNoCase(paths.upload_dir, row.caption + ".zip")) {
          to_pack.push_back(*package);
          packaged.insert(row.caption);
          if (row.Status() == kStatusUploaded) {
            parts_.candidates.SetRowStatus(row.caption, kStatusFinished);
          }
          continue;
        }
        parts_.candidates.SetRowStatus(row.caption, kStatusUploading);
      }
      // The booth never confirmed an upload, or its package is not where an upload puts it.
      const UnconfirmedPackage unconfirmed = FindUnconfirmedPackage(row.caption, *tests);
      if (!unconfirmed.package.empty()) {
        to_pack.push_back(unconfirmed.package);
        packaged.insert(row.caption);
      }
      if (!unconfirmed.remark.empty()) remarks[row.caption] = unconfirmed.remark;
    }
    // Answers a station saved as they were made, of a candidate who has no package: kept
    // apart in the abnormal folder (the sitting zip holds signed packages only).
    for (const CandidateRow& row : parts_.candidates.Snapshot()) {
      if (row.saved_answers.empty() || packaged.count(row.caption) != 0) continue;
      SavedAnswerRescue rescue =
          PackSavedAnswers(paths, row, parts_.logs.monitor, NowText("YMD") + " " + NowText("HMS"));
      std::string& remark = remarks[row.caption];
      remark += (remark.empty() ? "" : "    ") + std::string("已存答案: ") +
                rescue.zip.filename().string();
      outcome.saved_rescues.push_back(std::move(rescue));
    }
    if (!outcome.saved_rescues.empty()) {
      try {
        SaveLineLog(parts_.logs.monitor, paths.monitor_log_file);
      } catch (const std::exception& error) {
        parts_.diagnostics.Write(kDiagnosticSitting,
                                 std::string("cannot save the monitor log: ") + error.what());
      }
    }

    step = SittingErrc::kPackWriteExport;
    DataPacket* roster = parts_.roster.Table();
    const std::vector<CandidateRow> rows = parts_.candidates.Snapshot();
    int done = 0;
    for (const CandidateRow& row : rows) {
      view_.ProgressPosition(++done);
      if (!row.TakesPart() || !roster) continue;
      const auto record = roster->FindRow("Ks_h", row.caption);
      if (!record) continue;
      const auto& sub = row.sub_items;
      roster->SetString(*record, "Kt_mc", sub[kSubTestName]);
      roster->SetString(*record, "Status", sub[kSubStatus]);
      export_table.AppendRow({{"Ks_h", row.caption},
                              {"Xm", sub[kSubName]},
                              {"Kc_h", sub[kSubCentre]},
                              {"Ss_h", sub[kSubRoom]},
                              {"Cc_h", sub[kSubSitting]},
                              {"Kt_mc", sub[kSubTestName]},
                              {"IP", sub[kSubAddress]},
                              {"Status", sub[kSubStatus]},
                              {"ksda", sub[kSubAnswer]}});
    }

    const std::string roster_name = RosterBaseName(parts_.roster.CopyPath());
    const std::string time = NowText("YMDHM");
    const std::string base = roster_name + "_" + time;
    const fs::path record_fail_file = paths.upload_dir / (base + "_RecordFailLog.txt");
    fs::remove(record_fail_file, ec);  // only this sitting's reports belong in its zip
    const std::string record_fail = parts_.state.RecordFailText();
    if (!record_fail.empty()) {
      std::vector<std::string> lines;
      std::size_t from = 0;
      while (from <= record_fail.size()) {
        const std::size_t end = record_fail.find(';', from);
        lines.push_back(record_fail.substr(from, end - from));
        if (end == std::string::npos) break;
        from = end + 1;
      }
      // A folder that cannot be made fails the write below, which says so.
      fs::create_directories(paths.upload_dir, ec);
      WriteLocalLines(record_fail_file, lines);
    }

    step = SittingErrc::kPackRoster;
    // A folder that cannot be made fails the writes below, which say so.
    fs::create_directories(paths.upload_dir, ec);
    const fs::path roster_file = paths.upload_dir / parts_.roster.CopyPath().filename();
    const fs::path export_file = paths.upload_dir / (base + ".xml");
    if (roster) {
      roster->SaveToFile(roster_file, PacketEncoding::kUtf8);
      SaveRosterCopy();
    }
    export_table.SaveToFile(export_file, PacketEncoding::kUtf8);

    // ---- The abnormal-candidate list -----------------------------------------------------
    std::vector<std::string> abnormal = {
        NowText("YMD") + " " + NowText("HMS") + "  异常考生信息记录:", std::string(kAbnormalRule)};
    for (const CandidateRow& row : parts_.candidates.Snapshot()) {
      if (!row.TookPart() || row.Status() == kStatusFinished) continue;
      std::string line = row.caption + "    " + row.Status();
      if (!row.TakesPart()) line += "    " + std::string(kResetRemark);
      if (const auto remark = remarks.find(row.caption); remark != remarks.end()) {
        line += "    " + remark->second;
      }
      abnormal.push_back(line);
    }
    abnormal.emplace_back(kAbnormalRule);
    if (abnormal.size() >= 4) {
      // A folder that cannot be made fails the write below, which says so.
      fs::create_directories(paths.abnormal, ec);
      const fs::path abnormal_file = paths.abnormal / (base + ".txt");
      WriteLocalLines(abnormal_file, abnormal);
      to_pack.push_back(abnormal_file);
    }

    to_pack.push_back(roster_file);
    to_pack.push_back(export_file);
    to_pack.push_back(paths.http_log_file);
    to_pack.push_back(paths.ftp_log_file);
    to_pack.push_back(paths.monitor_log_file);
    if (fs::is_regular_file(record_fail_file, ec)) {
      to_pack.push_back(record_fail_file);
      // A copy for the speech check folder only: the file packed is the one above.
      fs::create_directories(paths.speech_check, ec);
      fs::copy_file(record_fail_file, paths.speech_check / record_fail_file.filename(),
                    fs::copy_options::overwrite_existing, ec);
    }
    to_delete = {roster_file, export_file};

    // ---- The zip -------------------------------------------------------------------------
    view_.ProgressCaption("开始打包考生答案");
    view_.ProgressRange(100);
    view_.ProgressPosition(0);
    step = SittingErrc::kPackPrepare;
    SittingPackJob job;
    job.zip_file = settings->pack_to / (base + ".zip");
    job.files = std::move(to_pack);
    job.use_password = settings->pkg_password;
    job.key_text = parts_.tests.SigningKey();
    job.version = options_.version_short;
    job.zip_log = paths.zip_log;
    job.time_text = [this](std::string_view kind) { return NowText(kind); };
    job.progress = [this](int percent) { view_.ProgressPosition(percent); };
    step = SittingErrc::kPackZip;
    outcome.planned_zip_file = job.zip_file;
    outcome.pack = PackSittingAnswers(job);
    outcome.zip_file = outcome.pack.zip_file;
    last_zip_ = outcome.zip_file;
  } catch (const std::exception& error) {
    outcome.pack = {};
    // The roster stays open in memory; its copy and every input file are left as they are.
    return Fail(step, error.what());
  }

  view_.ProgressCaption("删除临时文件");
  for (const fs::path& file : to_delete) {
    // Temporary files already packed into the zip: one left behind costs only disk space.
    std::error_code ec;
    fs::remove(file, ec);
  }
  return {};
}

void SittingController::FinishSitting() {
  parts_.state.ClearRecordFailText();
  // A service that refuses to stop is still running: StopServicesWithRetry below sees it.
  if (services_.HttpRunning()) static_cast<void>(services_.ToggleHttp());
  if (services_.FtpRunning()) static_cast<void>(services_.ToggleFtp());
  parts_.state.SetLoginCount(0);
  parts_.candidates.RecountIfChanged();  // ViewChanges back to 0
  services_.ResetFirstLogin();
  parts_.state.SetServicesStarted(false);
  parts_.state.SetExamStarted(false);
  http_bound_ = false;
  ftp_bound_ = false;
  services_.ResetUdp();
  parts_.status.ClearAll();
  StopServicesWithRetry();
  toolbar_.SetPhase(SittingPhase::kIdle);
}

void SittingController::StopServicesWithRetry() {
  for (int attempt = 1; attempt <= kStopRetryLimit; ++attempt) {
    if (!services_.HttpRunning() && !services_.FtpRunning()) return;
    if (services_.HttpRunning()) static_cast<void>(services_.ToggleHttp());
    if (services_.FtpRunning()) static_cast<void>(services_.ToggleFtp());
    Wait(kStopRetryPause);
    const bool still = services_.HttpRunning() || services_.FtpRunning();
    if (still && attempt >= kStopRetryWarnFrom) {
      prompts_.Message(kCaptionInfo, "服务不能正常停止，请退出系统,然后重新进入！");
    }
  }
}

}  // namespace lumora::server
