#pragma once
// The proctor's questions and messages as modal Qt boxes.

#include <QPointer>
#include <QWidget>

#include "lumora/server/core/prompts.h"

namespace lumora::server::ui {

// Button texts of every box of the console.
inline constexpr std::string_view kButtonOk = "确定";
inline constexpr std::string_view kButtonCancel = "取消";
inline constexpr std::string_view kButtonYes = "是";
inline constexpr std::string_view kButtonNo = "否";

class QtPrompts : public Prompts {
 public:
  // Every box belongs to the window that asks: the modal window in front, else the active
  // window, else `parent` (may be null). Only the window thread may call in.
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Message(std::string_view caption, std::string_view text) override;
  bool Ask(std::string_view caption, std::string_view question, bool no_preselected) override;
  std::optional<int> AskNumber(std::string_view caption, std::string_view prompt, int min, int max,
                               int initial) override;
  std::optional<std::string> AskText(std::string_view caption, std::string_view prompt,
                                     std::string_view initial) override;
  std::optional<std::size_t> ChooseFromList(std::string_view caption, std::string_view label,
                                            const std::vector<std::string>& items,
                                            std::size_t preselected) override;

 private:
  QWidget* Owner() const;

  QPointer<QWidget> parent_;
};

}  // namespace lumora::server::ui
