#include "lumora/server/ui/qt_sitting_view.h"

#include <QApplication>
#include <QCursor>

#include "lumora/server/ui/list_dialog.h"
#include "lumora/server/ui/record_fail_form.h"
#include "progress_window.h"
#include "qt_text.h"

namespace lumora::server::ui {

QtSittingView::QtSittingView(QWidget* parent, TfrmRecordFail* record_fail)
    : parent_(parent), record_fail_(record_fail) {}

QtSittingView::~QtSittingView() {
  while (cursor_depth_ > 0) WaitCursor(false);
}

bool QtSittingView::ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                                std::string_view top_label, std::string_view bottom_label) {
  return RunListDialog(parent_, std::string(top_label), std::string(header), lines,
                       std::string(bottom_label));
}

void QtSittingView::OpenProgress(std::string_view line, int bar_max) {
  progress_ = std::make_unique<ProgressWindow>(Qs(line), bar_max, parent_);
}

void QtSittingView::ProgressCaption(std::string_view caption) {
  if (progress_) progress_->SetLine(Qs(caption));
}

void QtSittingView::ProgressRange(int bar_max) {
  if (progress_) progress_->SetRange(bar_max);
}

void QtSittingView::ProgressPosition(int position) {
  if (progress_) progress_->SetValue(position);
}

void QtSittingView::CloseProgress() { progress_.reset(); }

void QtSittingView::WaitCursor(bool on) {
  if (on) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++cursor_depth_;
  } else if (cursor_depth_ > 0) {
    QApplication::restoreOverrideCursor();
    --cursor_depth_;
  }
}

bool QtSittingView::ShowRecordFail(const RecordFailLog& log) {
  if (!record_fail_) return false;
  // The window is modal and always on top: the end of the sitting waits for it.
  record_fail_->ShowLog(log);
  record_fail_->setModal(true);
  return record_fail_->exec() == QDialog::Accepted;
}

}  // namespace lumora::server::ui
