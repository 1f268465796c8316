// Reading and writing the file forms, byte for byte, with the change-log merge and bad input.

#include <gtest/gtest.h>

#include "lumora/common/text_codec.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "test_folder.h"
#include "test_util.h"

namespace lumora {
namespace {

DataPacket SmallRoster() {
  DataPacket t = EmptyRosterTable();
  t.AppendRow({{"Ks_h", "0101"}, {"Xm", "张三"}, {"Cc_h", "1"}});
  t.AppendRow({{"Ks_h", "0102"}, {"Xm", "A&B <\"x\">"}, {"Status", "考试完毕"}});
  return t;
}

constexpr std::string_view kRosterFields =
    R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="Ks_h" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Xm" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Kc_h" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Ss_h" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Cc_h" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Zw_h" fieldtype="string" WIDTH="100"/>)"
    R"(<FIELD attrname="Kt_mc" fieldtype="string" WIDTH="255"/>)"
    R"(<FIELD attrname="Status" fieldtype="string" WIDTH="100"/>)"
    R"(</FIELDS><PARAMS DEFAULT_ORDER="1" PRIMARY_KEY="1" LCID="1033"/></METADATA>)";

TEST(PacketWriter, WritesBothFormsByteForByte) {
  const std::string rows =
      R"(<ROWDATA><ROW Ks_h="0101" Xm="张三" Cc_h="1"/>)"
      R"(<ROW Ks_h="0102" Xm="A&amp;B &lt;&quot;x&quot;&gt;" Status="考试完毕"/></ROWDATA>)"
      R"(</DATAPACKET>)";
  const std::string utf8 = std::string(kUtf8Decl) + std::string(kRosterFields) + rows;
  EXPECT_EQ(SmallRoster().Serialize(PacketEncoding::kUtf8), utf8);

  // The local form: no encoding in the declaration and GBK text ("张三" is D5 C5 C8 FD).
  const std::string local = SmallRoster().Serialize(PacketEncoding::kLocal);
  EXPECT_TRUE(local.starts_with(std::string(kLocalDecl) + "<DATAPACKET Version=\"2.0\">"));
  EXPECT_NE(local.find("Xm=\"\xD5\xC5\xC8\xFD\""), std::string::npos);
  EXPECT_EQ(GbkToUtf8(local), std::string(kLocalDecl) + std::string(kRosterFields) + rows);
}

TEST(PacketWriter, EmptyTableAndControlCharacters) {
  DataPacket t = EmptyAnswerListTable();
  EXPECT_EQ(t.Serialize(PacketEncoding::kUtf8),
            std::string(kUtf8Decl) +
                R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                R"(<FIELD attrname="index" fieldtype="i4"/>)"
                R"(<FIELD attrname="filename" fieldtype="string" WIDTH="40"/>)"
                R"(<FIELD attrname="name" fieldtype="string" WIDTH="40"/>)"
                R"(<FIELD attrname="value" fieldtype="string" WIDTH="40"/>)"
                R"(</FIELDS><PARAMS DEFAULT_ORDER="1" LCID="1033"/></METADATA>)"
                R"(<ROWDATA></ROWDATA></DATAPACKET>)");

  // Line breaks and tabs survive a round trip as character references.
  t.AppendRow({{"index", "1"}, {"value", "a\tb\r\nc"}});
  const std::string image = t.Serialize(PacketEncoding::kUtf8);
  EXPECT_NE(image.find(R"(value="a&#9;b&#13;&#10;c")"), std::string::npos);
  EXPECT_EQ(DataPacket::Parse(image).GetString(0, "value"), "a\tb\r\nc");

  // Characters XML cannot carry, or GBK cannot hold, are errors rather than losses.
  t.SetString(0, "value", std::string("bell\x07"));
  EXPECT_THROW(t.Serialize(PacketEncoding::kUtf8), DataPacketError);
  t.SetString(0, "value", "smile \xF0\x9F\x98\x80");
  EXPECT_NO_THROW(t.Serialize(PacketEncoding::kUtf8));
  EXPECT_THROW(t.Serialize(PacketEncoding::kLocal), DataPacketError);
}

TEST(PacketReader, ReadsBothFormsAndKeepsStructure) {
  struct Case {
    const char* label;
    std::string image;
    PacketEncoding form;
    std::string ks, xm;
  };
  const Case cases[] = {
      {"utf8", TwoFieldPacket(kUtf8Decl, R"(<ROW Ks_h="1" Xm="张三"/><ROW Ks_h="2"/>)"),
       PacketEncoding::kUtf8, "1|2", "张三|"},
      // Hand-written GBK bytes, no encoding in the declaration.
      {"local gbk", TwoFieldPacket(kLocalDecl, "<ROW Ks_h=\"1\" Xm=\"\xD5\xC5\xC8\xFD\"/>"),
       PacketEncoding::kLocal, "1", "张三"},
      {"utf8 with bom",
       "\xEF\xBB\xBF" + TwoFieldPacket(R"(<?xml version="1.0"?>)", R"(<ROW Xm="李"/>)"),
       PacketEncoding::kUtf8, "", "李"},
      {"escapes and references",
       TwoFieldPacket(kUtf8Decl, R"(<ROW Ks_h="&lt;&amp;&gt;" Xm="&#x41;&#10;&apos;"/>)"),
       PacketEncoding::kUtf8, "<&>", "A\n'"},
      {"attribute names without case, unknown ones ignored",
       TwoFieldPacket(kUtf8Decl, R"(<ROW KS_H="7" Other="x" xm="n"/>)"), PacketEncoding::kUtf8, "7",
       "n"},
      {"single quotes and spacing",
       "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\r\n<DATAPACKET Version='2.0'>"
       "<METADATA>\n <FIELDS><FIELD attrname='Ks_h' fieldtype='string' WIDTH='20'/>"
       "<FIELD attrname='Xm' fieldtype='string' WIDTH='20'/></FIELDS></METADATA>"
       "<ROWDATA>\n<ROW Ks_h='9'/>\n</ROWDATA></DATAPACKET>\n",
       PacketEncoding::kUtf8, "9", ""},
      {"no ROWDATA",
       TwoFieldPacket(kUtf8Decl, "")
           .replace(TwoFieldPacket(kUtf8Decl, "").find("<ROWDATA>"), 19, ""),
       PacketEncoding::kUtf8, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DataPacket t = DataPacket::Parse(c.image);
    EXPECT_EQ(t.SourceEncoding(), c.form);
    ASSERT_EQ(t.Fields().size(), 2u);
    EXPECT_EQ(t.Fields()[0], StringField("Ks_h", 20));
    EXPECT_EQ(Column(t, "ks_h"), c.ks);
    EXPECT_EQ(Column(t, "XM"), c.xm);
  }
}

TEST(PacketReader, KeepsTypesParamsAndExtraAttributes) {
  const std::string image = std::string(kUtf8Decl) +
                            R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                            R"(<FIELD attrname="ID" fieldtype="i4"/>)"
                            R"(<FIELD attrname="Note" fieldtype="bin.hex" SUBTYPE="Text"/>)"
                            R"(<FIELD attrname="When" fieldtype="dateTime"/>)"
                            R"(</FIELDS><PARAMS DEFAULT_ORDER="1" PRIMARY_KEY="1" LCID="2052")"
                            R"( MD_FIELDLINKS="x"/></METADATA><ROWDATA>)"
                            R"(<ROW ID="-12" Note="n" When="20260101T10:00:00000"/><ROW/>)"
                            R"(</ROWDATA></DATAPACKET>)";
  DataPacket t = DataPacket::Parse(image);
  EXPECT_TRUE(t.Fields()[0].IsInteger());
  EXPECT_EQ(t.GetInteger(0, "id"), -12);
  EXPECT_EQ(t.GetInteger(1, "ID"), std::nullopt);
  EXPECT_EQ(t.Param("lcid"), "2052");
  EXPECT_EQ(t.Params().size(), 4u);
  // Whatever was read is written back unchanged.
  EXPECT_EQ(t.Serialize(PacketEncoding::kUtf8), image);
}

TEST(PacketReader, MergesTheChangeLog) {
  struct Case {
    const char* label;
    std::string rows;
    std::string change_log;  // empty: no CHANGE_LOG attribute
    std::string ks, xm;
  };
  const Case cases[] = {
      {"inserted rows are kept", R"(<ROW Ks_h="1" Xm="a"/><ROW RowState="4" Ks_h="2" Xm="b"/>)",
       " 2 0 4", "1|2", "a|b"},
      {"edited row: newest version at the place of the first",
       R"(<ROW RowState="1" Ks_h="1" Xm="old"/><ROW Ks_h="2" Xm="b"/>)"
       R"(<ROW RowState="8" Ks_h="1" Xm="new"/>)",
       " 3 1 8", "1|2", "new|b"},
      {"edited twice", R"(<ROW Ks_h="1" Xm="v1"/><ROW Ks_h="1" Xm="v2"/><ROW Ks_h="1" Xm="v3"/>)",
       " 2 1 8 3 2 8", "1", "v3"},
      {"edited field cleared in the newer version",
       R"(<ROW RowState="1" Ks_h="1" Xm="old"/><ROW RowState="8" Ks_h="1"/>)", " 2 1 8", "1", ""},
      {"deleted row dropped", R"(<ROW Ks_h="1"/><ROW RowState="2" Ks_h="2"/><ROW Ks_h="3"/>)",
       " 2 0 2", "1|3", "|"},
      {"deleted after an edit",
       R"(<ROW Ks_h="1"/><ROW RowState="1" Ks_h="2"/><ROW RowState="10" Ks_h="2" Xm="x"/>)",
       " 3 2 10", "1", ""},
      {"inserted then deleted", R"(<ROW Ks_h="1"/><ROW RowState="6" Ks_h="2"/>)", " 2 0 6", "1",
       ""},
      {"RowState without a log: original followed by its edit",
       R"(<ROW RowState="1" Ks_h="1" Xm="old"/><ROW RowState="8" Ks_h="1" Xm="new"/>)"
       R"(<ROW RowState="2" Ks_h="5"/><ROW RowState="4" Ks_h="6"/>)",
       "", "1|6", "new|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string params = c.change_log.empty() ? "" : " CHANGE_LOG=\"" + c.change_log + "\"";
    DataPacket t = DataPacket::Parse(TwoFieldPacket(kUtf8Decl, c.rows, params));
    EXPECT_EQ(Column(t, "Ks_h"), c.ks);
    EXPECT_EQ(Column(t, "Xm"), c.xm);
    // The merged table is written without any change log.
    const std::string out = t.Serialize(PacketEncoding::kUtf8);
    EXPECT_EQ(out.find("RowState"), std::string::npos);
    EXPECT_EQ(out.find("CHANGE_LOG"), std::string::npos);
    EXPECT_EQ(t.Params().size(), 3u);
  }
}

TEST(PacketReader, RejectsBadInputWithAClearError) {
  const std::string good = TwoFieldPacket(kUtf8Decl, R"(<ROW Ks_h="1"/>)");
  struct Case {
    const char* label;
    std::string image;
    const char* message;
  };
  const Case cases[] = {
      {"empty file", "", "XML"},
      {"garbage", "\x01\x02 not xml at all", "XML"},
      {"truncated", good.substr(0, good.size() - 20), "XML"},
      {"truncated in the declaration", good.substr(0, 20), "declaration"},
      {"wrong root", std::string(kUtf8Decl) + "<TABLE/>", "DATAPACKET"},
      {"no METADATA", std::string(kUtf8Decl) + "<DATAPACKET Version=\"2.0\"/>", "METADATA"},
      {"no FIELDS", std::string(kUtf8Decl) + "<DATAPACKET><METADATA/></DATAPACKET>", "FIELDS"},
      {"no fields",
       std::string(kUtf8Decl) + "<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>",
       "no fields"},
      {"field without name",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)",
       "attrname"},
      {"field without type",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="a"/></FIELDS></METADATA></DATAPACKET>)",
       "fieldtype"},
      {"duplicate field",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="a" fieldtype="i4"/>)"
           R"(<FIELD attrname="A" fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)",
       "twice"},
      {"bad width",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="a" fieldtype="string" WIDTH="x"/>)"
           R"(</FIELDS></METADATA></DATAPACKET>)",
       "WIDTH"},
      {"nested table",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="a" fieldtype="nested"><FIELDS/>)"
           R"(</FIELD></FIELDS></METADATA></DATAPACKET>)",
       "nested"},
      {"non-number in an integer field",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="ID" fieldtype="i4"/></FIELDS>)"
           R"(</METADATA><ROWDATA><ROW ID="1x"/></ROWDATA></DATAPACKET>)",
       "whole number"},
      {"integer beyond its type",
       std::string(kUtf8Decl) +
           R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="ID" fieldtype="i2"/></FIELDS>)"
           R"(</METADATA><ROWDATA><ROW ID="40000"/></ROWDATA></DATAPACKET>)",
       "range"},
      {"invalid UTF-8", TwoFieldPacket(kUtf8Decl, "<ROW Xm=\"\xC3\x28\"/>"), "UTF-8"},
      {"invalid GBK", TwoFieldPacket(kLocalDecl, "<ROW Xm=\"\x81\x20\"/>"), "GBK"},
      {"unknown encoding", TwoFieldPacket(R"(<?xml version="1.0" encoding="KOI8-R"?>)", ""),
       "KOI8-R"},
      {"malformed RowState", TwoFieldPacket(kUtf8Decl, R"(<ROW RowState="x"/>)"), "RowState"},
      {"CHANGE_LOG not triples", TwoFieldPacket(kUtf8Decl, "<ROW/>", R"( CHANGE_LOG="1 0")"),
       "CHANGE_LOG"},
      {"CHANGE_LOG past the rows", TwoFieldPacket(kUtf8Decl, "<ROW/>", R"( CHANGE_LOG="5 0 4")"),
       "CHANGE_LOG"},
      {"CHANGE_LOG cycle",
       TwoFieldPacket(kUtf8Decl, "<ROW/><ROW/>", R"( CHANGE_LOG="2 1 8 1 2 8")"), "CHANGE_LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      DataPacket::Parse(c.image);
      ADD_FAILURE() << "no error";
    } catch (const DataPacketError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PacketFile, RoundTripsAndNeverLeavesHalfAFile) {
  TestFolder dir;
  DataPacket t = EmptyRosterTable();
  for (int i = 0; i < 1000; ++i) {
    t.AppendRow({{"Ks_h", std::to_string(i)}, {"Xm", "考生 " + std::to_string(i)}, {"Cc_h", "1"}});
  }
  for (PacketEncoding form : {PacketEncoding::kUtf8, PacketEncoding::kLocal}) {
    const auto file = dir.path() / "roster.xml";
    t.SaveToFile(file, form);
    DataPacket back = DataPacket::LoadFromFile(file);
    EXPECT_EQ(back.SourceEncoding(), form);
    EXPECT_EQ(back.Serialize(form), Slurp(file));
    EXPECT_EQ(back.Serialize(PacketEncoding::kUtf8), t.Serialize(PacketEncoding::kUtf8));
  }

  // A value the local form cannot hold: the error names the file's problem, the old file stays.
  const auto file = dir.path() / "roster.xml";
  const std::string before = Slurp(file);
  t.SetString(0, "Xm", "\xF0\x9F\x98\x80");
  EXPECT_THROW(t.SaveToFile(file, PacketEncoding::kLocal), DataPacketError);
  EXPECT_EQ(Slurp(file), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "roster.xml.tmp~"));

  EXPECT_THROW(t.SaveToFile(dir.path() / "no" / "such.xml", PacketEncoding::kUtf8),
               DataPacketError);
  try {
    DataPacket::LoadFromFile(dir.path() / "missing.xml");
    ADD_FAILURE() << "no error";
  } catch (const DataPacketError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumora
