#include "lumora/server/core/answer_export.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include "lumora/common/file_search.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

constexpr int kBarMaximum = 100;

struct SetNames {
  std::string_view folder;  // "Test" / "Back"
  std::string_view copy_error;
  std::string_view abnormal_error;
  std::string_view done;
  int bar;
};
constexpr SetNames kMaster{"Test", "导出正本出错！", "导出正本异常信息出错！", "]导出正本完毕!",
                           50};
constexpr SetNames kBackup{"Back", "导出副本出错！", "导出副本异常信息出错！", "]导出副本完毕!",
                           100};

bool TargetIsAsNew(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return false;
  const auto target_time = fs::last_write_time(target, ec);
  if (ec) return false;
  const auto source_time = fs::last_write_time(source, ec);
  return !ec && target_time >= source_time;
}

// CopyNewerFiles with a list of what was not copied. Each copy is written beside its target,
// checked for its full size and only then renamed over it: a drive that fills up or goes away
// half-way leaves the older target (and always the source) as it was.
std::vector<fs::path> CopyNewer(const std::vector<fs::path>& files, const fs::path& folder) {
  std::vector<fs::path> failed;
  std::error_code ec;
  // A folder that cannot be made fails every copy, and each is listed.
  fs::create_directories(folder, ec);
  for (const fs::path& source : files) {
    const fs::path target = folder / source.filename();
    if (TargetIsAsNew(source, target)) continue;
    const fs::path partial = target.string() + ".part";
    bool ok = fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec) && !ec;
    if (ok) {
      const auto want = fs::file_size(source, ec);
      ok = !ec && fs::file_size(partial, ec) == want && !ec;
    }
    if (ok) {
      // The time only spares the next export a copy; a copy without it is still whole.
      fs::last_write_time(partial, fs::last_write_time(source, ec), ec);
      fs::rename(partial, target, ec);
      ok = !ec;
    }
    if (!ok) {
      fs::remove(partial, ec);  // the copy is listed as failed; a ".part" left is never read
      failed.push_back(source);
    }
  }
  return failed;
}

std::string FailedList(std::string_view title, const std::vector<fs::path>& failed) {
  std::string text(title);
  for (const fs::path& file : failed) text += "\n  " + file.string();
  return text;
}

std::vector<fs::path> FilesOf(const fs::path& folder, std::string_view mask, bool& listed) {
  std::error_code ec;
  listed = fs::is_directory(folder, ec);
  std::vector<fs::path> files;
  for (const fs::path& entry : FindFiles(folder, mask, false)) {
    if (fs::is_regular_file(fs::symlink_status(entry, ec))) files.push_back(entry);
  }
  return files;
}

}  // namespace

std::string DefaultDateTimeText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

ExportChoices ReadExportChoices(const fs::path& parameters_ini) {
  const IniFile ini(parameters_ini);
  ExportChoices choices;
  choices.disk = static_cast<int>(ini.ReadInteger(kExportSection, "Disk", -1));
  choices.copy1 = ini.ReadBool(kExportSection, "Copy1", choices.copy1);
  choices.copy2 = ini.ReadBool(kExportSection, "Copy2", choices.copy2);
  choices.check1 = ini.ReadBool(kExportSection, "Check1", choices.check1);
  choices.check2 = ini.ReadBool(kExportSection, "Check2", choices.check2);
  return choices;
}

void SaveExportChoices(const fs::path& parameters_ini, const ExportChoices& choices) {
  IniFile ini(parameters_ini);
  ini.WriteInteger(kExportSection, "Disk", choices.disk);
  if (choices.disk < 0) return;
  ini.WriteBool(kExportSection, "Copy1", choices.copy1);
  ini.WriteBool(kExportSection, "Copy2", choices.copy2);
  ini.WriteBool(kExportSection, "Check1", choices.check1);
  ini.WriteBool(kExportSection, "Check2", choices.check2);
}

std::vector<fs::path> RemovableDrives() {
  std::vector<fs::path> drives;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point;
    fields >> device >> point;
    for (std::string_view root : {"/media/", "/run/media/", "/mnt/"}) {
      if (point.rfind(root, 0) == 0) {
        drives.emplace_back(point);
        break;
      }
    }
  }
  return drives;
}

std::vector<fs::path> ExportablePackages(const fs::path& answer_summary) {
  std::vector<fs::path> packages;
  std::error_code ec;
  for (const fs::path& entry : FindFiles(answer_summary, "*.zip", true)) {
    if (fs::is_regular_file(fs::symlink_status(entry, ec))) packages.push_back(entry);
  }
  return packages;
}

AnswerExporter::AnswerExporter(const ServerPaths& paths, std::function<std::string()> now_text)
    : paths_(paths), now_text_(now_text ? std::move(now_text) : DefaultDateTimeText) {}

void AnswerExporter::Log(ExportOutcome& outcome, const ExportProgress& progress,
                         std::string_view text) const {
  std::string line = "[" + now_text_() + std::string(text);
  if (progress.log) progress.log(line);
  outcome.log.push_back(std::move(line));
}

