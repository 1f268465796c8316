#pragma once
// An append-only journal of text records that survives a crash of its writer: every record is
// one line carrying its own checksum, appended and (when asked) forced to disk before the
// writer goes on. A crash can tear only the record being written; the reader drops a torn or
// damaged record and hands back every whole one, and the writer cuts a torn tail away before
// it appends again, so that no later record is glued to half of an earlier one.
//
// Line format: 8 lower-case hex digits of the CRC-32 (as zlib computes it) of the body, one
// blank, the body, "\n". The body is the record's fields joined by TAB, each field with its
// backslash, TAB, LF and CR written as "\\", "\t", "\n" and "\r".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumora {

using JournalRecord = std::vector<std::string>;

// CRC-32 (IEEE 802.3, reflected, as zlib's crc32) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

// One record as a journal line, "\n" included.
std::string EncodeJournalLine(const JournalRecord& record);
// The record of one line (without its "\n"); false for a line whose checksum or escapes are
// wrong.
bool DecodeJournalLine(std::string_view line, JournalRecord& record);

struct JournalContents {
  std::vector<JournalRecord> records;  // every whole record, in file order
  // Bytes from the start of the file up to the end of the last whole record: a writer that
  // goes on appending cuts the file here.
  std::uint64_t valid_bytes = 0;
  // The last line was cut short or damaged (what a crash while appending leaves).
  bool torn_tail = false;
  // Damaged lines followed by whole records (not what a crash leaves): skipped.
  int damaged_records = 0;
};

// Reads a journal. A missing file reads as empty. Throws std::system_error naming the file
// when it cannot be read.
JournalContents ReadJournal(const std::filesystem::path& file);

// Appends records to one journal file. Errors throw std::system_error naming the file.
class JournalWriter {
 public:
  // Opens (creating it when missing) `file` for appending, after cutting it to `valid_bytes`
  // when it is longer (a torn tail, see ReadJournal). Creating the file forces its folder to
  // disk too.
  JournalWriter(std::filesystem::path file, std::uint64_t valid_bytes);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Appends one record; with `sync` it is on disk when this returns.
  void Append(const JournalRecord& record, bool sync);
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// Writes a whole journal at once, replacing `file` atomically (the compaction of a journal,
// or its first records): a crash leaves either the old file or the new one.
void ReplaceJournal(const std::filesystem::path& file, const std::vector<JournalRecord>& records);

}  // namespace lumora
