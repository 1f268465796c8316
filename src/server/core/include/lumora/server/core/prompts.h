#pragma once
// Everything that asks the proctor something or tells the proctor something. The windows show
// modal boxes; tests and the headless console answer from a script.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

// Message captions.
inline constexpr std::string_view kCaptionInfo = "提示信息";
inline constexpr std::string_view kCaptionWarning = "警告信息";
inline constexpr std::string_view kCaptionError = "错误信息";
inline constexpr std::string_view kCaptionErrorHint = "错误提示";

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with one OK button.
  virtual void Message(std::string_view caption, std::string_view text) = 0;
  // A Yes/No question; `no_preselected` for destructive actions. True for Yes.
  virtual bool Ask(std::string_view caption, std::string_view question, bool no_preselected) = 0;
  // Number input within [min, max]; nothing for Cancel.
  virtual std::optional<int> AskNumber(std::string_view caption, std::string_view prompt, int min,
                                       int max, int initial) = 0;
  // Text input, prefilled; nothing for Cancel.
  virtual std::optional<std::string> AskText(std::string_view caption, std::string_view prompt,
                                             std::string_view initial) = 0;
  // A drop-down dialog; returns the index of the chosen item, nothing for Cancel.
  virtual std::optional<std::size_t> ChooseFromList(std::string_view caption,
                                                    std::string_view label,
                                                    const std::vector<std::string>& items,
                                                    std::size_t preselected) = 0;
};

}  // namespace lumora::server
