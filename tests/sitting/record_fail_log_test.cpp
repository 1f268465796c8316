// The record-fail text turned into the table, its log file, the list lines, the text export
// and the incident form rows.
#include "lumora/server/sitting/record_fail_log.h"

#include <gtest/gtest.h>

#include "../server/server_fixture.h"
#include "lumora/common/text_codec.h"
#include "lumora/datapacket/builtin_tables.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;

// Each text is split and compared field by field. In "a,b,c,d,e,f,g" five commas end the fields a
// to e, and the rest, "f,g", is the time. A record with too few commas, such as "a,b", still has
// six fields, the last four empty.
TEST(RecordFailText, SplitsRecordsAtSemicolonsAndFieldsAtTheFirstFiveCommas) {
  struct Case {
    std::string label;
    std::string text;
    std::vector<std::vector<std::string>> records;
  };
  const std::vector<Case> cases = {
      {"one record without separator",
       "0101,甲,10.0.0.2,1.wav,申请重考,2011.03.02.08.05",
       {{"0101", "甲", "10.0.0.2", "1.wav", "申请重考", "2011.03.02.08.05"}}},
      {"two records",
       "a,b,c,d,e,f;g,h,i,j,k,l",
       {{"a", "b", "c", "d", "e", "f"}, {"g", "h", "i", "j", "k", "l"}}},
      {"commas beyond the fifth stay in the time",
       "a,b,c,d,e,f,g",
       {{"a", "b", "c", "d", "e", "f,g"}}},
      {"short record", "a,b", {{"a", "b", "", "", "", ""}}},
      {"empty records skipped", ";a,b,c,d,e,f;", {{"a", "b", "c", "d", "e", "f"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto records = SplitRecordFailText(c.text);
    // An assertion, because the loop indexes c.records with the same i and would run past its end
    // if more records came back than expected.
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const RecordFailRecord& r = records[i];
      EXPECT_EQ((std::vector<std::string>{r.exam_number, r.name, r.address, r.check_str,
                                          r.check_rst, r.check_time}),
                c.records[i]);
    }
  }
}

// The ending is dropped for .xml and .XML, while another ending such as .txt remains part of the
// base name.
TEST(RecordFailText, RosterBaseNameDropsXmlInAnyCase) {
  EXPECT_EQ(RosterBaseName("/a/KS0101.xml"), "KS0101");
  EXPECT_EQ(RosterBaseName("/a/KS0101.XML"), "KS0101");
  EXPECT_EQ(RosterBaseName("/a/KS0101.txt"), "KS0101.txt");
}

class RecordFailLoad : public ::testing::Test {
 protected:
  // Loading needs this empty table as its template, so it is written before each test of the
  // fixture. One test removes it again to see the failure.
  void SetUp() override {
    EmptyRecordFailTable().SaveToFile(folder_.path() / "Recordfail.xml", PacketEncoding::kLocal);
  }
  // Roster name and minute are fixed here, so every load within one test writes to the same log
  // file name.
  RecordFailLog Load(std::string_view text) {
    return LoadRecordFailText(text, folder_.path() / "Recordfail.xml",
                              folder_.path() / "语音质量检测目录", "KS0101", "2011.03.02.08.05");
  }
  TestFolder folder_;
};

TEST_F(RecordFailLoad, WritesTheUtf8LogAndTheListLines) {
  const RecordFailLog log = Load("0101,甲,10.0.0.2,1.wav;2.wav,申请重考,2011.03.02.08.05");
  // ";" separates records, so a list of recordings with ";" splits into two records.
  EXPECT_EQ(log.file,
            folder_.path() / "语音质量检测目录" / "KS0101_2011.03.02.08.05_RecordFailLog.xml");
  ASSERT_EQ(log.lines.size(), 2u);
  // The first record ends at the semicolon after 1.wav, so its choice and time are empty and the
  // line ends in two commas. The leading 1 is the row number put before the fields.
  EXPECT_EQ(log.lines[0], "1,0101,甲,10.0.0.2,1.wav,,");

  // The same minute gives the same file name as the load above. Row numbering starts at 1 again,
  // which shows that the rows of the first load are not carried over.
  const RecordFailLog one = Load("0102,乙,10.0.0.3,3.wav,放弃重考,2011.03.02.08.06");
  ASSERT_EQ(one.table.RowCount(), 1u);
  EXPECT_EQ(one.table.GetString(0, "ID"), "1");
  EXPECT_EQ(one.lines,
            std::vector<std::string>{"1,0102,乙,10.0.0.3,3.wav,放弃重考,2011.03.02.08.06"});
  const std::string bytes = ReadFile(one.file);
  // rfind with position 0 can match at the very start only, so this tests that the file begins
  // with the UTF-8 declaration.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
  const DataPacket reread = DataPacket::LoadFromFile(one.file);
  EXPECT_EQ(reread.RowCount(), 1u) << "the second load of the same minute replaced the first";
  EXPECT_EQ(reread.Fields(), EmptyRecordFailTable().Fields());
}

TEST_F(RecordFailLoad, MissingTemplateFailsAndWritesNothing) {
  fs::remove(folder_.path() / "Recordfail.xml");
  EXPECT_THROW(Load("a,b,c,d,e,f"), std::exception);
  EXPECT_FALSE(fs::exists(folder_.path() / "语音质量检测目录" /
                          "KS0101_2011.03.02.08.05_RecordFailLog.xml"));
}

// The rows are read back from the saved log, not from memory. A choice holding 申请重考 is expected as
// kRetestText, while 放弃 comes through as written. The recording name becomes the description.
TEST_F(RecordFailLoad, IncidentFormHandlingFollowsTheRetestChoice) {
  const RecordFailLog log =
      Load("0101,甲,1.1.1.1,1.wav,我要申请重考,t;0102,乙,1.1.1.2,2.wav,放弃,t");
  const auto rows = IncidentFormRowsFromFile(log.file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].handling, kRetestText);
  EXPECT_EQ(rows[1].handling, "放弃");
  EXPECT_EQ(rows[1].description, "2.wav");
  EXPECT_TRUE(rows[1].school.empty() && rows[1].signature.empty());
  // A log file that does not exist gives an empty list of rows and no exception.
  EXPECT_TRUE(IncidentFormRowsFromFile(folder_.path() / "none.xml").empty());
}

TEST(RecordFailExport, TxtEndingIsCaseSensitive) {
  TestFolder folder;
  struct Case {
    std::string chosen;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{"list.txt", "list.txt"},
                                         {"list.TXT", "list.TXT.txt"},
                                         {"list", "list.txt"},
                                         {"list.txt.bak", "list.txt.bak.txt"}}) {
    SCOPED_TRACE(c.chosen);
    const fs::path written =
        ExportRecordFailLines({"1,0101,甲", "2,0102,乙"}, folder.path() / c.chosen);
    EXPECT_EQ(written, folder.path() / c.written);
    // The UTF-8 lines are written in GBK, with CRLF after each of them, the last one included.
    EXPECT_EQ(ReadFile(written), Utf8ToGbk("1,0101,甲\r\n2,0102,乙\r\n"));
  }
  // The export does not create a missing folder; it throws.
  EXPECT_THROW(ExportRecordFailLines({"x"}, folder.path() / "missing" / "list"), std::exception);
}

}  // namespace
}  // namespace lumora::server::testing
