// "异常处理": the rows of the query and combine lists: sorting, ticking, finding a candidate
// and the rows of the printed list.
#include <algorithm>

#include "lumora/common/ascii_text.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {

// Returns a reference into the row, valid only as long as the row is. The last return serves
// values outside the enumeration.
const std::string& DealCell(const DealRow& row, DealColumn column) {
  switch (column) {
    case DealColumn::kExamNumber:
      return row.exam_number;
    case DealColumn::kName:
      return row.name;
    case DealColumn::kCentre:
      return row.centre;
    case DealColumn::kRoom:
      return row.room;
    case DealColumn::kSitting:
      return row.sitting;
    case DealColumn::kTestName:
      return row.test_name;
    case DealColumn::kAddress:
      return row.address;
    case DealColumn::kStatus:
      return row.status;
    case DealColumn::kMark:
      return row.mark;
  }
  return row.exam_number;
}

void SortDealRows(std::vector<DealRow>& rows, DealColumn column) {
  // Only exam numbers sort upwards; every other column sorts downwards.
  const bool ascending = column == DealColumn::kExamNumber;
  // Stable, so rows of one status keep the order of the roster.
  std::stable_sort(rows.begin(), rows.end(), [&](const DealRow& a, const DealRow& b) {
    const int order = CompareText(DealCell(a, column), DealCell(b, column));
    return ascending ? order < 0 : order > 0;
  });
}

// Uses up the highlight: each row it ticks or unticks loses its mark, so a second call changes
// nothing until rows are highlighted again.
void TickHighlighted(std::vector<DealRow>& rows, bool tick) {
  for (DealRow& row : rows) {
    if (!row.highlighted) continue;
    row.ticked = tick;
    row.highlighted = false;
  }
}

void TickAll(std::vector<DealRow>& rows, bool tick) {
  for (DealRow& row : rows) row.ticked = tick;
}

// Highlights every row with the entered number and returns the index of the first, or nullopt on
// cancel or no match.
std::optional<std::size_t> FindDealRows(std::vector<DealRow>& rows, Prompts& prompts) {
  for (DealRow& row : rows) row.highlighted = false;
  // Sorting comes before the search because the returned index refers to the new order. It also
  // comes before the prompt, so a cancelled search still leaves the list sorted and without
  // highlights.
  SortDealRows(rows, DealColumn::kExamNumber);
  const auto input = prompts.AskText(kFindCaption, kFindPrompt, "");
  if (!input) return std::nullopt;
  const std::string wanted = Trim(*input);
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // No early exit after a match: the same number can stand in several rows, and all are
    // highlighted.
    if (!SameText(rows[i].exam_number, wanted)) continue;
    rows[i].highlighted = true;
    if (!first) first = i;
  }
  if (!first) prompts.Message(kCaptionInfo, "找不到考号为: " + wanted + " 的考生!        ");
  return first;
}

// Returns copies in list order, so later sorting or ticking does not alter the printed list.
std::vector<DealRow> PrintedRows(const std::vector<DealRow>& rows, bool ticked_only) {
  std::vector<DealRow> printed;
  for (const DealRow& row : rows) {
    if (!ticked_only || row.ticked) printed.push_back(row);
  }
  return printed;
}

std::string PrintTitle(DealCategory category, std::string_view now_text) {
  return Trim(DealCategoryCaption(category)) + "         打印时间：" + std::string(now_text);
}

}  // namespace lumora::server
