// The split export: ordering, sitting numbers, groups, file names, refused names, and the
// written files as xml.etree reads them.
#include "lumora/rosterpad/split_export.h"

#include <gtest/gtest.h>

#include "lumora/rosterpad/roster_error.h"
#include "lumora/rosterpad/roster_fields.h"
#include "test_support.h"

namespace lumora {
namespace {

DataPacket Roster(std::initializer_list<std::array<const char*, 4>> rows) {
  DataPacket table = BuiltinRosterTable();
  for (const auto& r : rows) {
    table.AppendRow({{"Ks_h", r[0]}, {"Kc_h", r[1]}, {"Ss_h", r[2]}, {"Cc_h", r[3]}});
  }
  return table;
}

// A table whose fields differ from the roster's: blank.xml must not be used for it.
DataPacket EmptyAnswerListTableLike() {
  return DataPacket({StringField("a", 10), StringField("b", 10)}, StandardTableParams());
}

std::vector<std::string> Column(const DataPacket& table, std::string_view field) {
  std::vector<std::string> out;
  for (size_t r = 0; r < table.RowCount(); ++r) out.push_back(table.GetString(r, field));
  return out;
}

TEST(SplitExportTest, ByCentreWritesOneFilePerCentreInOrder) {
  test::ScratchDir dir;
  DataPacket table = Roster({{"3", "01", "1", "1"}, {"1", "02", "1", "1"}, {"2", "01", "2", ""}});
  const auto groups = PrepareSplit(table, SplitMode::kByCentre, -1);
  EXPECT_EQ(groups, (std::vector<ExportGroup>{{"01", "", ""}, {"02", "", ""}}));
  EXPECT_EQ(Column(table, "Ks_h"), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(Column(table, "Cc_h"), (std::vector<std::string>{"1", "0", "1"}));
  const DataPacket blank = LoadBlankTable(test::ProgramFolder(), table);
  const auto files = WriteSplitFiles(table, SplitMode::kByCentre, groups, dir.path(), blank);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{dir / "01.xml", dir / "02.xml"}));
  const std::string kFields = "Ks_h,Xm,Kc_h,Ss_h,Cc_h,Zw_h,Kt_mc,Status";
  EXPECT_EQ(test::PeerReadRoster(dir / "01.xml"),
            (std::vector<std::string>{kFields, "3||01|1|1", "2||01|2|0"}));
  EXPECT_EQ(test::PeerReadRoster(dir / "02.xml"), (std::vector<std::string>{kFields, "1||02|1|1"}));
}

TEST(SplitExportTest, DeliveredBlankTableIsTheBuiltInOne) {
  const DataPacket blank = DataPacket::LoadFromFile(test::ProgramFolder() / kBlankFileName);
  const DataPacket ks = BuiltinRosterTable();
  EXPECT_EQ(blank.Fields(), ks.Fields());
  EXPECT_EQ(blank.Params(), ks.Params());
  EXPECT_EQ(blank.RowCount(), 0u);
  EXPECT_THROW(LoadBlankTable(test::ProgramFolder(), EmptyAnswerListTableLike()), RosterError);
}

TEST(SplitExportTest, FileNamesPerMode) {
  const std::filesystem::path out = "/out";
  const ExportGroup group{"01", "101", "2"};
  EXPECT_EQ(GroupFile(out, SplitMode::kByCentre, group), "/out/01.xml");
  EXPECT_EQ(GroupFile(out, SplitMode::kByCentreRoom, group), "/out/01/01_101.xml");
  EXPECT_EQ(GroupFile(out, SplitMode::kByCentreRoomSitting, group), "/out/01/101/01_101_2.xml");
}

TEST(SplitExportTest, FinestSplitMakesFoldersAndKeepsEveryRecord) {
  test::ScratchDir dir;
  // " 01" is the same centre as "01": it goes into 01's files, not lost.
  DataPacket table = Roster({{"1", "01", "101", "1"}, {"2", " 01", "101", "1"},
                             {"3", "01", "101", "2"}, {"4", "01", "102", "1"}});
  const auto groups = PrepareSplit(table, SplitMode::kByCentreRoomSitting, -1);
  ASSERT_EQ(groups.size(), 3u);
  const DataPacket blank = LoadBlankTable(test::ProgramFolder(), table);
  const auto files =
      WriteSplitFiles(table, SplitMode::kByCentreRoomSitting, groups, dir.path(), blank);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(test::PeerReadRoster(dir / "01/101/01_101_1.xml").size(), 3u);
  EXPECT_EQ(test::PeerReadRoster(dir / "01/101/01_101_2.xml").size(), 2u);
  EXPECT_EQ(test::PeerReadRoster(dir / "01/102/01_102_1.xml").size(), 2u);
}

TEST(SplitExportTest, SittingNumberTyped) {
  const struct {
    int sitting;
    std::vector<std::string> expected;
  } kCases[] = {
      {-1, {"0", "2", "0"}},  // not ticked: only empty sittings become "0"
      {0, {"0", "2", "0"}},
      {3, {"3", "3", "3"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sitting);
    DataPacket table = Roster({{"1", "01", "1", ""}, {"2", "01", "1", "2"}, {"3", "02", "1", ""}});
    PrepareSplit(table, SplitMode::kWhole, c.sitting);
    EXPECT_EQ(Column(table, "Cc_h"), c.expected);
  }
}

TEST(SplitExportTest, OnlyVisibleRecordsGetSittingAndMakeGroups) {
  DataPacket table = Roster({{"1", "01", "1", ""}, {"2", "02", "1", ""}});
  table.SetFilter("kc_h='02'");
  const auto groups = PrepareSplit(table, SplitMode::kByCentre, 5);
  EXPECT_EQ(groups, (std::vector<ExportGroup>{{"02", "", ""}}));
  EXPECT_EQ(Column(table, "Cc_h"), (std::vector<std::string>{"", "5"}));
}

TEST(SplitExportTest, NamesLeavingTheFolderAreRefusedAndNothingChanges) {
  const struct {
    SplitMode mode;
    std::array<const char*, 3> group;  // centre, room, sitting
  } kCases[] = {
      {SplitMode::kByCentre, {"../up", "1", "1"}},
      {SplitMode::kByCentre, {"a/b", "1", "1"}},
      {SplitMode::kByCentreRoom, {"01", "a\\b", "1"}},
      {SplitMode::kByCentreRoom, {"01", "..", "1"}},
      {SplitMode::kByCentreRoomSitting, {"01", "1", "x/.."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.group[0]) + " " + c.group[1] + " " + c.group[2]);
    test::ScratchDir dir;
    DataPacket table = Roster({{"9", "00", "1", ""}, {"1", c.group[0], c.group[1], c.group[2]}});
    const DataPacket before = table;
    try {
      PrepareSplit(table, c.mode, -1);
      ADD_FAILURE() << "not refused";
    } catch (const RosterError& e) {
      EXPECT_EQ(e.code(), RosterErrc::kUnsafeName);
      EXPECT_NE(std::string(e.what()).find("不能用作文件名"), std::string::npos);
    }
    EXPECT_EQ(Column(table, "Cc_h"), Column(before, "Cc_h"));
    EXPECT_EQ(Column(table, "Ks_h"), Column(before, "Ks_h"));
    const ExportGroup group{c.group[0], c.group[1], c.group[2]};
    EXPECT_THROW(WriteSplitFiles(table, c.mode, std::span(&group, 1), dir.path(), before),
                 RosterError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  // The same texts are fine when the mode does not put them into names.
  DataPacket table = Roster({{"1", "01", "a/b", "1"}});
  EXPECT_NO_THROW(PrepareSplit(table, SplitMode::kByCentre, -1));
}

}  // namespace
}  // namespace lumora
