#pragma once
// The settings dialog "系统设置".

#include <QDialog>
#include <QString>

#include "lumora/server/core/server_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `abnormal_folder` is shown, disabled. The choosers' refusals go to `prompts`.
  SettingsDialog(const SettingsDialogFields& fields, const QString& abnormal_folder,
                 Prompts& prompts, QWidget* parent = nullptr);

  // The fields as the dialog shows them (the password trimmed).
  SettingsDialogFields Fields() const;

  // What the "..." choosers do with a chosen folder: a drive root is refused with its message
  // and the field keeps its value; an empty choice changes nothing.
  void TakeChosenPackTo(const QString& chosen);
  void TakeChosenPhoto(const QString& chosen);

 private:
  void TakeChosen(QLineEdit* field, const QString& chosen);

  Prompts& prompts_;
  QLineEdit* pack_to_;
  QLineEdit* photo_;
  QLineEdit* abnormal_;
  QComboBox* work_disk_;
  QSpinBox* mic_position_;
  QCheckBox* udp_active_;
  QCheckBox* udp_send_tq_;
  QCheckBox* rewrite_;
  QCheckBox* replay_;
  QCheckBox* system_test_;
  QLineEdit* password_;      // hidden
  QComboBox* export_drive_;  // hidden
};

}  // namespace lumora::server::ui
