// The editor's handlers with scripted answers: new/save/.bak, open, close, filters, the save-as
// flows, sample data and imports, including the failures that must leave things as they were.
#include "lumora/rosterpad/roster_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "lumora/rosterpad/roster_fields.h"
#include "test_support.h"

namespace lumora {
namespace {

using test::ScratchDir;

class EditorTest : public testing::Test {
 protected:
  EditorTest() : editor_(prompts_, test::ProgramFolder(), temp_.path()) {}

  void NewWithSample(int count) {
    ASSERT_TRUE(editor_.New());
    ASSERT_TRUE(editor_.FillSample(std::to_string(count)));
  }

  ScratchDir temp_, dir_;
  test::ScriptedPrompts prompts_;
  RosterEditor editor_;
};

TEST_F(EditorTest, NewThenSaveAsksOnceAndSecondSaveLeavesBackup) {
  EXPECT_FALSE(editor_.Save());  // no table: nothing happens, nothing asked
  ASSERT_TRUE(editor_.New());
  const std::filesystem::path temp = editor_.FileName();
  EXPECT_EQ(temp.extension(), ".tmp");
  EXPECT_EQ(temp.parent_path(), temp_.path());
  ASSERT_TRUE(editor_.FillSample("3"));
  EXPECT_EQ(editor_.CountText(), "总数：3");

  prompts_.save_files = {dir_ / "roster"};  // default extension added
  ASSERT_TRUE(editor_.Save());
  EXPECT_EQ(editor_.FileName(), dir_ / "roster.xml");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "roster.xml.bak"));
  EXPECT_EQ(test::PeerReadRoster(dir_ / "roster.xml").size(), 4u);

  editor_.MutableTable()->SetString(0, "Xm", "改名");
  ASSERT_TRUE(editor_.Save());  // no second question
  EXPECT_TRUE(prompts_.save_files.empty());
  EXPECT_EQ(test::PeerReadRoster(dir_ / "roster.xml")[1], "0001|改名|01|001|1");
  EXPECT_EQ(test::PeerReadRoster(dir_ / "roster.xml.bak")[1], "0001|改名|01|001|1");
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"save 考生信息表文件(*.xml)|*.xml"}));
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(EditorTest, CancelledNameKeepsTheNewTableOpen) {
  NewWithSample(2);
  const std::filesystem::path temp = editor_.FileName();
  prompts_.save_files = {std::nullopt};
  EXPECT_FALSE(editor_.Save());
  EXPECT_TRUE(editor_.IsOpen());
  EXPECT_EQ(editor_.FileName(), temp);
  EXPECT_EQ(editor_.VisibleCount(), 2u);
}

TEST_F(EditorTest, NewTableSavedWhereNothingCanBeWrittenStaysOpen) {
  NewWithSample(2);
  const std::filesystem::path temp = editor_.FileName();
  prompts_.save_files = {std::filesystem::path("/proc/lumora-roster.xml")};
  EXPECT_FALSE(editor_.Save());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("/proc/lumora-roster.xml"), std::string::npos);
  EXPECT_EQ(editor_.FileName(), temp);
  EXPECT_EQ(test::PeerReadRoster(temp).size(), 3u);  // the temporary file is kept
  EXPECT_EQ(editor_.VisibleCount(), 2u);
}

TEST_F(EditorTest, SavingIntoReadOnlyPlaceKeepsTableAndFiles) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  NewWithSample(2);
  prompts_.save_files = {dir_ / "r.xml"};
  ASSERT_TRUE(editor_.Save());
  editor_.MutableTable()->SetString(0, "Xm", "unsaved");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_exec);
  EXPECT_FALSE(editor_.Save());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("错误信息: 考生信息表"), std::string::npos);
  EXPECT_TRUE(editor_.IsOpen());
  EXPECT_EQ(editor_.Table()->GetString(0, "Xm"), "unsaved");
  EXPECT_EQ(test::PeerReadRoster(dir_ / "r.xml")[1], "0001|姓名 0001|01|001|1");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
}

