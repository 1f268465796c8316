#include "lumora/server/ui/export_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "lumora/server/core/package_check.h"
#include "lumora/server/core/server_paths.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

namespace fs = std::filesystem;

constexpr int kPackageColumnWidth = 800;

QCheckBox* Box(QWidget* parent, const char* name, const char* text, bool checked) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setChecked(checked);
  return box;
}

}  // namespace

TExportForm::TExportForm(const ServerPaths& paths, fs::path answer_summary,
                         std::vector<fs::path> drives, QWidget* parent)
    : QDialog(parent), paths_(paths), drives_(std::move(drives)) {
  setObjectName(QStringLiteral("ExportForm"));
  setWindowTitle(QStringLiteral("导出答案"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvexportlist"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("答案包")});
  list_->header()->resizeSection(0, kPackageColumnWidth);
  layout->addWidget(list_, 1);
  all_ = Box(this, "cbCheckall", "全部", true);
  layout->addWidget(all_);

  auto* form = new QGridLayout;
  drive_box_ = new QComboBox(this);
  drive_box_->setObjectName(QStringLiteral("DriveComboBox1"));
  for (const fs::path& drive : drives_) drive_box_->addItem(PathText(drive));
  form->addWidget(new QLabel(QStringLiteral("答案导出盘："), this), 0, 0);
  form->addWidget(drive_box_, 0, 1);
  // Any folder the proctor names stands for a drive as well.
  auto* other = new QPushButton(QStringLiteral("..."), this);
  other->setObjectName(QStringLiteral("btnOtherDrive"));
  form->addWidget(other, 0, 2);
  connect(other, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this);
    if (folder.isEmpty()) return;
    AddDrive(TextPath(folder));
  });
  copy1_ = Box(this, "CheckBox1", "导出正本", true);
  copy2_ = Box(this, "CheckBox2", "导出副本", false);
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  edit1_->setReadOnly(true);
  edit2_ = new QLineEdit(this);
  edit2_->setObjectName(QStringLiteral("Edit2"));
  edit2_->setReadOnly(true);
  form->addWidget(copy1_, 1, 0);
  form->addWidget(edit1_, 1, 1);
  form->addWidget(copy2_, 2, 0);
  form->addWidget(edit2_, 2, 1);
  check_packages_ = Box(this, "chkpackage", "检查大包是否损坏", true);
  check_files_ = Box(this, "chkfiles", "检查大包内的文件是否损坏", false);
  form->addWidget(check_packages_, 3, 0, 1, 2);
  form->addWidget(check_files_, 4, 0, 1, 2);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // On show: the saved choices, then the packages, all ticked while "全部" is.
  const ExportChoices choices = ReadExportChoices(paths_.parameters_ini);
  drive_box_->setCurrentIndex(choices.disk >= 0 && choices.disk < drive_box_->count() ? choices.disk
                                                                                      : -1);
  if (drive_box_->currentIndex() >= 0) {
    copy1_->setChecked(choices.copy1);
    copy2_->setChecked(choices.copy2);
    check_packages_->setChecked(choices.check1);
    check_files_->setChecked(choices.check2);
  }
  RefreshEdits();
  for (const fs::path& package : ExportablePackages(answer_summary)) {
    auto* item = new QTreeWidgetItem(list_, {PathText(package)});
    item->setCheckState(0, all_->isChecked() ? Qt::Checked : Qt::Unchecked);
  }

  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      list_->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  });
  connect(drive_box_, &QComboBox::currentIndexChanged, this, [this] {
    RefreshEdits();
    if (!Drive().empty()) EnsureCheckLog(Drive() / kCheckLogName);
  });
  connect(copy1_, &QCheckBox::toggled, this, &TExportForm::RefreshEdits);
  connect(copy2_, &QCheckBox::toggled, this, &TExportForm::RefreshEdits);
  connect(ok, &QPushButton::clicked, this, &TExportForm::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(860, 560);
}

void TExportForm::AddDrive(const fs::path& folder) {
  drives_.push_back(folder);
  drive_box_->addItem(PathText(folder));
  drive_box_->setCurrentIndex(drive_box_->count() - 1);
}

fs::path TExportForm::Drive() const {
  const int index = drive_box_->currentIndex();
  return index >= 0 && index < static_cast<int>(drives_.size())
             ? drives_[static_cast<std::size_t>(index)]
             : fs::path();
}

void TExportForm::RefreshEdits() {
  const fs::path drive = Drive();
  if (drive.empty()) {
    edit1_->clear();
    edit2_->clear();
    return;
  }
  edit1_->setText(copy1_->isChecked() ? PathText(drive / "Test") + QLatin1Char('/') : QString());
  edit2_->setText(copy2_->isChecked() ? PathText(drive / "Back") + QLatin1Char('/') : QString());
}

void TExportForm::OkClick() {
  ExportChoices choices;
  choices.disk = drive_box_->currentIndex();
  choices.copy1 = copy1_->isChecked();
  choices.copy2 = copy2_->isChecked();
  choices.check1 = check_packages_->isChecked();
  choices.check2 = check_files_->isChecked();
  try {
    SaveExportChoices(paths_.parameters_ini, choices);
  } catch (const std::exception&) {
    // The choices are only a convenience for the next export; the export goes on.
  }
  if (!Drive().empty()) EnsureCheckLog(Drive() / kCheckLogName);
  accept();
}

ExportRequest TExportForm::Request() const {
  ExportRequest request;
  request.drive = Drive();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) request.packages.push_back(TextPath(item->text(0)));
  }
  request.copy1 = copy1_->isChecked();
  request.copy2 = copy2_->isChecked();
  request.check_packages = check_packages_->isChecked();
  request.check_inner = check_files_->isChecked();
  return request;
}

ExportProgressWindow::ExportProgressWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExportProgress"));
  setWindowTitle(QStringLiteral("导出答案"));
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("mmoLog"));
  log_->setReadOnly(true);
  layout->addWidget(bar_);
  layout->addWidget(log_);
  resize(640, 380);
}

ExportProgress ExportProgressWindow::Callbacks() {
  ExportProgress progress;
  progress.log = [this](std::string_view line) {
    log_->appendPlainText(Qs(line));
    QApplication::processEvents();
  };
  progress.bar = [this](int position, int maximum) {
    bar_->setRange(0, maximum);
    bar_->setValue(position);
    QApplication::processEvents();
  };
  return progress;
}

Tfrmchecklog::Tfrmchecklog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmchecklog"));
  setWindowTitle(QStringLiteral("检查结果"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QPlainTextEdit(this);
  list_->setObjectName(QStringLiteral("list"));
  list_->setReadOnly(true);
  layout->addWidget(list_);
  auto* close_button = new QPushButton(QStringLiteral("关闭"), this);
  connect(close_button, &QPushButton::clicked, this, &QWidget::hide);
  layout->addWidget(close_button, 0, Qt::AlignRight);
  resize(640, 360);
}

void Tfrmchecklog::SetLines(const std::vector<std::string>& lines) {
  list_->clear();
  for (const std::string& line : lines) list_->appendPlainText(Qs(line));
}

}  // namespace lumora::server::ui
