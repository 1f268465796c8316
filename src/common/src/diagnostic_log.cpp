#include "lumora/common/diagnostic_log.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <ostream>
#include <system_error>

#include "lumora/common/printable_text.h"

namespace lumora {
namespace {

std::string TimeStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::filesystem::path Numbered(const std::filesystem::path& file, int number) {
  std::filesystem::path numbered = file;
  numbered += "." + std::to_string(number);
  return numbered;
}

}  // namespace

void DiagnosticLog::SetFile(std::filesystem::path file, std::uintmax_t max_bytes, int keep) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  max_bytes_ = max_bytes;
  keep_ = keep < 1 ? 1 : keep;
}

void DiagnosticLog::SetStream(std::ostream* stream) {
  std::lock_guard lock(mutex_);
  stream_ = stream;
}

void DiagnosticLog::Write(std::string_view category, std::string_view text) {
  // Causes often quote what a peer sent: one line each, nothing a terminal would obey.
  std::string line = TimeStamp();
  line += " [";
  line += PrintableText(category);
  line += "] ";
  line += PrintableText(text);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (stream_ != nullptr) {
    *stream_ << line;
    stream_->flush();
  }
  if (file_.empty()) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file_, ec);
  if (!ec && size + line.size() > max_bytes_) Rotate();
  if (ec && file_.has_parent_path()) {
    // A folder that cannot be made fails the open below (see there).
    std::filesystem::create_directories(file_.parent_path(), ec);
  }
  // The log is where failures go; a failure to write it has nowhere else to go.
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << line;
}

void DiagnosticLog::Rotate() {
  // A step that fails (a numbered file missing, or held) leaves the log writing on into the
  // current file; rotation is a limit on disk space, never a reason to lose a line.
  std::error_code ignored;
  std::filesystem::remove(Numbered(file_, keep_ - 1), ignored);
  for (int i = keep_ - 2; i >= 1; --i) {
    std::filesystem::rename(Numbered(file_, i), Numbered(file_, i + 1), ignored);
  }
  if (keep_ > 1) {
    std::filesystem::rename(file_, Numbered(file_, 1), ignored);
  } else {
    std::filesystem::remove(file_, ignored);
  }
}

}  // namespace lumora
