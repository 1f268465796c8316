#pragma once
// "导出答案": copies the ticked answer packages, the exception folder and the rosters to the
// export drive as a master set ("\Test\") and/or a copy set ("\Back\"), checks the copies,
// backs up the upload folder to "\FTP" and writes the export log onto the drive.
//
// On Linux a drive is a folder: the mounted removable file systems, or any folder the proctor
// names, stand for the drive list.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/core/package_check.h"

namespace lumora::server {

class Prompts;
struct ServerPaths;

inline constexpr std::string_view kExportFailed = "答案包导出出错！！！！";
inline constexpr std::string_view kExportDone = "答案包导出完毕！！！！";
// Why nothing was copied, said after kExportFailed and written to the export's log.
inline constexpr std::string_view kExportNoDrive =
    "没有选择答案导出盘：请插入移动盘，在“答案导出盘：”中选择它后再导出。";
inline constexpr std::string_view kExportNoAbnormalFolder = "不能读取异常考生目录：";
inline constexpr std::string_view kExportSection = "ExportAnswer";

// The choices of the dialog "导出答案", kept in [ExportAnswer] of Parameters.ini.
struct ExportChoices {
  int disk = -1;  // position in the drive list, -1 for none
  bool copy1 = true;
  bool copy2 = false;
  bool check1 = true;
  bool check2 = false;
};
ExportChoices ReadExportChoices(const std::filesystem::path& parameters_ini);
// `Disk` always; the four flags only when a drive is chosen.
void SaveExportChoices(const std::filesystem::path& parameters_ini, const ExportChoices& choices);

// The mounted file systems that stand for removable drives (from /proc/self/mounts: those
// below /media, /run/media and /mnt), in mount order.
std::vector<std::filesystem::path> RemovableDrives();

// Every "*.zip" below the answer summary folder, its subfolders included (the dialog's list).
std::vector<std::filesystem::path> ExportablePackages(const std::filesystem::path& answer_summary);

struct ExportRequest {
  std::filesystem::path drive;                  // D; empty when no drive was chosen
  std::vector<std::filesystem::path> packages;  // the ticked packages
  bool copy1 = true;                            // master set "Test"
  bool copy2 = false;                           // copy set "Back"
  bool check_packages = true;                   // chkpackage
  bool check_inner = false;                     // chkfiles
  bool pkg_password = false;                    // [Official] PkgPassword
};

struct ExportProgress {
  std::function<void(std::string_view line)> log;  // a log line, already stamped
  std::function<void(int position, int maximum)> bar;
};

struct ExportOutcome {
  int copy_result = 0;   // 100, -1 (a copy step failed), 0 (no drive, or no exception folder)
  int check_result = 0;  // 100 or -1; 0 when the copy failed
  std::vector<std::string> copy_errors;   // one per failed step, with the files not copied
  std::string not_copied;                 // copy_result 0: why nothing was copied
  std::vector<std::string> check_errors;  // the lines of "检查结果"
  std::vector<std::string> log;           // every log line, as written to the export log
  std::filesystem::path log_file;         // D + "/导出日志_<time>.txt"; empty without a drive
};

class AnswerExporter {
 public:
  // `now_text` gives the date and time of the log lines ("2011-03-02 08:05:09").
  AnswerExporter(const ServerPaths& paths, std::function<std::string()> now_text);

  // The export once its folders are chosen: copy, check, FTP backup, export log. Messages go
  // to `prompts` ("答案包导出出错！！！！" with the copy errors, or "答案包导出完毕！！！！").
  ExportOutcome Run(const ExportRequest& request, Prompts& prompts,
                    const ExportProgress& progress = {}) const;

 private:
  void Log(ExportOutcome& outcome, const ExportProgress& progress, std::string_view text) const;
  int ExportPackages(const ExportRequest& request, ExportOutcome& outcome,
                     const ExportProgress& progress) const;
  int CheckExport(const ExportRequest& request, ExportOutcome& outcome,
                  const ExportProgress& progress) const;

  const ServerPaths& paths_;
  std::function<std::string()> now_text_;
};

// The date-time text of the log lines and of the export log's name.
std::string DefaultDateTimeText();

}  // namespace lumora::server
