#pragma once
// Prompts answered from a script: queued answers first, then the defaults. Every box shown is
// recorded (and echoed when an echo is set), so tests and the headless console see exactly
// what the windows would show.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumora/server/core/prompts.h"

namespace lumora::server {

class ScriptedPrompts : public Prompts {
 public:
  struct Shown {
    enum class Kind { kMessage, kQuestion, kNumber, kText, kChoice };
    Kind kind = Kind::kMessage;
    std::string caption;
    std::string text;                // message, question, prompt or label
    std::vector<std::string> items;  // kChoice: the drop-down
    std::string answer;              // what was answered ("yes", "no", the value, "cancel")
  };

  // Queued answers, used in order by the matching kind of box.
  void QueueAnswer(bool yes);
  void QueueNumber(std::optional<int> number);
  void QueueText(std::optional<std::string> text);
  // A choice by the item's text; an item that is not offered answers Cancel.
  void QueueChoice(std::optional<std::string> item_text);

  // Defaults when nothing is queued: questions answer `default_yes_` (No unless set), number
  // and text inputs answer the initial value, choices the preselected item.
  void SetDefaultAnswer(bool yes) { default_yes_ = yes; }
  void SetDefaultNumber(std::optional<int> number) { default_number_ = number; }
  void SetDefaultChoice(std::optional<std::string> item_text) { default_choice_ = item_text; }

  void SetEcho(std::function<void(const Shown&)> echo) { echo_ = std::move(echo); }
  std::vector<Shown> History() const;
  // The messages (kind kMessage) shown so far, as "caption: text".
  std::vector<std::string> Messages() const;
  void ClearHistory();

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
  void Record(Shown shown);

  mutable std::mutex mutex_;  // guards everything below: boxes may come from any thread
  std::deque<bool> answers_;
  std::deque<std::optional<int>> numbers_;
  std::deque<std::optional<std::string>> texts_;
  std::deque<std::optional<std::string>> choices_;
  bool default_yes_ = false;
  std::optional<int> default_number_;
  std::optional<std::optional<std::string>> default_choice_;
  std::function<void(const Shown&)> echo_;
  std::vector<Shown> history_;
};

}  // namespace lumora::server