int AnswerExporter::ExportPackages(const ExportRequest& request, ExportOutcome& outcome,
                                   const ExportProgress& progress) const {
  if (request.drive.empty()) {
    outcome.not_copied = kExportNoDrive;
    return 0;
  }
  bool listed = false;
  const std::vector<fs::path> abnormal = FilesOf(paths_.abnormal, "*", listed);
  if (!listed) {
    outcome.not_copied = std::string(kExportNoAbnormalFolder) + paths_.abnormal.string();
    return 0;
  }
  bool rosters_listed = false;
  const std::vector<fs::path> rosters = FilesOf(paths_.roster_copies, "*.xml", rosters_listed);
  for (const SetNames* set : {&kMaster, &kBackup}) {
    if (!(set == &kMaster ? request.copy1 : request.copy2)) continue;
    const fs::path target = request.drive / set->folder;
    // Roster copies are a convenience for the receiving side: their failures are not errors.
    std::error_code ec;
    fs::create_directories(target / "考生信息表目录", ec);
    for (const fs::path& roster : rosters) {
      fs::copy_file(roster, target / "考生信息表目录" / roster.filename(),
                    fs::copy_options::overwrite_existing, ec);
    }
    const auto failed = CopyNewer(request.packages, target / "答案汇总目录");
    if (!failed.empty()) {
      outcome.copy_errors.push_back(FailedList(set->copy_error, failed));
    } else if (progress.bar) {
      progress.bar(set->bar, kBarMaximum);
    }
    const auto failed_abnormal = CopyNewer(abnormal, target / "异常考生目录");
    if (!failed_abnormal.empty()) {
      outcome.copy_errors.push_back(FailedList(set->abnormal_error, failed_abnormal));
    } else {
      Log(outcome, progress, set->done);
    }
  }
  return outcome.copy_errors.empty() ? 100 : -1;
}

int AnswerExporter::CheckExport(const ExportRequest& request, ExportOutcome& outcome,
                                const ExportProgress& progress) const {
  if (!request.check_packages) return 100;
  const PackageCheckContext context{request.drive / kCheckLogName, request.pkg_password,
                                    paths_.upload_dir, paths_.abnormal};
  EnsureCheckLog(context.check_log);
  bool failed = false;
  for (const SetNames* set : {&kMaster, &kBackup}) {
    if (!(set == &kMaster ? request.copy1 : request.copy2)) continue;
    const fs::path target = request.drive / set->folder;
    std::vector<fs::path> packages;
    std::error_code ec;
    for (const fs::path& entry : FindFiles(target, "*.zip", true)) {
      if (fs::is_regular_file(fs::symlink_status(entry, ec))) packages.push_back(entry);
    }
    const int maximum = static_cast<int>(packages.size());
    Log(outcome, progress, "]开始检测目录 '" + target.string() + "' ... ");
    int position = 0;
    for (const fs::path& package : packages) {
      if (const auto checked = CheckPackage(package, request.check_inner, context); !checked) {
        failed = true;
        outcome.check_errors.push_back("答案包'" + package.string() + "'检测异常: " +
                                       PackageCheckMessage(package, checked.failure()));
      }
      if (progress.bar) progress.bar(++position, maximum);
    }
  }
  return failed ? -1 : 100;
}

ExportOutcome AnswerExporter::Run(const ExportRequest& request, Prompts& prompts,
                                  const ExportProgress& progress) const {
  ExportOutcome outcome;
  Log(outcome, progress, "]开始导出答案包...");
  outcome.copy_result = ExportPackages(request, outcome, progress);
  if (!outcome.copy_errors.empty()) {
    std::string text;
    for (const std::string& error : outcome.copy_errors) text += error + "\n";
    prompts.Message(kCaptionError, text);
  }
  if (outcome.copy_result < 1) {
    // The log shows the reason as well, for the progress window that stays open.
    if (!outcome.not_copied.empty()) Log(outcome, progress, "]" + outcome.not_copied);
    prompts.Message(kCaptionError, outcome.not_copied.empty()
                                       ? std::string(kExportFailed)
                                       : std::string(kExportFailed) + "\n" + outcome.not_copied);
  } else {
    Log(outcome, progress, "]开始检查答案包...");
    outcome.check_result = CheckExport(request, outcome, progress);
    if (outcome.check_result >= 1) {
      Log(outcome, progress, "]导出完毕!");
      Log(outcome, progress, "]备份FTP目录...!");
    }
    // The backup of the upload folder is taken whatever the check found.
    std::error_code ec;
    if (fs::is_directory(paths_.upload_dir, ec)) {
      CopyFolder(paths_.upload_dir, request.drive / "FTP", true, true);
    }
    if (outcome.check_result >= 1) {
      Log(outcome, progress, "]备份完毕!");
      prompts.Message(kCaptionInfo, kExportDone);
    }
  }
  if (!request.drive.empty()) {
    outcome.log_file = request.drive / ("导出日志_" + SafeFileName(now_text_()) + ".txt");
    std::string text;
    for (const std::string& line : outcome.log) text += line + "\r\n";
    std::ofstream file(outcome.log_file, std::ios::binary | std::ios::trunc);
    try {
      file << Utf8ToGbk(text);
    } catch (const std::exception&) {
      file << text;  // a path GBK cannot hold: the log keeps it readable as UTF-8
    }
    if (!file) outcome.log_file.clear();
  }
  return outcome;
}

}  // namespace lumora::server
