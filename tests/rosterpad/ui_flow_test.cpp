// Window flows of the roster editor on the offscreen platform: shortcuts, the grid edited in
// place, the navigator, the count label, the three dialogs and closing the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include "lumora/rosterpad/ui/dialogs.h"
#include "lumora/rosterpad/ui/main_window.h"
#include "lumora/rosterpad/ui/roster_model.h"
#include "test_support.h"

namespace lumora {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

class WindowTest : public testing::Test {
 protected:
  WindowTest()
      : editor_(prompts_, test::ProgramFolder(), temp_.path()), window_(editor_, prompts_) {
    window_.show();
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  void FillSample(const char* count) {
    window_.SampleCountEdit()->setText(Q(count));
    window_.FillSampleClick();
  }

  test::ScratchDir temp_, dir_;
  test::ScriptedPrompts prompts_;
  RosterEditor editor_;
  TfrmMain window_;
};

TEST_F(WindowTest, ShortcutsNewAndSaveWithTheCountLabel) {
  EXPECT_EQ(window_.windowTitle(), Q("  编辑考生信息表"));
  EXPECT_EQ(window_.labCount()->text(), Q("总数：0"));
  EXPECT_FALSE(window_.NavAction(NavButton::kInsert)->isEnabled());
  QTest::keyClick(&window_, Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(editor_.IsOpen());
  EXPECT_TRUE(window_.NavAction(NavButton::kInsert)->isEnabled());
  ASSERT_EQ(window_.model()->columnCount(), 5);
  const char* kTitles[] = {"考号", "考生姓名", "考场", "试室号", "场次号"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(window_.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              Q(kTitles[c]));
  }
  FillSample("1000");
  EXPECT_EQ(window_.labCount()->text(), Q("总数：1000"));
  EXPECT_EQ(window_.model()->index(999, 2).data().toString(), Q("02"));

  prompts_.save_files = {dir_ / "ks.xml"};
  QTest::keyClick(&window_, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(editor_.FileName(), dir_ / "ks.xml");
  EXPECT_EQ(test::PeerReadRoster(dir_ / "ks.xml").size(), 1001u);
}

TEST_F(WindowTest, GridEditsTheTableInPlace) {
  window_.NewClick();
  FillSample("3");
  RosterGrid* grid = window_.grid();
  grid->setFocus();
  grid->setCurrentIndex(window_.model()->index(1, 1));
  window_.NavigatorClick(NavButton::kEdit);
  ASSERT_TRUE(grid->CellOpen());
  auto* cell = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
  ASSERT_NE(cell, nullptr);
  // Chinese text arrives through the input method, not as key presses.
  cell->setText(Q("王五"));
  // Saving hands the open cell to the table first.
  prompts_.save_files = {dir_ / "e.xml"};
  window_.SaveClick();
  EXPECT_EQ(editor_.Table()->GetString(1, "Xm"), "王五");
  EXPECT_EQ(test::PeerReadRoster(dir_ / "e.xml")[2], "0002|王五|01|001|1");

  // A text longer than the field's width is refused.
  EXPECT_FALSE(
      window_.model()->setData(window_.model()->index(0, 0), QString(21, 'x'), Qt::EditRole));
  EXPECT_EQ(editor_.Table()->GetString(0, "Ks_h"), "0001");
}

TEST_F(WindowTest, NavigatorInsertCancelDeleteAndHints) {
  const char* kHints[] = {"第一行", "上一行", "下一行", "最后一行", "插入",
                          "删除",   "编辑",   "提交",   "取消"};
  for (int i = 0; i < kNavButtonCount; ++i) {
    EXPECT_EQ(window_.NavAction(static_cast<NavButton>(i))->toolTip(), Q(kHints[i]));
  }
  window_.NewClick();
  FillSample("5");
  window_.NavigatorClick(NavButton::kLast);
  EXPECT_EQ(window_.grid()->currentIndex().row(), 4);
  window_.NavigatorClick(NavButton::kFirst);
  window_.NavigatorClick(NavButton::kNext);
  EXPECT_EQ(window_.grid()->currentIndex().row(), 1);

  window_.NavigatorClick(NavButton::kInsert);
  EXPECT_EQ(window_.labCount()->text(), Q("总数：6"));
  EXPECT_EQ(window_.grid()->currentIndex().row(), 5);
  window_.NavigatorClick(NavButton::kCancel);
  EXPECT_EQ(window_.labCount()->text(), Q("总数：5"));

  auto* model = window_.model();
  ASSERT_TRUE(model->setData(model->index(2, 1), Q("临时"), Qt::EditRole));
  window_.NavigatorClick(NavButton::kCancel);
  EXPECT_EQ(editor_.Table()->GetString(2, "Xm"), "姓名 0003");
  ASSERT_TRUE(model->setData(model->index(2, 1), Q("保留"), Qt::EditRole));
  window_.NavigatorClick(NavButton::kPost);
  window_.NavigatorClick(NavButton::kCancel);
  EXPECT_EQ(editor_.Table()->GetString(2, "Xm"), "保留");

  window_.grid()->setCurrentIndex(model->index(0, 0));
  window_.NavigatorClick(NavButton::kDelete);
  EXPECT_EQ(window_.labCount()->text(), Q("总数：4"));
  EXPECT_EQ(editor_.Table()->GetString(0, "Ks_h"), "0002");
}

TEST_F(WindowTest, ClosingWritesTheNamedTableBack) {
  window_.NewClick();
  FillSample("2");
  prompts_.save_files = {dir_ / "c.xml"};
  window_.SaveClick();
  ASSERT_TRUE(window_.model()->setData(window_.model()->index(0, 1), Q("关前"), Qt::EditRole));
  window_.ExitClick();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(editor_.IsOpen());
  EXPECT_EQ(test::PeerReadRoster(dir_ / "c.xml")[1], "0001|关前|01|001|1");
}

TEST(DialogTest, PartitionRefusesAnythingButAWholeNumber) {
  test::ScriptedPrompts prompts;
  TfrmPartition dialog(prompts);
  const char* kItems[] = {"不分割文件", "按考场分割", "按考场、试室分割", "按考场、试室、场次分割"};
  ASSERT_EQ(dialog.cmbSplit->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.cmbSplit->itemText(i), Q(kItems[i]));
  EXPECT_EQ(dialog.windowTitle(), Q("条件过滤"));
  EXPECT_EQ(dialog.cmbSplit->currentIndex(), 0);
  EXPECT_FALSE(dialog.edtSitting->isEnabled());
  dialog.chkSitting->setChecked(true);
  EXPECT_TRUE(dialog.edtSitting->isEnabled());
  const struct {
    const char* text;
    bool accepted;
  } kCases[] = {{"x", false}, {"-1", false}, {"", false}, {"0", true}, {"3", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    prompts.messages.clear();
    dialog.show();
    dialog.edtSitting->setText(Q(c.text));
    dialog.accept();
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(prompts.messages.size(), c.accepted ? 0u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(prompts.messages[0], "提示信息: 场次号必须是整数！");
    }
  }
  dialog.cmbSplit->setCurrentIndex(2);
  const PartitionChoice choice = dialog.Choice();
  EXPECT_EQ(choice.mode, SplitMode::kByCentreRoom);
  EXPECT_TRUE(choice.set_sitting);
  EXPECT_EQ(choice.sitting_text, "3");
}

TEST(DialogTest, ImportFormatListsAndChoices) {
  test::ScriptedPrompts prompts;
  TfrmDefInFmat dialog(prompts);
  EXPECT_EQ(dialog.windowTitle(), Q("定义导入数据的格式"));
  EXPECT_EQ(dialog.lstSelField->count(), 5);
  EXPECT_TRUE(dialog.rbDbf->isChecked());
  EXPECT_TRUE(dialog.rbReplace->isChecked());
  dialog.lstSelField->setCurrentRow(4);
  dialog.MoveClick(-1);  // 场次号 above 试室号
  dialog.lstSelField->setCurrentRow(0);
  dialog.RemoveClick();  // 考号 out
  dialog.lstInField->setCurrentRow(0);
  dialog.ChooseClick();  // and back in at the end
  EXPECT_EQ(dialog.lstSelField->currentRow(), 0);
  dialog.rbExcel->setChecked(true);
  dialog.rbAppend->setChecked(true);
  const ImportChoice choice = dialog.Choice();
  EXPECT_EQ(choice.chosen, (std::vector<std::string>{"姓名[xm]", "考场名称[kc_h]", "场次号[cc_h]",
                                                     "试室号[ss_h]", "考号[ks_h]"}));
  EXPECT_EQ(choice.format, SourceFormat::kExcel);
  EXPECT_EQ(choice.mode, ImportMode::kAppend);
  dialog.NotesClick();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_NE(prompts.messages[0].find("kc_h,ss_h可以空。"), std::string::npos);
}

TEST(DialogTest, FilterDialogGivesItsEdits) {
  TfrmFilter dialog;
  EXPECT_EQ(dialog.windowTitle(), Q("输入过滤条件"));
  dialog.Load({"01", "", "2", false});
  dialog.edtRoom->setText(Q("003"));
  dialog.chkNoFilter->setChecked(true);
  const FilterChoice choice = dialog.Choice();
  EXPECT_EQ(choice.centre, "01");
  EXPECT_EQ(choice.room, "003");
  EXPECT_EQ(choice.sitting, "2");
  EXPECT_TRUE(choice.no_filter);
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
