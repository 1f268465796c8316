#include "lumora/server/core/line_log.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/common/text_helpers.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {
namespace {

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

void LineLog::Add(std::string line) {
  // A log line is one line: whatever text a client managed to bring into it cannot start
  // another one in the saved file.
  std::string clean = CleanNetworkText(line);
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(clean));
}

void LineLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::vector<std::string> LineLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t LineLog::Size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void SaveLineLog(const LineLog& log, const std::filesystem::path& file) {
  std::string bytes;
  for (const std::string& line : log.Lines()) {
    bytes += LineToGbk(line);
    bytes += "\r\n";
  }
  try {
    ReplaceFileAtomically(file, bytes);
  } catch (const std::system_error&) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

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
