// Import readers against files written by python3-dbf, python3-xlwt and python3-openpyxl, and
// the mapping of chosen fields onto the roster.
#include <gtest/gtest.h>

#include <fstream>

#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "test_support.h"

namespace lumora {
namespace {

using Items = std::vector<std::string>;
const Items kAllItems = {"考号[ks_h]", "姓名[xm]", "考场名称[kc_h]", "试室号[ss_h]",
                         "场次号[cc_h]"};

std::string Joined(const std::vector<SlotValues>& records) {
  std::string out;
  for (const SlotValues& r : records) {
    out += r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "\n";
  }
  return out;
}

TEST(ImportTest, ChosenSlotsComeFromTheBracketedNames) {
  const struct {
    Items items;
    const char* expected;  // slots as a bit string, slot 5 first
  } kCases[] = {
      {kAllItems, "11111"},
      {{"考号[ks_h]", "姓名[xm]"}, "00011"},
      {{"场次号[cc_h]", "考号[ks_h]", "场次号[cc_h]"}, "10001"},  // order and repeats
      {{"试室号[SS_H]"}, "01000"},
      {{"考号", "[]", "x[y]"}, "00000"},
      {{}, "00000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ChosenSlots(c.items).to_string(), c.expected);
  }
}

// One source table, written in each format, read with several field choices.
struct SourceCase {
  const char* name;
  SourceFormat format;
  const char* kind;  // make_fixture.py kind, or "xml"
  const char* file;
};

class SourceFormatsTest : public testing::TestWithParam<SourceCase> {
 protected:
  // Rows: ks_h, xm, kc_h, ss_h, cc_h; the third is deleted in the dBase file and empty-A
  // ends the sheets (so only the first two are read from every format).
  std::filesystem::path Make(const test::ScratchDir& dir) const {
    const SourceCase& c = GetParam();
    const std::filesystem::path file = dir / c.file;
    if (std::string_view(c.kind) == "dbf") {
      test::MakeFixture("dbf", file,
                        R"j({"fields": "KS_H C(20); Xm C(20); kc_h C(20); SS_H C(20); CC_H C(20)",
                            "rows": [["0101", "张三", "一中", "101", "2"],
                                     ["0102", "李四", "", "", ""],
                                     ["0103", "deleted", "", "", ""]],
                            "deleted": [2]})j");
    } else if (std::string_view(c.kind) == "xml") {
      std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="KS_H" fieldtype="string" WIDTH="20"/><FIELD attrname="xm" fieldtype="string" WIDTH="20"/><FIELD attrname="Kc_h" fieldtype="string" WIDTH="20"/><FIELD attrname="ss_h" fieldtype="string" WIDTH="20"/><FIELD attrname="CC_H" fieldtype="string" WIDTH="20"/></FIELDS><PARAMS/></METADATA>
<ROWDATA><ROW KS_H="0101" xm="张三" Kc_h="一中" ss_h="101" CC_H="2"/><ROW KS_H="0102" xm="李四"/></ROWDATA></DATAPACKET>)";
    } else {
      test::MakeFixture(c.kind, file,
                        R"j({"rows": [["考号", "姓名", "考场", "试室", "场次"],
                                     ["0101", "张三", "一中", 101, 2],
                                     ["0102", "李四", null, null, null],
                                     [null, "after the end", "x", "x", "x"],
                                     ["0104", "not read", "x", "x", "x"]]})j");
    }
    return file;
  }
};

