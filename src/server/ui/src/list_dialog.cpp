#include "lumora/server/ui/list_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "lumora/server/core/prompts.h"
#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

// True when blanks line up columns of mixed text in `font`: Latin characters share one width
// and a Chinese character takes exactly two of them, as in the GBK code page's console fonts.
bool PadsLikeGbk(const QFont& font) {
  const QFontMetrics metrics(font);
  const int half = metrics.horizontalAdvance(QLatin1Char('0'));
  return half > 0 && metrics.horizontalAdvance(QLatin1Char('W')) == half &&
         metrics.horizontalAdvance(QLatin1Char(' ')) == half &&
         metrics.horizontalAdvance(QStringLiteral("考")) == 2 * half;
}

// A fixed-pitch font with Chinese characters two cells wide ("Noto Sans Mono CJK SC" on
// Debian); the system's fixed font when none is installed.
QFont ListFont(const QFont& base) {
  // An even pixel size: half of it, the Latin width, is then whole pixels.
  const int pixels = 2 * ((QFontInfo(base).pixelSize() + 1) / 2);
  QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  // Mono families first: the others are proportional almost always.
  std::stable_partition(families.begin(), families.end(),
                        [](const QString& f) { return f.contains(QStringLiteral("Mono")); });
  for (const QString& family : families) {
    QFont font(family);
    font.setPixelSize(pixels);
    if (PadsLikeGbk(font)) return font;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

}  // namespace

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
  // The lines are laid out in columns by blanks, so they need a fixed-pitch font in which a
  // Chinese character is two blanks wide.
  list_->setFont(ListFont(font()));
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
