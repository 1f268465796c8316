#include "lumora/server/core/scripted_prompts.h"

#include <algorithm>

namespace lumora::server {

void ScriptedPrompts::QueueAnswer(bool yes) {
  std::lock_guard lock(mutex_);
  answers_.push_back(yes);
}

void ScriptedPrompts::QueueNumber(std::optional<int> number) {
  std::lock_guard lock(mutex_);
  numbers_.push_back(number);
}

void ScriptedPrompts::QueueText(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(std::move(text));
}

void ScriptedPrompts::QueueChoice(std::optional<std::string> item_text) {
  std::lock_guard lock(mutex_);
  choices_.push_back(std::move(item_text));
}

std::vector<ScriptedPrompts::Shown> ScriptedPrompts::History() const {
  std::lock_guard lock(mutex_);
  return history_;
}

std::vector<std::string> ScriptedPrompts::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages;
  for (const Shown& shown : history_) {
    if (shown.kind == Shown::Kind::kMessage) messages.push_back(shown.caption + ": " + shown.text);
  }
  return messages;
}

void ScriptedPrompts::ClearHistory() {
  std::lock_guard lock(mutex_);
  history_.clear();
}

void ScriptedPrompts::Record(Shown shown) {
  std::function<void(const Shown&)> echo;
  {
    std::lock_guard lock(mutex_);
    history_.push_back(shown);
    echo = echo_;
  }
  if (echo) echo(shown);
}

void ScriptedPrompts::Message(std::string_view caption, std::string_view text) {
  Record({Shown::Kind::kMessage, std::string(caption), std::string(text), {}, {}});
}

bool ScriptedPrompts::Ask(std::string_view caption, std::string_view question, bool) {
  bool yes;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      yes = answers_.front();
      answers_.pop_front();
    } else {
      yes = default_yes_;
    }
  }
  Record({Shown::Kind::kQuestion,
          std::string(caption),
          std::string(question),
          {},
          yes ? "yes" : "no"});
  return yes;
}

std::optional<int> ScriptedPrompts::AskNumber(std::string_view caption, std::string_view prompt,
                                              int min, int max, int initial) {
  std::optional<int> number;
  {
    std::lock_guard lock(mutex_);
    if (!numbers_.empty()) {
      number = numbers_.front();
      numbers_.pop_front();
    } else {
      number = default_number_ ? default_number_ : std::optional<int>(initial);
    }
  }
  // The number box keeps its entry within its range.
  if (number) number = std::clamp(*number, min, max);
  Record({Shown::Kind::kNumber,
          std::string(caption),
          std::string(prompt),
          {},
          number ? std::to_string(*number) : "cancel"});
  return number;
}

std::optional<std::string> ScriptedPrompts::AskText(std::string_view caption,
                                                    std::string_view prompt,
                                                    std::string_view initial) {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (!texts_.empty()) {
      text = texts_.front();
      texts_.pop_front();
    } else {
      text = std::string(initial);
    }
  }
  Record(
      {Shown::Kind::kText, std::string(caption), std::string(prompt), {}, text ? *text : "cancel"});
  return text;
}

std::optional<std::size_t> ScriptedPrompts::ChooseFromList(std::string_view caption,
                                                           std::string_view label,
                                                           const std::vector<std::string>& items,
                                                           std::size_t preselected) {
  std::optional<std::optional<std::string>> wanted;
  {
    std::lock_guard lock(mutex_);
    if (!choices_.empty()) {
      wanted = choices_.front();
      choices_.pop_front();
    } else {
      wanted = default_choice_;
    }
  }
  std::optional<std::size_t> chosen;
  if (!wanted) {
    if (preselected < items.size()) chosen = preselected;
  } else if (*wanted) {
    const auto it = std::find(items.begin(), items.end(), **wanted);
    if (it != items.end()) chosen = static_cast<std::size_t>(it - items.begin());
  }
  Record({Shown::Kind::kChoice, std::string(caption), std::string(label), items,
          chosen ? items[*chosen] : "cancel"});
  return chosen;
}

}  // namespace lumora::server
