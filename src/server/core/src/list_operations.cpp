/*
 * Searches the candidate list and resets candidate rows one by one or in bulk, asking the operator
 * first and showing what went wrong. The prompting methods only confirm and report; each hands
 * over to a method without prompts that does the work. Resetting selected rows and moving them to
 * another station share one loop, ResetRows, which receives the row change as a function. In every
 * reset the row is changed first, and the client is then contacted with the values that change
 * returned.
 */
#include "lumora/server/core/list_operations.h"

#include <cstdio>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/client_reset.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"

namespace lumora::server {

ListOperations::ListOperations(ListOperationsParts parts) : parts_(std::move(parts)) {}

std::optional<SearchOutcome> ListOperations::SearchCommand(Prompts& prompts) {
  const auto entry =
      prompts.AskText("查找", "输入要查找的\"考号\"  或 \"状态\".", search_.LastText());
  // A cancelled prompt ends here with no outcome, so no search is made.
  if (!entry) return std::nullopt;
  return Search(*entry, prompts);
}

std::optional<SearchOutcome> ListOperations::Search(std::string_view entry, Prompts& prompts) {
  auto outcome = search_.Search(parts_.candidates, entry);
  // Only an outcome without a hit shows its message; an empty outcome is passed on silently, so
  // callers must tell the two apart.
  if (outcome && !outcome->hit) prompts.Message(kCaptionInfo, outcome->message);
  return outcome;
}

std::optional<SearchOutcome> ListOperations::StatusBarSearch(int x, Prompts& prompts) {
  const int panel = StatusBar::PanelAt(x);
  // Panels are counted from 1 but kStatusTexts from 0, so panel 3 searches for kStatusTexts[2]. A
  // click on panel 0, outside the panels or on one with no text does nothing and shows no message.
  if (panel < 1 || parts_.status.Text(panel).empty()) return std::nullopt;
  const std::string_view status = kStatusTexts[static_cast<std::size_t>(panel) - 1];
  SearchOutcome outcome = search_.SearchStageStatus(parts_.candidates, status);
  if (!outcome.hit) prompts.Message(kCaptionInfo, outcome.message);
  return outcome;
}

void ListOperations::InitSelectRows(const std::vector<std::string>& exam_numbers,
                                    ClientResetter& resetter, Prompts& prompts) {
  if (!prompts.Ask(kCaptionWarning, kAskInitSelected, true)) return;
  const std::string failures = ResetSelectedRows(exam_numbers, resetter);
  if (!failures.empty()) prompts.Message(kCaptionInfo, failures);
}

std::string ListOperations::ResetSelectedRows(const std::vector<std::string>& exam_numbers,
                                              ClientResetter& resetter) {
  return ResetRows(exam_numbers, resetter, [this](std::string_view exam_number) {
    return parts_.candidates.InitialiseRow(exam_number);
  });
}

// Returns one line for each client that could not be reset, or an empty string, which callers take
// as nothing to report. A failure does not stop the loop.
std::string ListOperations::ResetRows(
    const std::vector<std::string>& exam_numbers, ClientResetter& resetter,
    const std::function<std::optional<InitialisedRow>(std::string_view)>& change) {
  std::string failures;
  for (const std::string& exam_number : exam_numbers) {
    const auto before = change(exam_number);
    // The change has already been called at this point; a row it returns nothing for, or whose
    // returned stage mark is empty, gets no client reset and does not lower the login count.
    if (!before || before->stage_mark.empty()) continue;
    // A row without an address has no client to contact but still counts as a login. Of three
    // marked rows, two with an address, two clients are reset with a pause after each, failed or
    // not, and the count is lowered three times.
    if (!before->address.empty()) {
      if (!resetter.ResetClient(before->address, before->exam_number)) {
        char line[512];
        // Text beyond 511 bytes is cut off, so an overlong value shortens the line instead of
        // overrunning the buffer.
        std::snprintf(line, sizeof line, "IP为 '%s'  ,考号为 '%s'  的客户机初始化失败",
                      before->address.c_str(), before->exam_number.c_str());
        failures += line;
        failures += "\r\n";
      }
      parts_.wait(kResetPause);
    }
    parts_.state.LowerLoginCount();
  }
  return failures;
}

void ListOperations::ContinueOnAnotherStation(const std::vector<std::string>& exam_numbers,
                                              ClientResetter& resetter, Prompts& prompts) {
  if (exam_numbers.empty()) return;
  if (!prompts.Ask(kCaptionWarning, kAskContinueElsewhere, true)) return;
  const std::string failures = ContinueRowsElsewhere(exam_numbers, resetter);
  if (!failures.empty()) prompts.Message(kCaptionInfo, failures);
}

std::string ListOperations::ContinueRowsElsewhere(const std::vector<std::string>& exam_numbers,
                                                  ClientResetter& resetter) {
  return ResetRows(exam_numbers, resetter, [this](std::string_view exam_number) {
    return parts_.candidates.ContinueOnAnotherStation(exam_number);
  });
}

void ListOperations::InitAllRows(ClientResetter& resetter, Prompts& prompts,
                                 const std::function<void(std::size_t, std::size_t)>& progress) {
  if (parts_.candidates.Size() == 0) return;
  if (!prompts.Ask(kCaptionWarning, kAskInitAll, true)) return;
  ResetAllRows(resetter, progress);
}

void ListOperations::ResetAllRows(ClientResetter& resetter,
                                  const std::function<void(std::size_t, std::size_t)>& progress) {
  // The row count is read once, so the loop bound and the total given to progress stay the same
  // throughout.
  const std::size_t total = parts_.candidates.Size();
  for (std::size_t i = 0; i < total; ++i) {
    const auto before = parts_.candidates.InitialiseRowAt(i);
    if (before && !before->address.empty() && !before->stage_mark.empty()) {
      resetter.ResetClient(before->address, before->exam_number);  // failures are not listed
      parts_.wait(kResetPause);
    }
    // Skipped rows are reported too, so with three rows progress gets 1, 2 and 3 of 3 and always
    // reaches the total.
    if (progress) progress(i + 1, total);
  }
  parts_.status.ClearCounts();
}

bool ListOperations::RecountStatusBar() { return parts_.status.Recount(parts_.candidates); }

}  // namespace lumora::server