TEST_P(SourceFormatsTest, ChosenFieldsWithDefaults) {
  test::ScratchDir dir;
  const std::filesystem::path file = Make(dir);
  const struct {
    Items chosen;
    const char* expected;
  } kChoices[] = {
      {kAllItems, "0101|张三|一中|101|2\n0102|李四|||1\n"},
      // Only exam number and name: empty centre and room, sitting "1".
      {{"考号[ks_h]", "姓名[xm]"}, "0101|张三|||\n0102|李四|||\n"},
      {{"考号[ks_h]", "场次号[cc_h]"}, "0101||||2\n0102||||1\n"},
      // Moving items does not change which column feeds which field.
      {{"场次号[cc_h]", "试室号[ss_h]", "考场名称[kc_h]", "姓名[xm]", "考号[ks_h]"},
       "0101|张三|一中|101|2\n0102|李四|||1\n"},
  };
  for (const auto& choice : kChoices) {
    SCOPED_TRACE(choice.expected);
    EXPECT_EQ(Joined(ReadImportSource(GetParam().format, file, ChosenSlots(choice.chosen))),
              choice.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceFormatsTest,
                         testing::Values(SourceCase{"dbf", SourceFormat::kDbf, "dbf", "s.dbf"},
                                         SourceCase{"xml", SourceFormat::kXml, "xml", "s.xml"},
                                         SourceCase{"xls", SourceFormat::kExcel, "xls", "s.xls"},
                                         SourceCase{"xlsx", SourceFormat::kExcel, "xlsx",
                                                    "s.XLSX"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Number cells arrive as the sheet shows them under their formats: custom ones (leading
// zeros, fixed decimals, dates, percent) and the built-in date format 14 as zh-CN shows it.
TEST(ImportTest, SheetNumbersAsTheirFormatsShowThem) {
  const struct {
    const char* kind;
    const char* short_date;  // the code the writer stores as built-in format 14
  } kWriters[] = {{"xls", "M/D/YY"}, {"xlsx", "mm-dd-yy"}};
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.kind);
    test::ScratchDir dir;
    const std::filesystem::path file = dir / (std::string("f.") + writer.kind);
    const std::string rows = std::string(R"j({"rows": [["考号", "姓名", "考场", "试室", "场次"],
            [{"v": 12, "f": "0000"}, "张三", {"v": 3.5, "f": "0.00"},
             {"v": 45458, "f": "yyyy/m/d"}, {"v": 45458, "f": "yyyy\"年\"m\"月\"d\"日\""}],
            [{"v": 7, "f": "000"}, "李四", {"v": 0.25, "f": "0%"},
             {"v": 45458.5, "f": "yyyy-mm-dd hh:mm"}, {"v": 45458, "f": ")j") +
                             writer.short_date + R"j("}]]})j";
    test::MakeFixture(writer.kind, file, rows);
    EXPECT_EQ(Joined(ReadImportSource(SourceFormat::kExcel, file, ChosenSlots(kAllItems))),
              "0012|张三|3.50|2024/6/15|2024年6月15日\n"
              "007|李四|25%|2024-06-15 12:00|2024/6/15\n");
  }
}

TEST(ImportTest, SheetWithEmptyA2ImportsNothing) {
  for (const char* kind : {"xls", "xlsx"}) {
    SCOPED_TRACE(kind);
    test::ScratchDir dir;
    const std::filesystem::path file = dir / (std::string("e.") + kind);
    test::MakeFixture(kind, file, R"j({"rows": [["考号"], [null, "无考号"], ["0103", "later"]]})j");
    EXPECT_TRUE(ReadImportSource(SourceFormat::kExcel, file, ChosenSlots(kAllItems)).empty());
  }
}

// The code page of a dBase file: its language driver byte when it names one, else the one
// the whole file fits, said in the notice; dates and numbers as the roster writes them.
TEST(ImportTest, DbfCodePagesAndDates) {
  test::ScratchDir dir;
  const struct {
    const char* label;
    const char* fixture;
    const char* expected;
    const char* notice;  // a part of it, "" for none
  } kCases[] = {
      {"marked cp1252",
       R"j({"fields": "KS_H C(20); XM C(20)", "rows": [["1", "café"]], "codepage": "cp1252"})j",
       "1|café|||\n", ""},
      {"marked GBK",
       R"j({"fields": "KS_H C(20); XM C(20)", "rows": [["1", "张三"]], "codepage": "cp936"})j",
       "1|张三|||\n", ""},
      // LibreOffice's dBase export on a UTF-8 desktop: UTF-8 bytes and no mark. The first
      // record would also pass as GBK; the whole file decides.
      {"unmarked UTF-8",
       R"j({"fields": "KS_H C(20); XM C(20)", "rows": [["1", "张三"], ["2", "一生"]],
           "codepage": "utf8", "mark": 0})j",
       "1|张三|||\n2|一生|||\n", "按 UTF-8 读入"},
      {"unmarked GBK",
       R"j({"fields": "KS_H C(20); XM C(20)", "rows": [["1", "张三"], ["2", "一生"]],
           "codepage": "cp936", "mark": 0})j",
       "1|张三|||\n2|一生|||\n", "按 GBK 读入"},
      {"ASCII only", R"j({"fields": "KS_H C(20); XM C(20)", "rows": [["1", "Li"]], "mark": 0})j",
       "1|Li|||\n", ""},
      {"dates and numbers",
       R"j({"fields": "KS_H N(6,0); XM C(20); KC_H D; SS_H N(5,1); CC_H D",
           "rows": [[12, "张三", "2024-06-15", 3.5, null]]})j",
       "12|张三|2024-06-15|3.5|1\n", ""},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path file = dir / ("c" + std::to_string(++n) + ".dbf");
    test::MakeFixture("dbf", file, c.fixture);
    std::string notice;
    const std::bitset<kRosterSlotCount> slots = ChosenSlots(
        std::string_view(c.label) == "dates and numbers" ? kAllItems
                                                         : Items{"考号[ks_h]", "姓名[xm]"});
    EXPECT_EQ(Joined(ReadImportSource(SourceFormat::kDbf, file, slots, &notice)), c.expected);
    if (*c.notice == '\0') {
      EXPECT_EQ(notice, "");
    } else {
      EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
      EXPECT_NE(notice.find(file.filename().string()), std::string::npos) << notice;
    }
  }
}

