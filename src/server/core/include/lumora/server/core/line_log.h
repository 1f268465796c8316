#pragma once
// The three activity logs of a sitting and their saving.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

struct ServerPaths;

// An ordered list of text lines (UTF-8). Any thread may append; each call is one unit.
//
// A sitting's logs grow with every connection (a room polling for two hours makes close to a
// million requests), so a log with a spool file keeps nothing in memory but a small buffer:
// its lines go to the spool as they come (UTF-8, one a line, appended), and whatever reads
// them reads the file. The spool survives a restart of the console: a sitting resumed after
// a crash keeps its lines until Clear starts the next one.
class LineLog {
 public:
  // Lines kept in memory, for the parts that are used without a server home.
  LineLog() = default;
  // Lines spooled to `spool_file` (created, with its folder, at the first line or Clear).
  explicit LineLog(std::filesystem::path spool_file);
  ~LineLog();
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  void Add(std::string line);
  void Clear();
  std::vector<std::string> Lines() const;
  std::size_t Size() const;
  // Every line in order, without holding them all at once. Throws std::runtime_error when
  // the spool cannot be read.
  void ForEachLine(const std::function<void(std::string_view)>& visit) const;

 private:
  // Writes the buffered lines to the spool; on failure (a full disk) they stay buffered and
  // are tried again with the next flush. Called with the mutex held.
  void FlushLocked() const;
  bool OpenLocked(bool truncate) const;
  void ForEachSpooledLocked(const std::function<void(std::string_view)>& visit) const;

  // Guards everything below; held for one append (and, when the buffer is full, its write),
  // one copy or one reading of the spool.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // the lines of a log without a spool
  std::filesystem::path spool_;     // empty: no spool
  mutable int fd_ = -1;
  mutable bool counted_ = false;
  mutable std::size_t count_ = 0;
  mutable std::string pending_;  // spooled lines not yet written, each ending in "\n"
};

struct ServerLogs {
  // Logs in memory (parts used without a server home).
  ServerLogs() = default;
  // Logs spooled to three files in `spool_folder`.
  explicit ServerLogs(const std::filesystem::path& spool_folder);

  LineLog http;     // HttpLog
  LineLog ftp;      // FtpLog
  LineLog monitor;  // MonitorLog
  void ClearAll() {
    http.Clear();
    ftp.Clear();
    monitor.Clear();
  }
};

// Writes the lines to `file` in GBK, each ending in CR LF, replacing the file. A character GBK
// cannot hold is written as "&#xHHHH;" so that nothing is lost. Throws std::runtime_error
// when the file cannot be written.
void SaveLineLog(const LineLog& log, const std::filesystem::path& file);

// Writes HttpLog, MonitorLog and FtpLog to their three files. Throws std::runtime_error
// naming the first file that could not be written (the others are still attempted).
void SaveLogs(const ServerLogs& logs, const ServerPaths& paths);

}  // namespace lumora::server
