#include "lumora/server/core/line_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {
namespace {

// Spooled lines are written when this many bytes wait: a burst of connections costs one
// write, and a crash loses at most this much of a log.
constexpr std::size_t kSpoolBufferBytes = 64U << 10;
constexpr std::size_t kSpoolReadBytes = 1U << 20;
constexpr std::size_t kSaveChunkBytes = 1U << 20;

// Decodes one UTF-8 character at `i`; returns its code point and advances `i`.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + static_cast<std::size_t>(length) > text.size()) length = 1;
  char32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return cp;
}

// The line in GBK; characters GBK cannot hold become "&#xHHHH;" (a line is never dropped).
std::string LineToGbk(std::string_view line) {
  try {
    return Utf8ToGbk(line);
  } catch (const CodecError&) {
  }
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t start = i;
    const char32_t cp = NextCodePoint(line, i);
    try {
      out += Utf8ToGbk(line.substr(start, i - start));
    } catch (const CodecError&) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "&#x%04X;", static_cast<unsigned>(cp));
      out += escaped;
    }
  }
  return out;
}

}  // namespace

LineLog::LineLog(std::filesystem::path spool_file) : spool_(std::move(spool_file)) {}

LineLog::~LineLog() {
  std::lock_guard lock(mutex_);
  FlushLocked();
  // What the flush could write is written; a close error at exit has no one left to tell.
  if (fd_ >= 0) ::close(fd_);
}

bool LineLog::OpenLocked(bool truncate) const {
  if (fd_ >= 0) {
    if (truncate && ::ftruncate(fd_, 0) != 0) return false;
    return true;
  }
  std::error_code ec;
  // A folder that cannot be made fails the open below, which is handled.
  std::filesystem::create_directories(spool_.parent_path(), ec);
  fd_ = ::open(spool_.c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0),
               0644);
  return fd_ >= 0;
}

void LineLog::FlushLocked() const {
  if (pending_.empty() || !OpenLocked(false)) return;
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // kept for the next flush
    done += static_cast<std::size_t>(n);
  }
  pending_.erase(0, done);
}

void LineLog::Add(std::string line) {
  // A log line is one line: whatever text a client managed to bring into it cannot start
  // another one in the saved file.
  std::string clean = CleanNetworkText(line);
  std::lock_guard lock(mutex_);
  if (spool_.empty()) {
    lines_.push_back(std::move(clean));
    return;
  }
  pending_ += clean;
  pending_ += '\n';
  ++count_;
  if (pending_.size() >= kSpoolBufferBytes) FlushLocked();
}

void LineLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  if (spool_.empty()) return;
  pending_.clear();
  count_ = 0;
  counted_ = true;
  OpenLocked(true);
}

void LineLog::ForEachLine(const std::function<void(std::string_view)>& visit) const {
  std::unique_lock lock(mutex_);
  if (spool_.empty()) {
    const std::vector<std::string> copy = lines_;
    lock.unlock();
    for (const std::string& line : copy) visit(line);
    return;
  }
  ForEachSpooledLocked(visit);
}

void LineLog::ForEachSpooledLocked(const std::function<void(std::string_view)>& visit) const {
  FlushLocked();
  const int fd = ::open(spool_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno != ENOENT) {
    throw std::runtime_error("cannot read " + spool_.string() + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);  // opened for reading: closing cannot lose anything
    }
  } closer{fd};
  std::string carry;
  std::vector<char> chunk(kSpoolReadBytes);
  while (fd >= 0) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + spool_.string());
    if (n == 0) break;
    std::string_view piece(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t end = piece.find('\n'); end != std::string_view::npos;
         end = piece.find('\n')) {
      if (carry.empty()) {
        visit(piece.substr(0, end));
      } else {
        carry.append(piece.substr(0, end));
        visit(carry);
        carry.clear();
      }
      piece.remove_prefix(end + 1);
    }
    carry.append(piece);
  }
  // A line cut short by a crash of an earlier run is still a line.
  if (!carry.empty()) visit(carry);
  // What a full disk kept from the file comes after the file's lines.
  std::string_view rest = pending_;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    visit(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
}

std::vector<std::string> LineLog::Lines() const {
  std::vector<std::string> lines;
  ForEachLine([&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::size_t LineLog::Size() const {
  std::lock_guard lock(mutex_);
  if (spool_.empty()) return lines_.size();
  if (!counted_) {
    // A spool left by an earlier run: its lines are counted once.
    std::size_t lines = 0;
    try {
      ForEachSpooledLocked([&lines](std::string_view) { ++lines; });
    } catch (const std::runtime_error&) {
      lines = count_;  // unreadable: what this run added
    }
    count_ = lines;
    counted_ = true;
  }
  return count_;
}

void SaveLineLog(const LineLog& log, const std::filesystem::path& file) {
  // Converted and written in pieces: a long sitting's log is never held whole.
  try {
    ReplacementFile out(file);
    std::string bytes;
    log.ForEachLine([&out, &bytes](std::string_view line) {
      bytes += LineToGbk(line);
      bytes += "\r\n";
      if (bytes.size() >= kSaveChunkBytes) {
        out.Write(bytes);
        bytes.clear();
      }
    });
    out.Write(bytes);
    out.Commit();
  } catch (const std::system_error&) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

ServerLogs::ServerLogs(const std::filesystem::path& spool_folder)
    : http(spool_folder / "http.txt"),
      ftp(spool_folder / "ftp.txt"),
      monitor(spool_folder / "monitor.txt") {}

void SaveLogs(const ServerLogs& logs, const ServerPaths& paths) {
  std::string failure;
  const std::pair<const LineLog*, const std::filesystem::path*> files[] = {
      {&logs.http, &paths.http_log_file},
      {&logs.monitor, &paths.monitor_log_file},
      {&logs.ftp, &paths.ftp_log_file}};
  for (const auto& [log, file] : files) {
    try {
      SaveLineLog(*log, *file);
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace lumora::server
