#pragma once
// The editor's three dialogs. Each loads a choice record of the core and gives it back on
// "确定"; the partition dialog checks its sitting number before it closes.

#include <QDialog>

#include "lumora/rosterpad/roster_prompts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace lumora {

// "输入过滤条件"
class TfrmFilter : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFilter(QWidget* parent = nullptr);
  void Load(const FilterChoice& choice);
  FilterChoice Choice() const;

  QLineEdit* edtCentre;
  QLineEdit* edtRoom;
  QLineEdit* edtSitting;
  QCheckBox* chkNoFilter;
};

// "条件过滤"
class TfrmPartition : public QDialog {
  Q_OBJECT
 public:
  // `prompts` shows "场次号必须是整数！".
  explicit TfrmPartition(RosterPrompts& prompts, QWidget* parent = nullptr);
  void Load(const PartitionChoice& choice);
  PartitionChoice Choice() const;
  void accept() override;

  QComboBox* cmbSplit;
  QCheckBox* chkSitting;
  QLineEdit* edtSitting;

 private:
  RosterPrompts& prompts_;
};

// "定义导入数据的格式"
class TfrmDefInFmat : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDefInFmat(RosterPrompts& prompts, QWidget* parent = nullptr);
  void Load(const ImportChoice& choice);
  ImportChoice Choice() const;

  // The buttons' handlers.
  void ChooseClick();   // "选中" and a double click on lstInField
  void RemoveClick();   // "取消" beside the lists
  void MoveClick(int step);  // "上移" -1, "下移" +1
  void NotesClick();    // "备注说明"

  QListWidget* lstInField;
  QListWidget* lstSelField;
  QRadioButton* rbDbf;
  QRadioButton* rbExcel;
  QRadioButton* rbXml;
  QRadioButton* rbReplace;
  QRadioButton* rbAppend;

 private:
  RosterPrompts& prompts_;
};

}  // namespace lumora
