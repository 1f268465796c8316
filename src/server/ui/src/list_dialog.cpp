#include "lumora/server/ui/list_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "lumora/server/core/prompts.h"
#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {

ListDialog::ListDialog(const std::string& top_label, const std::string& header,
                       const std::vector<std::string>& lines, const std::string& question,
                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmList"));
  setWindowTitle(Qs(kCaptionInfo));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QLabel(Qs(top_label), this);
  top->setObjectName(QStringLiteral("lblTop"));
  layout->addWidget(top);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lbList"));
  // The lines are laid out in columns by blanks, so they need a fixed-pitch font.
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->addItem(Qs(header));
  for (const std::string& line : lines) list_->addItem(Qs(line));
  layout->addWidget(list_);
  auto* bottom = new QLabel(Qs(question), this);
  bottom->setObjectName(QStringLiteral("lblQuestion"));
  layout->addWidget(bottom);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Qs(kButtonOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs(kButtonCancel));
  buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(460, 360);
}

QStringList ListDialog::Lines() const {
  QStringList lines;
  for (int i = 0; i < list_->count(); ++i) lines << list_->item(i)->text();
  return lines;
}

bool RunListDialog(QWidget* parent, const std::string& top_label, const std::string& header,
                   const std::vector<std::string>& lines, const std::string& question) {
  ListDialog dialog(top_label, header, lines, question, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace lumora::server::ui
