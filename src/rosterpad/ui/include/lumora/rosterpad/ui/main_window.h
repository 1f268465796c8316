#pragma once
// TfrmMain "  编辑考生信息表": the menu "文件", the record navigator, the buttons "导入",
// "导出" and "过滤", the sample-data edit, the count label and the grid over the editor's table.

#include <QMainWindow>
#include <QTableView>

#include "lumora/rosterpad/roster_editor.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora {

class RosterTableModel;

// The grid; it can hand the text of an open cell editor to the model before a save.
class RosterGrid : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;
  void CommitOpenEditor();
  void DropOpenEditor();
  bool CellOpen() const { return state() == QAbstractItemView::EditingState; }
};

// The navigator's buttons, in order.
enum class NavButton { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel };
inline constexpr int kNavButtonCount = 9;

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // The prompts show the editor's questions and boxes.
  TfrmMain(RosterEditor& editor, RosterPrompts& prompts, QWidget* parent = nullptr);

  // Menu, button and navigator handlers, with the form's names where it gave numbers.
  void NewClick();     // dxBarButton5 新建
  void OpenClick();    // dxBarButton2 打开
  void SaveClick();    // dxBarButton1 保存
  void SaveAsClick();  // dxBarButton4 另存为, 导出
  void CloseClick();   // dxBarButton3 关闭
  void ExitClick();    // dxBarButton6 退出
  void btnFilterClick();
  void btnImportClick();
  void FillSampleClick();  // the button of RzButtonEdit1, the sample count
  void NavigatorClick(NavButton button);

  RosterGrid* grid() const { return grid_; }
  RosterTableModel* model() const { return model_; }
  QLabel* labCount() const { return lab_count_; }
  QLineEdit* SampleCountEdit() const { return sample_edit_; }            // RzButtonEdit1
  QAction* MenuAction(int index) const { return menu_actions_[index]; }  // 0 新建 ... 5 退出
  QAction* NavAction(NavButton button) const { return nav_actions_[static_cast<int>(button)]; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs one editor operation with the grid detached, then refreshes grid, count and buttons.
  template <typename Operation>
  void Run(Operation operation, bool wait_cursor = false);
  void RefreshCount();
  void UpdateActions();
  void MoveTo(int row);

  RosterEditor& editor_;
  RosterPrompts& prompts_;
  RosterTableModel* model_;
  RosterGrid* grid_;
  QLabel* lab_count_;
  QLineEdit* sample_edit_;
  QAction* menu_actions_[6] = {};
  QAction* nav_actions_[kNavButtonCount] = {};
  QPushButton* buttons_[3] = {};  // 导入 导出 过滤
};

}  // namespace lumora
