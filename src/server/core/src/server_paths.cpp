#include "lumora/server/core/server_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "lumora/common/ascii_text.h"
#include "lumora/common/delivered_files.h"
#include "lumora/common/replace_file.h"
#include "lumora/datapacket/builtin_tables.h"

namespace lumora::server {
namespace {

// `parent / name`, or the entry of `parent` that differs from `name` only in letter case.
std::filesystem::path Resolve(const std::filesystem::path& parent, std::string_view name) {
  std::filesystem::path exact = parent / std::string(name);
  std::error_code ec;
  if (std::filesystem::exists(exact, ec)) return exact;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (SameText(it->path().filename().string(), name)) return it->path();
  }
  return exact;
}

}  // namespace

ServerPaths MakeServerPaths(const std::filesystem::path& program_folder) {
  ServerPaths p;
  p.program_folder = program_folder;
  p.photos = program_folder / "学生相片";
  p.answer_summary = program_folder / "答案汇总目录";
  p.speech_check = program_folder / "语音质量检测目录";
  p.abnormal = program_folder / "异常考生目录";
  p.roster_copies = program_folder / "考生信息表目录";
  p.ftp_root = Resolve(program_folder, "Ftp");
  p.upload_dir = Resolve(p.ftp_root, "UploadDir");
  p.saved_answers = Resolve(p.upload_dir, "Saved");
  p.web = Resolve(program_folder, "Web");
  p.data = Resolve(program_folder, "Data");
  p.key_store = Resolve(p.data, "Keys");
  p.parameters_ini = Resolve(p.data, "Parameters.ini");
  p.export_xml = Resolve(p.data, "Export.xml");
  p.sitting_journal = p.data / "sitting.journal";
  p.log_spool = p.data / "LogSpool";
  p.http_log_file = program_folder / "访问服务器日志-http.txt";
  p.ftp_log_file = program_folder / "文件传递日志-ftp.txt";
  p.monitor_log_file = program_folder / "监控信息.txt";
  p.record_fail_xml = Resolve(program_folder, "Recordfail.xml");
  p.zip_log = Resolve(program_folder, "ZIPLOG.txt");
  p.diagnostic_log = program_folder / "Diagnostics" / "lumora-server.log";
  return p;
}

std::filesystem::path ProgramFolder(const std::optional<std::filesystem::path>& home,
                                    const std::filesystem::path& executable_folder) {
  std::error_code ec;
  if (home) {
    const auto absolute = std::filesystem::absolute(*home, ec);
    return ec ? *home : absolute;
  }
  // An installed program's folder ("/usr/bin") is no home even where it is writable (root):
  // the package manager owns it.
  if (!executable_folder.empty() && ::access(executable_folder.c_str(), W_OK) == 0 &&
      !IsInstalledProgram(executable_folder, kServerDataPart)) {
    return executable_folder;
  }
  std::filesystem::path data_home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    data_home = xdg;
  } else if (const char* user_home = std::getenv("HOME"); user_home != nullptr) {
    data_home = std::filesystem::path(user_home) / ".local" / "share";
  } else {
    data_home = std::filesystem::temp_directory_path();
  }
  return data_home / "lumora" / "server";
}

void CreateWorkingFolders(const ServerPaths& paths,
                          const std::filesystem::path& effective_answer_summary) {
  // The web folder and the key store as well: a new home (an installed console's first start)
  // holds nothing, and "允许登录" would refuse to start HTTP without its folder.
  for (const auto* folder :
       {&paths.photos, &effective_answer_summary, &paths.speech_check, &paths.abnormal,
        &paths.roster_copies, &paths.upload_dir, &paths.web, &paths.key_store}) {
    // A folder that cannot be made here fails the first write into it, which says so.
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
  }
  // What a crash of an earlier run left half written (uploads, tables, logs, the sitting zip)
  // is ours to remove; no transfer runs yet.
  for (const auto* folder :
       {&paths.program_folder, &paths.data, &effective_answer_summary, &paths.speech_check,
        &paths.abnormal, &paths.roster_copies, &paths.ftp_root, &paths.upload_dir}) {
    RemoveStaleTemporaries(*folder);
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(paths.saved_answers, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ignored;  // an entry that cannot be examined has nothing of ours to clean
    if (it->is_directory(ignored)) RemoveStaleTemporaries(it->path());
  }
}

bool EnsureRecordFailTable(const ServerPaths& paths) {
  std::error_code ec;
  if (std::filesystem::exists(paths.record_fail_xml, ec)) return true;
  try {
    // A folder that cannot be made fails the save below.
    std::filesystem::create_directories(paths.program_folder, ec);
    EmptyRecordFailTable().SaveToFile(paths.record_fail_xml, PacketEncoding::kUtf8);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string HomeNotWritableText(const std::filesystem::path& home) {
  std::string text(kHomeNotWritable);
  text.replace(text.find("%s"), 2, home.string());
  return text;
}

std::string HomeWriteProblem(const std::filesystem::path& home) {
  const std::filesystem::path probe = home / (".lumora-write-check-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return "cannot write in " + home.string() + ": " + std::strerror(errno);
  }
  // The probe is empty and only proved that the folder takes a new file; a probe left behind
  // is harmless and carries this process's id, so no later run trips over it.
  ::close(fd);
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return {};
}

}  // namespace lumora::server
