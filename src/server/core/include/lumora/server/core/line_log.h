#pragma once
// The three in-memory activity logs of a sitting and their saving.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lumora::server {

struct ServerPaths;

// An ordered list of text lines (UTF-8). Any thread may append; each call is one unit.
class LineLog {
 public:
  void Add(std::string line);
  void Clear();
  std::vector<std::string> Lines() const;
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;  // guards lines_; held only for the append or the copy
  std::vector<std::string> lines_;
};

struct ServerLogs {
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
