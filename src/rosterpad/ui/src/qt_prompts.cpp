#include "lumora/rosterpad/ui/qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "lumora/rosterpad/ui/dialogs.h"
#include "qt_text.h"

namespace lumora {

QString QtFileFilter(std::string_view filter) {
  const QStringList parts = ToQ(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

QtRosterPrompts::QtRosterPrompts() = default;

QtRosterPrompts::~QtRosterPrompts() {
  // Dialogs without a parent window are ours to delete.
  for (QDialog* dialog : {static_cast<QDialog*>(filter_.data()),
                          static_cast<QDialog*>(partition_.data()),
                          static_cast<QDialog*>(import_.data())}) {
    if (dialog && !dialog->parent()) delete dialog;
  }
}

void QtRosterPrompts::SetParent(QWidget* parent) { parent_ = parent; }

std::optional<std::filesystem::path> QtRosterPrompts::AskOpenFile(std::string_view filter) {
  const QString file = QFileDialog::getOpenFileName(parent_, QString(), QString(),
                                                    QtFileFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return PathFromQ(file);
}

std::optional<std::filesystem::path> QtRosterPrompts::AskSaveFile(std::string_view filter,
                                                                  std::string_view default_ext) {
  QFileDialog dialog(parent_, QString(), QString(), QtFileFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  QString suffix = ToQ(default_ext);
  if (suffix.startsWith('.')) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromQ(dialog.selectedFiles().front());
}

std::optional<std::filesystem::path> QtRosterPrompts::AskFolder(std::string_view title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, ToQ(title));
  if (folder.isEmpty()) return std::nullopt;
  return PathFromQ(folder);
}

void QtRosterPrompts::ShowMessage(std::string_view caption, std::string_view text) {
  const QMessageBox::Icon icon = caption == "提示信息"   ? QMessageBox::Information
                                 : caption == "警告信息" ? QMessageBox::Warning
                                                         : QMessageBox::Critical;
  QMessageBox box(icon, ToQ(caption), ToQ(text), QMessageBox::Ok, parent_);
  box.exec();
}

bool QtRosterPrompts::Confirm(std::string_view caption, std::string_view text) {
  QMessageBox box(QMessageBox::Warning, ToQ(caption), ToQ(text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

TfrmFilter* QtRosterPrompts::FilterDialog() {
  if (!filter_) filter_ = new TfrmFilter(parent_);
  return filter_;
}

TfrmPartition* QtRosterPrompts::PartitionDialog() {
  if (!partition_) partition_ = new TfrmPartition(*this, parent_);
  return partition_;
}

TfrmDefInFmat* QtRosterPrompts::ImportDialog() {
  if (!import_) import_ = new TfrmDefInFmat(*this, parent_);
  return import_;
}

bool QtRosterPrompts::AskFilter(FilterChoice& choice) {
  TfrmFilter* dialog = FilterDialog();
  dialog->Load(choice);
  if (dialog->exec() != QDialog::Accepted) return false;
  choice = dialog->Choice();
  return true;
}

bool QtRosterPrompts::AskPartition(PartitionChoice& choice) {
  TfrmPartition* dialog = PartitionDialog();
  dialog->Load(choice);
  if (dialog->exec() != QDialog::Accepted) return false;
  choice = dialog->Choice();
  return true;
}

bool QtRosterPrompts::AskImport(ImportChoice& choice) {
  TfrmDefInFmat* dialog = ImportDialog();
  dialog->Load(choice);
  if (dialog->exec() != QDialog::Accepted) return false;
  choice = dialog->Choice();
  return true;
}

}  // namespace lumora
