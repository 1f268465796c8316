#include "lumora/common/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dir_listing.h"
#include "lumora/common/drive_map.h"
#include "lumora/common/text_codec.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderFailed = "建立日志目录失败：";
constexpr std::string_view kGrantRights = "请赋予系统用户足够的权限!";
constexpr std::string_view kNoticeCaption = "提示信息";

// Closes the descriptor on every path, also when writing throws.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  // Each line is written whole before this runs; a close error tells nothing about it.
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

[[noreturn]] void ThrowFileError(const char* what, const fs::path& file) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + file.string());
}

}  // namespace

bool DebugFlagOn(std::string_view flag_text) { return detail::EqualsNoCase(flag_text, "true"); }

ClientDebugLog::ClientDebugLog(const DriveMap& drives, NoticeFunction notice)
    : drives_(drives), notice_(std::move(notice)) {}

void ClientDebugLog::SetWorkDisk(std::string_view drive) { work_disk_ = drive; }

void ClientDebugLog::SetDebugFlag(std::string_view flag_text) { enabled_ = DebugFlagOn(flag_text); }

bool ClientDebugLog::PrepareFolder() {
  if (!drives_.ForceDirectories(folder_)) {
    folder_ = work_disk_ + (folder_.size() > 2 ? folder_.substr(2) : std::string());
    if (!drives_.ForceDirectories(folder_)) {
      if (notice_) {
        notice_(std::string(kFolderFailed) + folder_ + "\n\r" + std::string(kGrantRights),
                kNoticeCaption);
      }
      return false;
    }
  }
  if (folder_.empty() || folder_.back() != '\\') folder_ += '\\';
  return true;
}

void ClientDebugLog::DebugLog(std::string_view text) {
  if (enabled_) Append(text);
}

void ClientDebugLog::Notice(std::string_view text) { Append(text); }

void ClientDebugLog::Append(std::string_view text) {
  const std::string line = Utf8ToGbk(text) + "\r\n";
  if (!PrepareFolder()) return;
  const auto file = drives_.ToLocal(folder_ + std::string(kDebugLogFileName));
  if (!file) return;  // the folder was just created on a mapped drive, so this cannot happen
  const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) ThrowFileError("cannot open", *file);
  FileCloser closer(fd);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowFileError("cannot write", *file);
    done += static_cast<size_t>(n);
  }
}

void ClientDebugLog::TrimDebugLog() {
  std::string folder = folder_;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const auto file = drives_.ToLocal(folder + std::string(kDebugLogFileName));
  if (!file) return;
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  // A file that will not go is only left large; the next start tries again.
  if (!ec && size > static_cast<uintmax_t>(kDebugLogMaxBytes)) fs::remove(*file, ec);
}

}  // namespace lumora
