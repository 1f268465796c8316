#include "lumora/server/sitting/sitting_view.h"

#include <ostream>

#include "lumora/server/core/prompts.h"

namespace lumora::server {

bool PromptsSittingView::ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                                     std::string_view top_label, std::string_view bottom_label) {
  std::string text(top_label);
  text += "\r\n";
  text += header;
  for (const std::string& line : lines) text += "\r\n" + line;
  text += "\r\n";
  text += bottom_label;
  return prompts_.Ask(kCaptionInfo, text, false);
}

void PromptsSittingView::OpenProgress(std::string_view line, int) {
  if (out_) *out_ << "progress: " << line << '\n';
}

void PromptsSittingView::ProgressCaption(std::string_view caption) {
  if (out_) *out_ << "progress: " << caption << '\n';
}

bool PromptsSittingView::ShowRecordFail(const RecordFailLog& log) {
  if (out_) {
    *out_ << "以下是录音有异常的考生的确认结果\n";
    for (const std::string& line : log.lines) *out_ << line << '\n';
    *out_ << "record-fail log: " << log.file.string() << '\n';
  }
  return prompts_.Ask(kCaptionWarning, "异常考生已导出完毕？确认要关闭吗？", true);
}

}  // namespace lumora::server
