// Table operations: typed access, editing, ordering, lookup, structure and built-in tables.

#include <gtest/gtest.h>

#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"
#include "test_util.h"

namespace lumora {
namespace {

TEST(DataPacketTable, TypedAccessAndEditing) {
  DataPacket t = EmptyRecordFailTable();
  size_t r = t.AppendRow({{"id", "1"}, {"KS_H", "0101"}});
  EXPECT_EQ(t.GetInteger(r, "ID"), 1);
  EXPECT_EQ(t.GetString(r, "ks_h"), "0101");
  EXPECT_TRUE(t.IsNull(r, "Xm"));
  t.SetInteger(r, "ID", -7);
  t.SetString(r, "checkstr", "1,2");
  EXPECT_EQ(t.GetString(r, 0), "-7");
  EXPECT_EQ(t.RowValues(r)[4], "1,2");
  t.SetNull(r, "checkstr");
  EXPECT_TRUE(t.IsNull(r, "checkstr"));

  // Each bad call throws and leaves the table as it was.
  const std::string before = t.Serialize(PacketEncoding::kUtf8);
  EXPECT_THROW(t.SetString(r, "ID", "seven"), DataPacketError);
  EXPECT_THROW(t.SetString(r, "ID", "2147483648"), DataPacketError);  // beyond i4
  EXPECT_THROW(t.SetString(r, "ID", " 1"), DataPacketError);
  EXPECT_THROW(t.SetString(r, "NoSuchField", "x"), DataPacketError);
  EXPECT_THROW(t.SetString(5, "Xm", "x"), DataPacketError);
  EXPECT_THROW(t.AppendRow({{"Xm", "x"}, {"ID", "1.5"}}), DataPacketError);
  EXPECT_THROW(t.AppendRow({{"Xm", "x"}, {"Nope", "1"}}), DataPacketError);
  EXPECT_THROW(t.GetString(0, "Nope"), DataPacketError);
  EXPECT_THROW(t.DeleteRow(3), DataPacketError);
  EXPECT_EQ(t.Serialize(PacketEncoding::kUtf8), before);

  t.AppendRow({{"ID", "2"}});
  t.AppendRow({{"ID", "3"}});
  t.DeleteRow(1);
  EXPECT_EQ(Column(t, "ID"), "-7|3");
  t.EmptyTable();
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.Fields().size(), 7u);
}

TEST(DataPacketTable, StructureCopyParamsAndRequiredFields) {
  DataPacket t = EmptyRosterTable();
  t.AppendRow({{"Ks_h", "1"}});
  t.SetFilter("Ks_h='1'");
  DataPacket copy = t.CopyStructure();
  EXPECT_EQ(copy.Fields(), t.Fields());
  EXPECT_EQ(copy.Params(), t.Params());
  EXPECT_TRUE(copy.Empty());
  EXPECT_FALSE(copy.Filtered());

  const std::string_view eight[] = {"Ks_h", "Xm",   "Kc_h",  "Ss_h",
                                    "Cc_h", "Zw_h", "Kt_mc", "status"};
  EXPECT_NO_THROW(t.RequireFields(eight));
  const std::string_view missing[] = {"Ks_h", "IP"};
  try {
    t.RequireFields(missing);
    ADD_FAILURE() << "no error";
  } catch (const DataPacketError& e) {
    EXPECT_NE(std::string(e.what()).find("\"IP\""), std::string::npos);
  }

  t.SetParam("lcid", "2052");
  t.SetParam("NEW", "x");
  EXPECT_EQ(t.Param("LCID"), "2052");
  EXPECT_EQ(t.Params().back().name, "NEW");
  EXPECT_EQ(t.Param("missing"), std::nullopt);

  EXPECT_THROW(DataPacket({StringField("a b", 1)}, {}), DataPacketError);
  EXPECT_THROW(DataPacket({StringField("a", 1), IntegerField("A")}, {}), DataPacketError);
}

TEST(DataPacketTable, OrdersByFieldsAsTextAndStably) {
  DataPacket t = EmptyRosterTable();
  const char* rows[][3] = {{"02", "002", "a"}, {"01", "010", "b"}, {"01", "002", "c"},
                           {"1", "001", "d"},  {"01", "002", "e"}, {"", "009", "f"}};
  for (auto& row : rows) t.AppendRow({{"Kc_h", row[0]}, {"Ss_h", row[1]}, {"Xm", row[2]}});
  t.OrderBy({"kc_h"});
  EXPECT_EQ(Column(t, "Xm"), "f|b|c|e|a|d");
  t.OrderBy({"Kc_h", "SS_H"});
  EXPECT_EQ(Column(t, "Xm"), "f|c|e|b|a|d");
  EXPECT_THROW(t.OrderBy({"Kc_h", "nope"}), DataPacketError);
  EXPECT_EQ(Column(t, "Xm"), "f|c|e|b|a|d");

  // The answer list stays in the order of its integer index: 2 before 10, empty first.
  DataPacket answers = EmptyAnswerListTable();
  for (const char* index : {"10", "2", "", "-1", "2"}) answers.AppendRow({{"index", index}});
  answers.OrderBy({"INDEX"});
  EXPECT_EQ(Column(answers, "index"), "|-1|2|2|10");
}

TEST(DataPacketTable, FindsRowsWithoutCaseWithinTheFilter) {
  DataPacket t = EmptyRosterTable();
  t.AppendRow({{"Ks_h", "a01"}, {"Cc_h", "1"}});
  t.AppendRow({{"Ks_h", "A01"}, {"Cc_h", "2"}});
  t.AppendRow({{"Ks_h", "a011"}, {"Cc_h", "2"}});
  struct Case {
    const char* label;
    const char* filter;
    const char* value;
    size_t start;
    std::optional<size_t> row;
  };
  const Case cases[] = {
      {"first match ignoring case", "", "A01", 0, 0},
      {"from a start row", "", "a01", 1, 1},
      {"whole text only", "", "a0", 0, std::nullopt},
      {"only visible rows", "Cc_h='2'", "a01", 0, 1},
      {"hidden rows are not found", "Cc_h='3'", "a01", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    t.SetFilter(c.filter);
    EXPECT_EQ(t.FindRow("ks_h", c.value, c.start), c.row);
  }
  EXPECT_THROW(t.FindRow("nope", "x"), DataPacketError);
}

TEST(BuiltinTables, DeclareTheirFieldLists) {
  auto fields = [](const DataPacket& t) {
    std::string out;
    for (const FieldDef& f : t.Fields()) {
      out += f.name + ":" + f.type + (f.width ? ":" + std::to_string(f.width) : "") + " ";
    }
    std::string params;
    for (const TableParam& p : t.Params()) params += p.name + "=" + p.value + " ";
    return out + "/ " + params;
  };
  struct Case {
    const char* name;
    std::string expected;
  };
  const std::string export_fields =
      "Ks_h:string:20 Xm:string:20 Kc_h:string:256 Ss_h:string:20 Cc_h:string:20 "
      "Zw_h:string:100 Kt_mc:string:256 IP:string:100 Status:string:100 ksda:string:256 "
      "/ DEFAULT_ORDER=1 PRIMARY_KEY=1 LCID=1033 ";
  const Case cases[] = {
      {"XMLPKG", export_fields},
      {"XmlPkg", export_fields},
      {"xmlprint",
       "Ks_h:string:20 Xm:string:20 Kc_h:string:20 Ss_h:string:20 Cc_h:string:20 "
       "Zw_h:string:100 Kt_mc:string:255 IP:string:100 Status:string:100 FileName:string:200 "
       "/ DEFAULT_ORDER=1 PRIMARY_KEY=1 LCID=1033 "},
      {"ks",
       "Ks_h:string:20 Xm:string:20 Kc_h:string:20 Ss_h:string:20 Cc_h:string:20 "
       "Zw_h:string:100 Kt_mc:string:255 Status:string:100 "
       "/ DEFAULT_ORDER=1 PRIMARY_KEY=1 LCID=1033 "},
      {"Recordfail",
       "ID:i4 Ks_h:string:20 Xm:string:50 ip:string:40 checkstr:string:256 "
       "checkrst:string:256 checktime:string:256 / DEFAULT_ORDER=1 PRIMARY_KEY=1 LCID=1033 "},
      {"ksda",
       "index:i4 filename:string:40 name:string:40 value:string:40 / DEFAULT_ORDER=1 LCID=1033 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<DataPacket> t = BuiltinTable(c.name);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(fields(*t), c.expected);
    EXPECT_TRUE(t->Empty());
    // Each one reads back as itself from its file image.
    EXPECT_EQ(fields(DataPacket::Parse(t->Serialize(PacketEncoding::kUtf8))), c.expected);
  }
  EXPECT_FALSE(BuiltinTable("roster").has_value());
}

}  // namespace
}  // namespace lumora
