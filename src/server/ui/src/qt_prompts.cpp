#include "lumora/server/ui/qt_prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "qt_text.h"

namespace lumora::server::ui {
namespace {

QMessageBox::Icon IconFor(std::string_view caption) {
  if (caption == kCaptionWarning) return QMessageBox::Warning;
  if (caption == kCaptionError || caption == kCaptionErrorHint || caption == "操作错误") {
    return QMessageBox::Critical;
  }
  return QMessageBox::Information;
}

void NameButtons(QDialogButtonBox* buttons) {
  if (auto* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(Qs(kButtonOk));
  if (auto* cancel = buttons->button(QDialogButtonBox::Cancel)) cancel->setText(Qs(kButtonCancel));
}

}  // namespace

QWidget* QtPrompts::Owner() const {
  // The window that asks is in front: the modal window whose handler runs (the always-on-top
  // record-fail window must not get its boxes underneath it), else the active window.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return parent_;
}

void QtPrompts::Message(std::string_view caption, std::string_view text) {
  QMessageBox box(IconFor(caption), Qs(caption), BoxText(text), QMessageBox::Ok, Owner());
  box.button(QMessageBox::Ok)->setText(Qs(kButtonOk));
  box.exec();
}

bool QtPrompts::Ask(std::string_view caption, std::string_view question, bool no_preselected) {
  QMessageBox box(caption == kCaptionWarning ? QMessageBox::Warning : QMessageBox::Question,
                  Qs(caption), BoxText(question), QMessageBox::Yes | QMessageBox::No, Owner());
  box.button(QMessageBox::Yes)->setText(Qs(kButtonYes));
  box.button(QMessageBox::No)->setText(Qs(kButtonNo));
  box.setDefaultButton(no_preselected ? QMessageBox::No : QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<int> QtPrompts::AskNumber(std::string_view caption, std::string_view prompt, int min,
                                        int max, int initial) {
  QInputDialog dialog(Owner());
  dialog.setWindowTitle(Qs(caption));
  dialog.setLabelText(Qs(prompt));
  dialog.setInputMode(QInputDialog::IntInput);
  dialog.setIntRange(min, max);
  dialog.setIntValue(initial);
  dialog.setOkButtonText(Qs(kButtonOk));
  dialog.setCancelButtonText(Qs(kButtonCancel));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.intValue();
}

std::optional<std::string> QtPrompts::AskText(std::string_view caption, std::string_view prompt,
                                              std::string_view initial) {
  QInputDialog dialog(Owner());
  dialog.setWindowTitle(Qs(caption));
  dialog.setLabelText(Qs(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(Qs(initial));
  dialog.setOkButtonText(Qs(kButtonOk));
  dialog.setCancelButtonText(Qs(kButtonCancel));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return Us(dialog.textValue());
}

std::optional<std::size_t> QtPrompts::ChooseFromList(std::string_view caption,
                                                     std::string_view label,
                                                     const std::vector<std::string>& items,
                                                     std::size_t preselected) {
  QDialog dialog(Owner());
  dialog.setWindowTitle(Qs(caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(Qs(label), &dialog));
  auto* combo = new QComboBox(&dialog);
  combo->setObjectName(QStringLiteral("cbChoice"));
  for (const std::string& item : items) combo->addItem(Qs(item));
  if (preselected < items.size()) combo->setCurrentIndex(static_cast<int>(preselected));
  layout->addWidget(combo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  NameButtons(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || combo->currentIndex() < 0) return std::nullopt;
  return static_cast<std::size_t>(combo->currentIndex());
}

}  // namespace lumora::server::ui