TEST_F(EditorTest, OpenWritesTheNamedTableBackAndKeepsTheFilter) {
  NewWithSample(150);
  prompts_.save_files = {dir_ / "a.xml"};
  ASSERT_TRUE(editor_.Save());
  prompts_.filters = {FilterChoice{"", "002", "", false}};
  ASSERT_TRUE(editor_.Filter());
  EXPECT_EQ(editor_.CountText(), "总数：51");
  editor_.MutableTable()->SetString(0, "Xm", "written back");
  std::filesystem::copy_file(dir_ / "a.xml", dir_ / "b.xml");
  prompts_.open_files = {dir_ / "b.xml"};
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(prompts_.asked.back(), "open xml|*.xml");
  EXPECT_EQ(editor_.FileName(), dir_ / "b.xml");
  EXPECT_EQ(editor_.CountText(), "总数：51");  // the filter stays on
  EXPECT_EQ(test::PeerReadRoster(dir_ / "a.xml")[1], "0001|written back|01|001|1");
  prompts_.filters = {FilterChoice{"", "002", "", true}};
  ASSERT_TRUE(editor_.Filter());
  EXPECT_EQ(editor_.CountText(), "总数：150");

  // A file that does not read leaves the current table open.
  std::ofstream(dir_ / "bad.xml") << "<nothing";
  EXPECT_FALSE(editor_.OpenFile(dir_ / "bad.xml"));
  EXPECT_EQ(editor_.FileName(), dir_ / "b.xml");
  EXPECT_TRUE(editor_.Close());
  EXPECT_FALSE(editor_.IsOpen());
  EXPECT_EQ(editor_.CountText(), "总数：0");
}

TEST_F(EditorTest, SaveAsSplitsUnderTheChosenFolder) {
  NewWithSample(250);  // rooms 001..003, all in centre 01
  const struct {
    SplitMode mode;
    std::vector<const char*> files;
  } kCases[] = {
      {SplitMode::kByCentre, {"01.xml"}},
      {SplitMode::kByCentreRoom, {"01/01_001.xml", "01/01_002.xml", "01/01_003.xml"}},
      {SplitMode::kByCentreRoomSitting,
       {"01/001/01_001_7.xml", "01/002/01_002_7.xml", "01/003/01_003_7.xml"}},
  };
  for (const auto& c : kCases) {
    ScratchDir out;
    prompts_.partitions = {PartitionChoice{c.mode, true, "7"}};
    prompts_.folders = {out.path()};
    ASSERT_TRUE(editor_.SaveAs());
    EXPECT_EQ(prompts_.asked.back(), "folder 选取考生信息表输出目录");
    EXPECT_EQ(prompts_.messages.back(),
              "提示信息: 考生信息表已经成功导出到：\n\r" + out.path().string() + "/");
    size_t rows = 0;
    for (const char* name : c.files) {
      SCOPED_TRACE(name);
      const auto lines = test::PeerReadRoster(out / name);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "|7");
      rows += lines.size() - 1;
    }
    EXPECT_EQ(rows, 250u);
  }
  EXPECT_EQ(editor_.LastPartition().mode, SplitMode::kByCentreRoomSitting);
}

TEST_F(EditorTest, SaveAsWholeWritesEveryRecordWhateverTheFilter) {
  NewWithSample(120);
  prompts_.filters = {FilterChoice{"", "", "", false}};
  prompts_.filters.front()->room = "002";
  ASSERT_TRUE(editor_.Filter());
  prompts_.partitions = {PartitionChoice{SplitMode::kWhole, false, ""}};
  prompts_.save_files = {dir_ / "all.xml"};
  ASSERT_TRUE(editor_.SaveAs());
  EXPECT_EQ(test::PeerReadRoster(dir_ / "all.xml").size(), 121u);
  EXPECT_EQ(prompts_.messages.back(),
            "提示信息: 考生信息表已经成功导出到：\n\r" + (dir_ / "all.xml").string());
  EXPECT_EQ(editor_.CountText(), "总数：21");

  prompts_.partitions = {PartitionChoice{SplitMode::kWhole, true, "x"}};
  EXPECT_FALSE(editor_.SaveAs());
  EXPECT_EQ(prompts_.messages.back(), "提示信息: 场次号必须是整数！");
}

