#include "lumora/common/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "lumora/common/replace_file.h"

namespace lumora {
namespace {

constexpr std::size_t kCrcDigits = 8;

std::system_error FileError(int error, const std::string& what, const std::filesystem::path& file) {
  return std::system_error(error, std::generic_category(), what + " " + file.string());
}

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void AppendEscaped(std::string& out, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string EncodeJournalLine(const JournalRecord& record) {
  std::string body;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) body += '\t';
    AppendEscaped(body, record[i]);
  }
  char crc[kCrcDigits + 2];
  std::snprintf(crc, sizeof crc, "%08x ", static_cast<unsigned>(Crc32(body)));
  std::string line(crc, kCrcDigits + 1);
  line += body;
  line += '\n';
  return line;
}

bool DecodeJournalLine(std::string_view line, JournalRecord& record) {
  if (line.size() < kCrcDigits + 1 || line[kCrcDigits] != ' ') return false;
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < kCrcDigits; ++i) {
    const int digit = HexValue(line[i]);
    if (digit < 0) return false;
    crc = (crc << 4) | static_cast<std::uint32_t>(digit);
  }
  const std::string_view body = line.substr(kCrcDigits + 1);
  if (Crc32(body) != crc) return false;

  record.assign(1, std::string());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\t') {
      record.emplace_back();
    } else if (c == '\n' || c == '\r') {
      return false;
    } else if (c != '\\') {
      record.back() += c;
    } else {
      if (++i == body.size()) return false;
      switch (body[i]) {
        case '\\':
          record.back() += '\\';
          break;
        case 't':
          record.back() += '\t';
          break;
        case 'n':
          record.back() += '\n';
          break;
        case 'r':
          record.back() += '\r';
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

JournalContents ReadJournal(const std::filesystem::path& file) {
  JournalContents contents;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return contents;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FileError(errno ? errno : EIO, "cannot read the journal", file);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw FileError(EIO, "cannot read the journal", file);

  int bad_since_good = 0;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find('\n', from);
    if (end == std::string::npos) {
      contents.torn_tail = true;  // the last line never got its end
      break;
    }
    JournalRecord record;
    if (DecodeJournalLine(std::string_view(bytes).substr(from, end - from), record)) {
      contents.records.push_back(std::move(record));
      contents.valid_bytes = end + 1;
      contents.damaged_records += bad_since_good;
      bad_since_good = 0;
    } else {
      ++bad_since_good;
    }
    from = end + 1;
  }
  if (bad_since_good > 0) contents.torn_tail = true;
  return contents;
}

JournalWriter::JournalWriter(std::filesystem::path file, std::uint64_t valid_bytes)
    : file_(std::move(file)) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(file_, ec);
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) throw FileError(errno, "cannot open the journal", file_);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);  // the open has failed already; the error thrown is fstat's
    throw FileError(error, "cannot open the journal", file_);
  }
  if (static_cast<std::uint64_t>(info.st_size) > valid_bytes) {
    if (::ftruncate(fd_, static_cast<off_t>(valid_bytes)) != 0 || ::fsync(fd_) != 0) {
      const int error = errno;
      ::close(fd_);  // the error thrown is the cut's
      throw FileError(error, "cannot cut the torn end of the journal", file_);
    }
  }
  if (!existed) SyncFolder(file_.parent_path());
}

JournalWriter::~JournalWriter() {
  // The records that must survive were synced as they were appended; a torn end of the others
  // is what the reader already drops.
  if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::Append(const JournalRecord& record, bool sync) {
  const std::string line = EncodeJournalLine(record);
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // Half a line (a full disk) would glue the next record to it: take it back.
      if (before >= 0 && done > 0 && ::ftruncate(fd_, before) != 0) {
        // The reader drops the half line as damaged; nothing more to do here.
      }
      throw FileError(error, "cannot write the journal", file_);
    }
    done += static_cast<std::size_t>(written);
  }
  if (sync && ::fdatasync(fd_) != 0) throw FileError(errno, "cannot write the journal", file_);
}

void ReplaceJournal(const std::filesystem::path& file, const std::vector<JournalRecord>& records) {
  std::string bytes;
  for (const JournalRecord& record : records) bytes += EncodeJournalLine(record);
  ReplaceFileAtomically(file, bytes);
}

}  // namespace lumora
