/*
 * Checks how a roster XML file turns into the server's candidate list. A typical test writes a
 * file into a temporary home, starts a core, calls Import with scripted prompts standing in for
 * the proctor, and then reads back the list, the status panel, the imported flag or the copy kept
 * in the roster folder. Answers have to be queued before Import, because the call asks its
 * question and finishes in one go. Most rosters are in UTF-8, one is in GBK, and some are damaged
 * to see them refused.
 */
#include <gtest/gtest.h>

#include "lumora/common/text_codec.h"
#include "lumora/datapacket/data_packet.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::kRosterFields;
using testing::RosterRow;
using testing::RosterXml;
using testing::ServerHome;
using testing::WriteFile;

// Keeps the order of the snapshot, so comparing the result checks the order of the list as well as
// its content.
std::vector<std::string> Captions(const ServerCore& core) {
  std::vector<std::string> captions;
  for (const CandidateRow& row : core.Candidates().Snapshot()) captions.push_back(row.caption);
  return captions;
}

TEST(RosterImportTest, SittingChoice) {
  struct Case {
    const char* label;
    std::vector<RosterRow> rows;
    std::optional<std::string> answer;  // the proctor's choice; nullopt = Cancel
    bool dialog;
    // Compared only when a dialog is expected; otherwise the prompt history itself has to be
    // empty.
    std::vector<std::string> offered;
    std::vector<std::string> imported;
    // Status panel 0, which counts the imported rows and not the rows of the file: sitting 1 of
    // the three rows gives 2.
    std::string panel;
  };
  // The sittings come as 1, 2, 1 and the exam numbers are out of order. A repeated sitting must
  // therefore be offered once, and 0103, first in the file, must be listed after 0101.
  const std::vector<RosterRow> three = {
      {"0103", "丙", "1", ""}, {"0201", "乙", "2", ""}, {"0101", "甲", "1", ""}};
  const Case cases[] = {
      {"1,2,1 offers 1 and 2; choosing 1",
       three,
       "1",
       true,
       {"1", "2"},
       {"0101", "0103"},
       "导入考生   2 人"},
      {"choosing 2", three, "2", true, {"1", "2"}, {"0201"}, "导入考生   1 人"},
      {"Cancel imports all",
       three,
       std::nullopt,
       true,
       {"1", "2"},
       {"0101", "0103", "0201"},
       "导入考生   3 人"},
      {"only sitting 3: no dialog",
       {{"3001", "丁", "3", ""}, {"3002", "戊", "3", ""}},
       "9",
       false,
       {},
       {"3001", "3002"},
       "导入考生   2 人"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerHome home;
    WriteFile(home.path() / "in" / "roster.xml", RosterXml(c.rows));
    auto core = home.Start();
    ScriptedPrompts prompts;
    // The case without a dialog queues "9", a sitting no row has. If that answer were asked for,
    // the history would not be empty.
    prompts.QueueChoice(c.answer);
    // Import returns true for Cancel too: Cancel drops the filter by sitting, it does not abandon
    // the import.
    ASSERT_TRUE(core->Roster().Import(home.path() / "in" / "roster.xml", prompts));
    const auto history = prompts.History();
    if (c.dialog) {
      // ASSERT leaves the test here, so history[0] below is not read from an empty history.
      ASSERT_EQ(history.size(), 1u);
      EXPECT_EQ(history[0].caption, "导入考生信息");
      EXPECT_EQ(history[0].text, "请选择场次号, 导入该场次所有考生:");
      EXPECT_EQ(history[0].items, c.offered);
    } else {
      EXPECT_TRUE(history.empty());
    }
    EXPECT_EQ(Captions(*core), c.imported);
    EXPECT_EQ(core->Status().Text(0), c.panel);
    EXPECT_TRUE(core->State().RosterImported());
    // The copy keeps the file name of the source but lies in the roster_copies folder.
    EXPECT_EQ(core->Roster().CopyPath(), core->Paths().roster_copies / "roster.xml");
  }
}

TEST(RosterImportTest, FillTakesTrimmedFieldsIntoTheirColumns) {
  ServerHome home;
  WriteFile(home.path() / "r.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  \n"
            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
                std::string(kRosterFields) +
                "</FIELDS><PARAMS DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"/></METADATA>"
                "<ROWDATA><ROW Ks_h=\" 0101 \" Xm=\" 王五 \" Kc_h=\"K1\" Ss_h=\"S2\" Cc_h=\"1\" "
                "Zw_h=\"10.0.0.9\" Kt_mc=\"T1\" Status=\"考试完毕\"/></ROWDATA></DATAPACKET>");
  auto core = home.Start();
  ScriptedPrompts prompts;
  ASSERT_TRUE(core->Roster().Import(home.path() / "r.xml", prompts));
  const CandidateRow row = *core->Candidates().RowAt(0);
  EXPECT_EQ(row.caption, "0101");
  const std::array<std::string, kSubItemCount> expected = {
      "王五", "K1", "S2", "1", "T1", "10.0.0.9", "考试完毕", "", "", "", "", "", "", "", "", ""};
  EXPECT_EQ(row.sub_items, expected);
}

// With RewriteXml=0 a copy already in the folder wins over the picked file of the same name, and
// the list is filled from that copy: OLD1, not NEW1.
TEST(RosterImportTest, RewriteXmlFalseLoadsTheOldCopy) {
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "RewriteXml 1" : "RewriteXml 0");
    ServerHome home;
    home.WriteIni(rewrite ? "[Server]\nRewriteXml=1\n" : "[Server]\nRewriteXml=0\n");
    auto core = home.Start();
    // The core is started first because its paths say where copies lie. The name must equal that
    // of the imported file, or the two would not collide.
    WriteFile(core->Paths().roster_copies / "roster.xml", RosterXml({{"OLD1", "旧", "1", ""}}));
    // A read-only copy makes the rewriting case harder: the attribute has to go before the file
    // can be replaced.
    std::filesystem::permissions(core->Paths().roster_copies / "roster.xml",
                                 std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    WriteFile(home.path() / "new" / "roster.xml", RosterXml({{"NEW1", "新", "1", ""}}));
    ScriptedPrompts prompts;
    ASSERT_TRUE(core->Roster().Import(home.path() / "new" / "roster.xml", prompts));
    EXPECT_EQ(Captions(*core), std::vector<std::string>{rewrite ? "NEW1" : "OLD1"});
    // The copy's read-only attribute is cleared either way.
    const auto perms = std::filesystem::status(core->Roster().CopyPath()).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  }
}

