#pragma once
// A program's diagnostic log: the causes that the programs' messages do not show (the
// system's reason behind "Http 服务启动失败", a file that could not be written, a peer that
// could not be reached) go here, one line each, so that whoever looks after the machine can
// see why. One log per program; every subsystem writes under a category of its own.
//
// Lines are "YYYY-MM-DD hh:mm:ss [category] text", UTF-8 (the text with its control characters
// and the bytes that are not UTF-8 escaped as "\xNN", line breaks as "\n"), to a file that is renamed to
// "<name>.1" (the older ones moving up to "<name>.<keep-1>") when it passes its size limit,
// and, when one is set, to a stream (the headless console's standard error). A log without
// a file or stream drops its lines. Safe to use from any thread; writing never throws.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace lumora {

class DiagnosticLog {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;
  static constexpr int kDefaultKeep = 3;

  DiagnosticLog() = default;
  explicit DiagnosticLog(std::filesystem::path file) { SetFile(std::move(file)); }
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;

  // Writes to `file` from now on (its folder is created at the first line).
  void SetFile(std::filesystem::path file, std::uintmax_t max_bytes = kDefaultMaxBytes,
               int keep = kDefaultKeep);
  // Also writes to `stream` (nullptr: no stream). The stream must outlive the log's use.
  void SetStream(std::ostream* stream);

  void Write(std::string_view category, std::string_view text);

  const std::filesystem::path& File() const { return file_; }

 private:
  void Rotate();

  std::mutex mutex_;
  std::filesystem::path file_;
  std::uintmax_t max_bytes_ = kDefaultMaxBytes;
  int keep_ = kDefaultKeep;
  std::ostream* stream_ = nullptr;
};

}  // namespace lumora
