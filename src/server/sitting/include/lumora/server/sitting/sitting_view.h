#pragma once
// The windows the sitting commands open besides plain message boxes: the list dialog of
// candidates that are not ready, the packing progress window, the wait cursor and the
// record-fail window. The Qt layer shows real windows; PromptsSittingView turns them into
// questions and lines for the headless console and the tests.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/sitting/record_fail_log.h"

namespace lumora::server {

class Prompts;

class SittingView {
 public:
  virtual ~SittingView() = default;

  // The list dialog: `header` and one line per candidate between the two labels, buttons
  // "确定" and "取消". True only for OK.
  virtual bool ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                           std::string_view top_label, std::string_view bottom_label) = 0;

  // The progress window: opened with its first line, then captions and bar positions.
  virtual void OpenProgress(std::string_view line, int bar_max) = 0;
  virtual void ProgressCaption(std::string_view caption) = 0;
  virtual void ProgressRange(int bar_max) = 0;
  virtual void ProgressPosition(int position) = 0;
  virtual void CloseProgress() = 0;
  virtual void WaitCursor(bool on) = 0;

  // The record-fail window filled from the loaded log; true when the proctor closed it with
  // OK (after confirming), false when it stays open.
  virtual bool ShowRecordFail(const RecordFailLog& log) = 0;
};

// The headless form: the list dialog becomes a Yes/No question (caption "提示信息") whose
// text is the two labels around the lines; progress captions are written to `out` (when
// given); the record-fail window prints its lines and asks the close question.
class PromptsSittingView : public SittingView {
 public:
  PromptsSittingView(Prompts& prompts, std::ostream* out) : prompts_(prompts), out_(out) {}

  bool ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                   std::string_view top_label, std::string_view bottom_label) override;
  void OpenProgress(std::string_view line, int bar_max) override;
  void ProgressCaption(std::string_view caption) override;
  void ProgressRange(int) override {}
  void ProgressPosition(int) override {}
  void CloseProgress() override {}
  void WaitCursor(bool) override {}
  bool ShowRecordFail(const RecordFailLog& log) override;

 private:
  Prompts& prompts_;
  std::ostream* out_;
};

}  // namespace lumora::server