TEST(RosterImportTest, UnreadableRostersAreRefused) {
  struct Case {
    const char* label;
    std::string content;
  };
  std::string missing_field = RosterXml({{"0101", "甲", "1", ""}});
  // The 7 characters are Kt_mc with its two quotes. The XML stays well formed, so only a check for
  // required fields can refuse this roster.
  missing_field.replace(missing_field.find("\"Kt_mc\""), 7, "\"Kt_xx\"");
  // The first 200 bytes of the truncated case end inside the second FIELD element, before any row.
  const Case cases[] = {
      {"garbage", "this is not xml"},
      {"truncated", RosterXml({{"0101", "甲", "1", ""}}).substr(0, 200)},
      {"missing field Kt_mc", missing_field},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerHome home;
    auto core = home.Start();
    ScriptedPrompts prompts;
    WriteFile(home.path() / "good.xml", RosterXml({{"0101", "甲", "1", ""}}));
    // A good import comes first to set the imported flag; the check below then shows that a failed
    // import clears it.
    ASSERT_TRUE(core->Roster().Import(home.path() / "good.xml", prompts));
    WriteFile(home.path() / "bad.xml", c.content);
    EXPECT_FALSE(core->Roster().Import(home.path() / "bad.xml", prompts));
    EXPECT_FALSE(core->State().RosterImported());
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"错误信息: Can not load this xml file."});
    // The box names nothing; the log names the copy that could not be read.
    const std::string log = testing::ReadFile(core->Paths().diagnostic_log);
    EXPECT_NE(log.find("[core] the roster was not imported: roster unreadable: " +
                       (core->Paths().roster_copies / "bad.xml").string()),
              std::string::npos)
        << log;
  }
}

