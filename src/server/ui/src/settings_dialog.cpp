#include "lumora/server/ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "folder_chooser.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

constexpr int kMicMinimum = 5;
constexpr int kMicMaximum = 95;

QLineEdit* ReadOnlyField(const QString& name, const QString& text, QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(name);
  field->setReadOnly(true);
  field->setMinimumWidth(300);
  return field;
}

QCheckBox* Option(const QString& name, const char* caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

}  // namespace

SettingsDialog::SettingsDialog(const SettingsDialogFields& fields, const QString& abnormal_folder,
                               Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName(QStringLiteral("frmSetting"));
  setWindowTitle(QStringLiteral("系统设置"));
  auto* layout = new QVBoxLayout(this);

  auto* settings = new QGroupBox(QStringLiteral("设置项"), this);
  auto* grid = new QGridLayout(settings);
  int row = 0;
  auto add_folder = [&](const char* label, QLineEdit* field, QPushButton* chooser) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), settings), row, 0);
    grid->addWidget(field, row, 1);
    if (chooser) grid->addWidget(chooser, row, 2);
    ++row;
  };
  pack_to_ = ReadOnlyField(QStringLiteral("edtPackTo"), PathText(fields.pack_to), settings);
  auto* pack_to_button = new QPushButton(QStringLiteral("..."), settings);
  pack_to_button->setObjectName(QStringLiteral("btnPackTo"));
  add_folder("答案汇总目录：", pack_to_, pack_to_button);
  photo_ = ReadOnlyField(QStringLiteral("edtPhoto"), PathText(fields.photo), settings);
  auto* photo_button = new QPushButton(QStringLiteral("..."), settings);
  photo_button->setObjectName(QStringLiteral("btnPhoto"));
  add_folder("学生相片目录：", photo_, photo_button);
  abnormal_ = ReadOnlyField(QStringLiteral("edtAbnormal"), abnormal_folder, settings);
  abnormal_->setEnabled(false);
  add_folder("异常考生目录：", abnormal_, nullptr);

  grid->addWidget(new QLabel(QStringLiteral("客户端工作盘："), settings), row, 0);
  work_disk_ = new QComboBox(settings);
  work_disk_->setObjectName(QStringLiteral("cbWorkDisk"));
  work_disk_->addItem(QStringLiteral("系统盘"));
  for (char drive = 'C'; drive <= 'Z'; ++drive) work_disk_->addItem(QString("%1:").arg(drive));
  work_disk_->setCurrentIndex(fields.work_disk_index >= 0 &&
                                      fields.work_disk_index < work_disk_->count()
                                  ? fields.work_disk_index
                                  : 0);
  auto* disk_row = new QHBoxLayout;
  disk_row->addWidget(work_disk_);
  disk_row->addWidget(new QLabel(QStringLiteral("建议不要使用系统盘"), settings));
  disk_row->addStretch();
  grid->addLayout(disk_row, row++, 1);

  grid->addWidget(new QLabel(QStringLiteral("客户端录音音量设置："), settings), row, 0);
  mic_position_ = new QSpinBox(settings);
  mic_position_->setObjectName(QStringLiteral("seMicPosition"));
  mic_position_->setRange(kMicMinimum, kMicMaximum);
  mic_position_->setValue(fields.mic_position);
  auto* mic_row = new QHBoxLayout;
  mic_row->addWidget(mic_position_);
  mic_row->addWidget(new QLabel(QStringLiteral("范围：5 ~ 95"), settings));
  mic_row->addStretch();
  grid->addLayout(mic_row, row++, 1);
  layout->addWidget(settings);

  auto* options = new QGroupBox(QStringLiteral("选择项"), this);
  auto* option_layout = new QVBoxLayout(options);
  udp_active_ = Option(QStringLiteral("chkUDPActive"), "启用广播服务", fields.udp_active, options);
  udp_send_tq_ =
      Option(QStringLiteral("chkUDPSendTQ"), "启用广播发题", fields.udp_send_tq, options);
  rewrite_ =
      Option(QStringLiteral("chkRewrite"), "客户端试题下载强制覆盖", fields.rewrite, options);
  replay_ = Option(QStringLiteral("chkReplay"), "回放试题答案", fields.replay, options);
  system_test_ = Option(QStringLiteral("chkSystemTest"), "系统测试", fields.system_test, options);
  for (QCheckBox* box : {udp_active_, udp_send_tq_, rewrite_, replay_, system_test_}) {
    option_layout->addWidget(box);
  }
  layout->addWidget(options);

  // Hidden fields: they carry the values through the dialog unchanged.
  password_ = new QLineEdit(Qs(fields.admin_password), this);
  password_->setObjectName(QStringLiteral("edtPassword"));
  password_->setEchoMode(QLineEdit::Password);
  password_->hide();
  export_drive_ = new QComboBox(this);
  export_drive_->setObjectName(QStringLiteral("cbExportDrive"));
  export_drive_->addItems(DriveRoots());
  export_drive_->setCurrentIndex(export_drive_->findText(Qs(fields.answer_export_drive)));
  export_drive_->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Qs(kButtonOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs(kButtonCancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  auto refuse = [this](std::string_view text) { prompts_.Message(kCaptionInfo, text); };
  connect(pack_to_button, &QPushButton::clicked, this, [this, refuse] {
    if (auto chosen = ChooseFolder(this, pack_to_->text(), {QStringLiteral("*.zip")}, refuse)) {
      pack_to_->setText(Qs(*chosen));
    }
  });
  connect(photo_button, &QPushButton::clicked, this, [this, refuse] {
    const QStringList filters{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                              QStringLiteral("*.bmp")};
    if (auto chosen = ChooseFolder(this, photo_->text(), filters, refuse)) {
      photo_->setText(Qs(*chosen));
    }
  });
}

void SettingsDialog::TakeChosen(QLineEdit* field, const QString& chosen) {
  auto accepted = AcceptFolderChoice(
      chosen, [this](std::string_view text) { prompts_.Message(kCaptionInfo, text); });
  if (accepted) field->setText(Qs(*accepted));
}

void SettingsDialog::TakeChosenPackTo(const QString& chosen) { TakeChosen(pack_to_, chosen); }
void SettingsDialog::TakeChosenPhoto(const QString& chosen) { TakeChosen(photo_, chosen); }

SettingsDialogFields SettingsDialog::Fields() const {
  SettingsDialogFields fields;
  fields.pack_to = TextPath(pack_to_->text());
  fields.photo = TextPath(photo_->text());
  fields.work_disk_index = work_disk_->currentIndex();
  fields.mic_position = mic_position_->value();
  fields.udp_active = udp_active_->isChecked();
  fields.udp_send_tq = udp_send_tq_->isChecked();
  fields.rewrite = rewrite_->isChecked();
  fields.replay = replay_->isChecked();
  fields.system_test = system_test_->isChecked();
  fields.admin_password = Us(password_->text().trimmed());
  fields.answer_export_drive = Us(export_drive_->currentText());
  return fields;
}

}  // namespace lumora::server::ui
