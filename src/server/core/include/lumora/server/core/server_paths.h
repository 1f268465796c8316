#pragma once
// The server's folders and fixed files, all below the program folder (the server home).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::server {

struct ServerPaths {
  std::filesystem::path program_folder;
  std::filesystem::path photos;          // "学生相片"
  std::filesystem::path answer_summary;  // "答案汇总目录"
  std::filesystem::path speech_check;    // "语音质量检测目录"
  std::filesystem::path abnormal;        // "异常考生目录"
  std::filesystem::path roster_copies;   // "考生信息表目录"
  std::filesystem::path ftp_root;        // "Ftp"
  std::filesystem::path upload_dir;      // "Ftp/UploadDir"
  // The answers booths save as they are made, one folder per exam number.
  std::filesystem::path saved_answers;   // "Ftp/UploadDir/Saved"
  std::filesystem::path web;             // "Web"
  std::filesystem::path data;            // "Data"
  std::filesystem::path key_store;       // "Data/Keys"
  std::filesystem::path parameters_ini;  // "Data/Parameters.ini"
  std::filesystem::path export_xml;      // "Data/Export.xml"
  std::filesystem::path log_spool;       // "Data/LogSpool": the three logs' lines as they come
  // The journal of the running sitting, from which a restarted console resumes it.
  std::filesystem::path sitting_journal;   // "Data/sitting.journal"
  std::filesystem::path http_log_file;     // "访问服务器日志-http.txt"
  std::filesystem::path ftp_log_file;      // "文件传递日志-ftp.txt"
  std::filesystem::path monitor_log_file;  // "监控信息.txt"
  std::filesystem::path record_fail_xml;   // "Recordfail.xml"
  std::filesystem::path zip_log;           // "ZIPLOG.txt"
  // The diagnostic log (causes the shown messages leave out), rotated by size.
  std::filesystem::path diagnostic_log;  // "Diagnostics/lumora-server.log"
};

// The paths below `program_folder`. Windows names are case-insensitive, so a folder or file
// that already exists under another letter case ("FTP" for "Ftp") is used as it is.
ServerPaths MakeServerPaths(const std::filesystem::path& program_folder);

// The part name of the server's installed data folder ("<prefix>/share/lumora/server", see
// lumora/common/delivered_files.h), which holds the files delivered beside the program.
inline constexpr std::string_view kServerDataPart = "server";

// The server home: `home` when given; else the program's folder when it is writable and not
// an installed program's ("/usr/bin"); else $XDG_DATA_HOME/lumora/server (or
// ~/.local/share/lumora/server).
std::filesystem::path ProgramFolder(const std::optional<std::filesystem::path>& home,
                                    const std::filesystem::path& executable_folder);

// Creates the working folders of a start-up (with missing parents): the default photo folder,
// the effective answer summary folder, the speech-check, abnormal-candidate and roster-copy
// folders and "Ftp/UploadDir", and removes the temporary files an earlier run left in the
// server's folders (RemoveStaleTemporaries). Failures are not reported: the operation that needs a
// folder fails later with its own message.
void CreateWorkingFolders(const ServerPaths& paths,
                          const std::filesystem::path& effective_answer_summary);

// The start-up warning when the server home cannot be written: the settings, the logs, the
// rosters and the candidates' answers all live there. %s is the folder.
inline constexpr std::string_view kHomeNotWritable =
    "程序目录 %s 不能写入，系统设置、日志和考生答案都无法保存！请检查该目录后重新启动。";
std::string HomeNotWritableText(const std::filesystem::path& home);

// Why nothing can be written in `home`, "" when a file can be. A file is created there and
// removed again: permission bits alone would not tell (root ignores them, a read-only mount
// or a file in the folder's place does not show in them).
std::string HomeWriteProblem(const std::filesystem::path& home);

// Creates the empty record-fail table "Recordfail.xml" when it does not exist. Returns false
// when it could not be written.
bool EnsureRecordFailTable(const ServerPaths& paths);

}  // namespace lumora::server