TEST(ImportTest, BadSourcesNameTheFileAndCause) {
  test::ScratchDir dir;
  test::MakeFixture("dbf", dir / "nofield.dbf", R"j({"fields": "KS_H C(20); XM C(20)",
                                                   "rows": [["1", "a"]]})j");
  // Bytes that are neither GBK nor UTF-8, in a file without a code page mark.
  test::MakeFixture("dbf", dir / "latin.dbf", R"j({"fields": "KS_H C(20); XM C(20)",
                                                 "rows": [["1", "ab"], ["2", "ÿÿ"]],
                                                 "codepage": "cp1252", "mark": 0})j");
  test::MakeFixture("dbf", dir / "whole.dbf", R"j({"fields": "KS_H C(20)",
                                                 "rows": [["1"], ["2"], ["3"]]})j");
  {
    std::ifstream in(dir / "whole.dbf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.dbf", std::ios::binary) << bytes.substr(0, bytes.size() - 15);
  }
  std::ofstream(dir / "empty.dbf").close();
  std::ofstream(dir / "junk.xls") << "this is not a workbook";
  std::ofstream(dir / "junk.xlsx") << "PK but not really";
  std::ofstream(dir / "junk.xml") << "<DATAPACKET";
  std::ofstream(dir / "nofield.xml")
      << R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="ks_h" fieldtype="string" WIDTH="20"/></FIELDS><PARAMS/></METADATA>)"
         R"(<ROWDATA/></DATAPACKET>)";
  const struct {
    const char* file;
    SourceFormat format;
    RosterErrc code;
    const char* mentions;
  } kCases[] = {
      {"nofield.dbf", SourceFormat::kDbf, RosterErrc::kMissingField, "\"kc_h\""},
      {"nofield.xml", SourceFormat::kXml, RosterErrc::kMissingField, "\"xm\""},
      {"latin.dbf", SourceFormat::kDbf, RosterErrc::kCodePage, "第 2 条记录的字段 \"XM\" 不是 GBK"},
      {"cut.dbf", SourceFormat::kDbf, RosterErrc::kBadSource, "已损坏"},
      {"empty.dbf", SourceFormat::kDbf, RosterErrc::kBadSource, "dBase"},
      {"missing.dbf", SourceFormat::kDbf, RosterErrc::kReadFailed, "不能打开"},
      {"junk.xls", SourceFormat::kExcel, RosterErrc::kBadSource, "Excel"},
      {"junk.xlsx", SourceFormat::kExcel, RosterErrc::kBadSource, "Excel"},
      {"junk.xml", SourceFormat::kXml, RosterErrc::kReadFailed, "考生信息表"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    try {
      ReadImportSource(c.format, dir / c.file, ChosenSlots(kAllItems));
      ADD_FAILURE() << "not refused";
    } catch (const RosterError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumora
