#pragma once
// The sitting commands' windows in Qt: the list dialog, the progress window, the wait cursor
// and the record-fail window TfrmRecordFail.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "lumora/server/sitting/sitting_view.h"

namespace lumora::server::ui {

class ProgressWindow;
class TfrmRecordFail;

class QtSittingView : public SittingView {
 public:
  // `record_fail` is the window created hidden at start-up; it stays owned by its parent.
  QtSittingView(QWidget* parent, TfrmRecordFail* record_fail);
  ~QtSittingView() override;
  void SetParent(QWidget* parent) { parent_ = parent; }

  bool ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                   std::string_view top_label, std::string_view bottom_label) override;
  void OpenProgress(std::string_view line, int bar_max) override;
  void ProgressCaption(std::string_view caption) override;
  void ProgressRange(int bar_max) override;
  void ProgressPosition(int position) override;
  void CloseProgress() override;
  void WaitCursor(bool on) override;
  bool ShowRecordFail(const RecordFailLog& log) override;

 private:
  QPointer<QWidget> parent_;
  QPointer<TfrmRecordFail> record_fail_;
  std::unique_ptr<ProgressWindow> progress_;
  int cursor_depth_ = 0;
};

}  // namespace lumora::server::ui