// The extension is compared with its case: b.XML is copied and Import reports success, but the
// list still holds the candidate from a.xml.
TEST(RosterImportTest, OtherExtensionsAreOnlyCopied) {
  ServerHome home;
  auto core = home.Start();
  ScriptedPrompts prompts;
  WriteFile(home.path() / "a.xml", RosterXml({{"0101", "甲", "1", ""}}));
  ASSERT_TRUE(core->Roster().Import(home.path() / "a.xml", prompts));
  WriteFile(home.path() / "b.XML", RosterXml({{"0202", "乙", "1", ""}}));
  EXPECT_TRUE(core->Roster().Import(home.path() / "b.XML", prompts));
  EXPECT_TRUE(std::filesystem::exists(core->Paths().roster_copies / "b.XML"));
  EXPECT_EQ(Captions(*core), std::vector<std::string>{"0101"});
}

// The XML declaration names no encoding and the bytes are GBK, so the reader has to decode them as
// local text for the names to match the UTF-8 literals below.
TEST(RosterImportTest, HandWrittenGbkRosterKeepsChineseNames) {
  ServerHome home;
  const std::string utf8 =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  \r\n"
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
      std::string(kRosterFields) +
      "</FIELDS><PARAMS DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"/></METADATA><ROWDATA>"
      "<ROW Ks_h=\"2011001\" Xm=\"欧阳娜娜\" Kc_h=\"第一考点\" Ss_h=\"01\" Cc_h=\"1\"/>"
      "<ROW Ks_h=\"2011002\" Xm=\"司马懿\" Kc_h=\"第一考点\" Ss_h=\"01\" Cc_h=\"1\" "
      "Status=\"考试完毕\"/></ROWDATA></DATAPACKET>\r\n";
  WriteFile(home.path() / "gbk.xml", Utf8ToGbk(utf8));
  auto core = home.Start();
  ScriptedPrompts prompts;
  ASSERT_TRUE(core->Roster().Import(home.path() / "gbk.xml", prompts));
  const auto rows = core->Candidates().Snapshot();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sub_items[kSubName], "欧阳娜娜");
  EXPECT_EQ(rows[0].sub_items[kSubCentre], "第一考点");
  EXPECT_EQ(rows[1].sub_items[kSubName], "司马懿");
  EXPECT_EQ(rows[1].Status(), "考试完毕");
}

TEST(RosterImportTest, WritingBackKeepsFieldsTheServerIgnores) {
  ServerHome home;
  WriteFile(home.path() / "r.xml", RosterXml({{"0101", "甲", "1", ""}, {"0102", "乙", "2", ""}}));
  auto core = home.Start();
  ScriptedPrompts prompts;
  // Sitting 1 leaves 0102 out of the candidate list, but not out of the table that is saved below.
  prompts.QueueChoice("1");
  ASSERT_TRUE(core->Roster().Import(home.path() / "r.xml", prompts));
  DataPacket* roster = core->Roster().Table();
  ASSERT_NE(roster, nullptr);
  roster->SetString(*roster->FindRow("Ks_h", "0101"), "Status", "考试完毕");
  // The source was UTF-8 and the copy is saved in the local form, so the values read back have
  // also passed through a change of encoding.
  roster->SaveToFile(core->Roster().CopyPath(), PacketEncoding::kLocal);

  const DataPacket back = DataPacket::LoadFromFile(core->Roster().CopyPath());
  ASSERT_EQ(back.RowCount(), 2u);  // the other sitting's rows stay in the file
  // RosterXml puts the exam number into Bz, so a value that moved to another row would show up
  // here.
  EXPECT_EQ(back.GetString(*back.FindRow("Ks_h", "0101"), "Bz"), "keep 0101");
  EXPECT_EQ(back.GetString(*back.FindRow("Ks_h", "0102"), "Bz"), "keep 0102");
  EXPECT_EQ(back.GetString(*back.FindRow("Ks_h", "0101"), "Status"), "考试完毕");
}

}  // namespace
}  // namespace lumora::server
