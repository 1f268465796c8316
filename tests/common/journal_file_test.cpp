#include "lumora/common/journal_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const std::vector<JournalRecord> kRecords = {
    {"lumora-sitting-journal", "1"},
    {"row", "0001", "listening1", "127.0.0.10", "考试完毕", "", "4", "A;C;B"},
    {"recordfail", "0002,考生0002,10.0.0.2,3.wav,申请重考,2011.03.02.08.05"},
    {"odd", "tab\there", "line\nbreak\r", "back\\slash\\t", ""},
};

TEST(JournalFileTest, Crc32MatchesTheCheckValue) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
}

TEST(JournalFileTest, RecordsRoundTripThroughTheWriter) {
  TestFolder folder;
  const fs::path file = folder.path() / "sub" / "j";
  fs::create_directories(file.parent_path());
  {
    JournalWriter writer(file, 0);
    for (const JournalRecord& record : kRecords) writer.Append(record, true);
  }
  const std::string bytes = ReadBytes(file);
  // One line per record: fields with TAB, LF or CR inside never break the line.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(kRecords.size()));
  const JournalContents read = ReadJournal(file);
  EXPECT_EQ(read.records, kRecords);
  EXPECT_FALSE(read.torn_tail);
  EXPECT_EQ(read.damaged_records, 0);
  EXPECT_EQ(read.valid_bytes, bytes.size());
}

TEST(JournalFileTest, MissingFileReadsEmpty) {
  TestFolder folder;
  const JournalContents read = ReadJournal(folder.path() / "none");
  EXPECT_TRUE(read.records.empty());
  EXPECT_EQ(read.valid_bytes, 0u);
}

// A crash while the last record was written leaves any prefix of its line (or zeros where the
// file system had extended the file): every earlier record survives, the torn one is dropped,
// and the writer cuts it away so that the next record stands on a line of its own.
TEST(JournalFileTest, TornLastRecordIsDroppedAndCutBeforeAppending) {
  const std::string whole = EncodeJournalLine(kRecords[0]) + EncodeJournalLine(kRecords[1]);
  const std::string last = EncodeJournalLine(kRecords[2]);
  const struct {
    const char* label;
    std::string tail;
  } kCases[] = {
      {"one byte", last.substr(0, 1)},
      {"checksum only", last.substr(0, 9)},
      {"half", last.substr(0, last.size() / 2)},
      {"all but the line end", last.substr(0, last.size() - 1)},
      {"zeros", std::string(40, '\0')},
      {"whole line with a wrong byte",
       [&] {
         std::string bad = last;
         bad[bad.size() - 3] ^= 0x01;
         return bad;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    const fs::path file = folder.path() / "j";
    WriteBytes(file, whole + c.tail);

    const JournalContents read = ReadJournal(file);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1], kRecords[1]);
    EXPECT_TRUE(read.torn_tail);
    EXPECT_EQ(read.damaged_records, 0);
    EXPECT_EQ(read.valid_bytes, whole.size());

    {
      JournalWriter writer(file, read.valid_bytes);
      writer.Append(kRecords[3], true);
    }
    const JournalContents again = ReadJournal(file);
    EXPECT_EQ(again.records, (std::vector<JournalRecord>{kRecords[0], kRecords[1], kRecords[3]}));
    EXPECT_FALSE(again.torn_tail);
  }
}

TEST(JournalFileTest, DamagedRecordInsideIsSkippedNotTheRest) {
  TestFolder folder;
  const fs::path file = folder.path() / "j";
  std::string middle = EncodeJournalLine(kRecords[1]);
  middle[12] = middle[12] == 'x' ? 'y' : 'x';
  WriteBytes(file, EncodeJournalLine(kRecords[0]) + middle + EncodeJournalLine(kRecords[2]));
  const JournalContents read = ReadJournal(file);
  EXPECT_EQ(read.records, (std::vector<JournalRecord>{kRecords[0], kRecords[2]}));
  EXPECT_EQ(read.damaged_records, 1);
  EXPECT_FALSE(read.torn_tail);
}

TEST(JournalFileTest, DecodeRejectsNearMisses) {
  const std::string good = EncodeJournalLine(kRecords[3]);
  JournalRecord record;
  ASSERT_TRUE(DecodeJournalLine(std::string_view(good).substr(0, good.size() - 1), record));
  EXPECT_EQ(record, kRecords[3]);
  const struct {
    const char* label;
    std::string line;
  } kCases[] = {
      {"empty", ""},
      {"no blank after the checksum", "00000000x"},
      {"upper-case checksum", "CBF43926 123456789"},
      {"checksum of other bytes", "cbf43926 123456788"},
      {"unknown escape",
       [] {
         char crc[16];
         std::snprintf(crc, sizeof crc, "%08x ", static_cast<unsigned>(Crc32("a\\qb")));
         return std::string(crc) + "a\\qb";
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(DecodeJournalLine(c.line, record));
  }
  EXPECT_TRUE(DecodeJournalLine("cbf43926 123456789", record));
}

TEST(JournalFileTest, ReplaceJournalWritesTheWholeFile) {
  TestFolder folder;
  const fs::path file = folder.path() / "j";
  WriteBytes(file, "old and torn");
  ReplaceJournal(file, {kRecords[0], kRecords[2]});
  const JournalContents read = ReadJournal(file);
  EXPECT_EQ(read.records, (std::vector<JournalRecord>{kRecords[0], kRecords[2]}));
  EXPECT_FALSE(read.torn_tail);
}

}  // namespace
}  // namespace lumora
