#pragma once
// The HTML answer page of the exam display (Qt WebEngine): pages come from the temp folder
// only, the context menu is suppressed, and a submission reads the radio answers from the
// live document. Built only when Qt WebEngine is present (LUMORA_BOOTH_WEB).

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumora/booth/answer_list.h"

class QWebEngineProfile;
class QWebEngineView;

namespace lumora::booth::ui {

struct PageSubmission {
  std::string page_name;   // the last path element of the page's address
  std::string inner_html;  // document.body.innerHTML
  std::vector<RadioAnswer> radios;
};

class AnswerPage : public QWidget {
  Q_OBJECT

 public:
  // `folder`: the only folder pages and their files may be loaded from.
  AnswerPage(std::filesystem::path folder, QWidget* parent = nullptr);
  ~AnswerPage() override;

  void Open(const std::filesystem::path& file);
  void Clear();  // "about:blank"
  // Reads the live document; `done` runs later on this thread (not when nothing is shown).
  void Submit(std::function<void(const PageSubmission&)> done);
  QWebEngineView* View() { return view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
};

}  // namespace lumora::booth::ui