TEST_F(EditorTest, SplitRefusesUnsafeCentreAndWritesNothing) {
  NewWithSample(3);
  editor_.MutableTable()->SetString(1, "Kc_h", "../escape");
  ScratchDir out;
  prompts_.partitions = {PartitionChoice{SplitMode::kByCentreRoom, false, ""}};
  prompts_.folders = {out.path()};
  EXPECT_FALSE(editor_.SaveAs());
  EXPECT_NE(prompts_.messages.back().find("错误信息: 考场 \"../escape\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  EXPECT_FALSE(std::filesystem::exists(out.path().parent_path() / "escape"));
}

TEST_F(EditorTest, ImportAppendTwiceDoublesReplaceOnce) {
  const std::filesystem::path source = dir_ / "s.dbf";
  test::MakeFixture("dbf", source, R"j({"fields": "KS_H C(20); XM C(20)",
                                       "rows": [["1", "甲"], ["2", "乙"]]})j");
  NewWithSample(5);
  prompts_.save_files = {dir_ / "named.xml"};
  ASSERT_TRUE(editor_.Save());
  const ImportChoice append{{"考号[ks_h]", "姓名[xm]"}, SourceFormat::kDbf, ImportMode::kAppend};
  for (int i = 0; i < 2; ++i) {
    prompts_.imports = {append};
    prompts_.open_files = {source};
    ASSERT_TRUE(editor_.Import());
  }
  EXPECT_EQ(editor_.CountText(), "总数：9");
  EXPECT_EQ(editor_.FileName(), dir_ / "named.xml");

  ImportChoice replace = append;
  replace.mode = ImportMode::kReplace;
  prompts_.imports = {replace};
  prompts_.open_files = {source};
  ASSERT_TRUE(editor_.Import());
  EXPECT_EQ(editor_.CountText(), "总数：2");
  EXPECT_TRUE(editor_.FileName().empty());  // saved under a new name next time
  EXPECT_EQ(editor_.Table()->GetString(1, "Cc_h"), "");
  // The named table was written back when it was replaced.
  EXPECT_EQ(test::PeerReadRoster(dir_ / "named.xml").size(), 10u);
  EXPECT_EQ(prompts_.asked.back(), "open DBF files|*.dbf");
  EXPECT_EQ(editor_.LastImport().mode, ImportMode::kReplace);
}

TEST_F(EditorTest, FailedOrRefusedImportsChangeNothing) {
  NewWithSample(4);
  test::MakeFixture("dbf", dir_ / "nofield.dbf", R"j({"fields": "KS_H C(20)", "rows": [["1"]]})j");
  std::ofstream(dir_ / "list.txt") << "1";
  const ImportChoice all{{"考号[ks_h]", "姓名[xm]"}, SourceFormat::kDbf, ImportMode::kReplace};
  const struct {
    const char* name;
    ImportChoice choice;
    std::optional<std::filesystem::path> file;
    const char* message;  // "" for none
  } kCases[] = {
      {"no fields", {{}, SourceFormat::kDbf, ImportMode::kReplace}, {}, "提示信息: 没有选中任何数据字段！"},
      {"cancelled", all, std::nullopt, ""},
      {"wrong extension", all, dir_ / "list.txt", ""},
      {"missing field", all, dir_ / "nofield.dbf", "没有字段 \"xm\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    prompts_.messages.clear();
    prompts_.imports = {c.choice};
    if (c.choice.chosen.size()) prompts_.open_files = {c.file};
    EXPECT_FALSE(editor_.Import());
    EXPECT_EQ(editor_.CountText(), "总数：4");
    EXPECT_EQ(editor_.FileName().extension(), ".tmp");
    if (*c.message) {
      ASSERT_EQ(prompts_.messages.size(), 1u);
      EXPECT_NE(prompts_.messages[0].find(c.message), std::string::npos) << prompts_.messages[0];
    } else {
      EXPECT_TRUE(prompts_.messages.empty());
    }
  }
}

TEST_F(EditorTest, SampleNeedsATableAndAWholeNumber) {
  EXPECT_FALSE(editor_.FillSample("5"));
  ASSERT_TRUE(editor_.New());
  EXPECT_FALSE(editor_.FillSample("five"));
  EXPECT_TRUE(editor_.FillSample("1000"));
  EXPECT_EQ(editor_.CountText(), "总数：1000");
}

}  // namespace
}  // namespace lumora
