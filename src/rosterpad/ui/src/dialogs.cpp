#include "lumora/rosterpad/ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "lumora/rosterpad/roster_editor.h"
#include "lumora/rosterpad/table_ops.h"
#include "qt_text.h"

namespace lumora {
namespace {

// "确定" and "取消" in the dialog's own words.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

TfrmFilter::TfrmFilter(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFilter");
  setWindowTitle(QStringLiteral("输入过滤条件"));
  auto* form = new QFormLayout;
  edtCentre = new QLineEdit(this);
  edtRoom = new QLineEdit(this);
  edtSitting = new QLineEdit(this);
  form->addRow(QStringLiteral("考场："), edtCentre);
  form->addRow(QStringLiteral("试室号："), edtRoom);
  form->addRow(QStringLiteral("场次号："), edtSitting);
  chkNoFilter = new QCheckBox(QStringLiteral("不过滤"), this);
  form->addRow(QString(), chkNoFilter);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

void TfrmFilter::Load(const FilterChoice& choice) {
  edtCentre->setText(ToQ(choice.centre));
  edtRoom->setText(ToQ(choice.room));
  edtSitting->setText(ToQ(choice.sitting));
  chkNoFilter->setChecked(choice.no_filter);
}

FilterChoice TfrmFilter::Choice() const {
  return {FromQ(edtCentre->text()), FromQ(edtRoom->text()), FromQ(edtSitting->text()),
          chkNoFilter->isChecked()};
}

TfrmPartition::TfrmPartition(RosterPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("frmPartition");
  setWindowTitle(QStringLiteral("条件过滤"));
  auto* group = new QGroupBox(QStringLiteral("输出选项"), this);
  cmbSplit = new QComboBox(group);
  cmbSplit->addItems({QStringLiteral("不分割文件"), QStringLiteral("按考场分割"),
                      QStringLiteral("按考场、试室分割"), QStringLiteral("按考场、试室、场次分割")});
  chkSitting = new QCheckBox(QStringLiteral("指定场次号"), group);
  edtSitting = new QLineEdit(group);
  edtSitting->setEnabled(false);
  connect(chkSitting, &QCheckBox::toggled, edtSitting, &QLineEdit::setEnabled);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("是否分割文件："), group), 0, 0);
  grid->addWidget(cmbSplit, 0, 1);
  grid->addWidget(chkSitting, 1, 0);
  grid->addWidget(edtSitting, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(OkCancel(this));
}

void TfrmPartition::Load(const PartitionChoice& choice) {
  cmbSplit->setCurrentIndex(static_cast<int>(choice.mode));
  chkSitting->setChecked(choice.set_sitting);
  edtSitting->setEnabled(choice.set_sitting);
  edtSitting->setText(ToQ(choice.sitting_text));
}

PartitionChoice TfrmPartition::Choice() const {
  return {static_cast<SplitMode>(cmbSplit->currentIndex()), chkSitting->isChecked(),
          FromQ(edtSitting->text())};
}

void TfrmPartition::accept() {
  if (chkSitting->isChecked() && !ParseSittingNumber(FromQ(edtSitting->text()))) {
    prompts_.ShowMessage("提示信息", kSittingNotIntegerText);
    return;  // stays open
  }
  QDialog::accept();
}

TfrmDefInFmat::TfrmDefInFmat(RosterPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("frmDefInFmat");
  setWindowTitle(QStringLiteral("定义导入数据的格式"));
  lstInField = new QListWidget(this);
  lstSelField = new QListWidget(this);
  for (std::string_view item : kImportItems) lstInField->addItem(ToQ(item));
  lstInField->setCurrentRow(0);
  connect(lstInField, &QListWidget::itemDoubleClicked, this, [this] { ChooseClick(); });

  auto* choose = new QPushButton(QStringLiteral("选中"), this);
  auto* remove = new QPushButton(QStringLiteral("取消"), this);
  auto* up = new QPushButton(QStringLiteral("上移"), this);
  auto* down = new QPushButton(QStringLiteral("下移"), this);
  connect(choose, &QPushButton::clicked, this, [this] { ChooseClick(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(up, &QPushButton::clicked, this, [this] { MoveClick(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveClick(1); });

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("备选字段："), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("已选择的字段："), this), 0, 2);
  lists->addWidget(lstInField, 1, 0);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  for (QPushButton* b : {choose, remove, up, down}) middle->addWidget(b);
  middle->addStretch();
  lists->addLayout(middle, 1, 1);
  lists->addWidget(lstSelField, 1, 2);

  auto* format = new QGroupBox(QStringLiteral("数据格式"), this);
  rbDbf = new QRadioButton(QStringLiteral("DBF (dBase3 | Forxpro2.X)"), format);
  rbExcel = new QRadioButton(QStringLiteral("Excel"), format);
  rbXml = new QRadioButton(QStringLiteral("Xml"), format);
  auto* format_layout = new QVBoxLayout(format);
  for (QRadioButton* b : {rbDbf, rbExcel, rbXml}) format_layout->addWidget(b);

  auto* mode = new QGroupBox(this);
  rbReplace = new QRadioButton(QStringLiteral("刷新数据"), mode);
  rbAppend = new QRadioButton(QStringLiteral("追加数据"), mode);
  auto* mode_layout = new QVBoxLayout(mode);
  mode_layout->addWidget(rbReplace);
  mode_layout->addWidget(rbAppend);

  auto* notes = new QLabel(QStringLiteral("<a href=\"notes\">备注说明</a>"), this);
  connect(notes, &QLabel::linkActivated, this, [this] { NotesClick(); });

  auto* options = new QHBoxLayout;
  options->addWidget(format);
  options->addWidget(mode);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addLayout(options);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(notes);
  bottom->addStretch();
  bottom->addWidget(OkCancel(this));
  layout->addLayout(bottom);
  Load(ImportChoice{{std::begin(kImportItems), std::end(kImportItems)}, {}, {}});
}

void TfrmDefInFmat::Load(const ImportChoice& choice) {
  lstSelField->clear();
  for (const std::string& item : choice.chosen) lstSelField->addItem(ToQ(item));
  lstSelField->setCurrentRow(0);
  rbDbf->setChecked(choice.format == SourceFormat::kDbf);
  rbExcel->setChecked(choice.format == SourceFormat::kExcel);
  rbXml->setChecked(choice.format == SourceFormat::kXml);
  rbReplace->setChecked(choice.mode == ImportMode::kReplace);
  rbAppend->setChecked(choice.mode == ImportMode::kAppend);
}

ImportChoice TfrmDefInFmat::Choice() const {
  ImportChoice choice;
  for (int i = 0; i < lstSelField->count(); ++i) {
    choice.chosen.push_back(FromQ(lstSelField->item(i)->text()));
  }
  choice.format = rbExcel->isChecked() ? SourceFormat::kExcel
                  : rbXml->isChecked() ? SourceFormat::kXml
                                       : SourceFormat::kDbf;
  choice.mode = rbAppend->isChecked() ? ImportMode::kAppend : ImportMode::kReplace;
  return choice;
}

void TfrmDefInFmat::ChooseClick() {
  const QListWidgetItem* item = lstInField->currentItem();
  if (!item) return;
  lstSelField->addItem(item->text());
  lstSelField->setCurrentRow(0);
}

void TfrmDefInFmat::RemoveClick() {
  const int row = lstSelField->currentRow();
  if (row < 0) return;
  delete lstSelField->takeItem(row);
}

void TfrmDefInFmat::MoveClick(int step) {
  const int row = lstSelField->currentRow();
  const int target = row + step;
  if (row < 0 || target < 0 || target >= lstSelField->count()) return;
  QListWidgetItem* item = lstSelField->takeItem(row);
  lstSelField->insertItem(target, item);
  lstSelField->setCurrentRow(target);
}

void TfrmDefInFmat::NotesClick() { prompts_.ShowMessage("提示信息", kImportNotesText); }

}  // namespace lumora
