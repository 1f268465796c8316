#include "progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lumora::server::ui {

ProgressWindow::ProgressWindow(const QString& line, int maximum, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(line);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  line_ = new QLabel(line, this);
  line_->setObjectName(QStringLiteral("lblLine"));
  bar_ = new QProgressBar(this);
  bar_->setRange(0, std::max(1, maximum));
  bar_->setValue(0);
  layout->addWidget(line_);
  layout->addWidget(bar_);
  resize(360, 90);
  show();
  QApplication::processEvents();
}

void ProgressWindow::SetLine(const QString& line) {
  line_->setText(line);
  QApplication::processEvents();
}

void ProgressWindow::SetCaption(const QString& caption) { setWindowTitle(caption); }

void ProgressWindow::SetRange(int maximum) { bar_->setRange(0, std::max(1, maximum)); }

void ProgressWindow::SetValue(int value) {
  bar_->setValue(value);
  QApplication::processEvents();
}

QString ProgressWindow::Line() const { return line_->text(); }

}  // namespace lumora::server::ui
