#include "lumora/server/core/candidate_search.h"

#include "lumora/common/ascii_text.h"
#include "lumora/server/core/candidate_list.h"

namespace lumora::server {

std::optional<SearchOutcome> CandidateSearch::Search(const CandidateList& list,
                                                     std::string_view entry) {
  entry = TrimView(entry);
  if (entry.empty()) return std::nullopt;
  bool names_status = false;
  for (std::string_view status : kStatusTexts) {
    if (entry.find(status) != std::string_view::npos) names_status = true;
  }
  if (names_status) return ByStatus(list, entry, false);
  SearchOutcome outcome;
  outcome.hit = list.FindRow(entry);
  if (!outcome.hit) outcome.message = kSearchNotFound;
  Finish(outcome, entry);
  return outcome;
}

SearchOutcome CandidateSearch::SearchStageStatus(const CandidateList& list,
                                                 std::string_view status) {
  return ByStatus(list, status, true);
}

SearchOutcome CandidateSearch::ByStatus(const CandidateList& list, std::string_view status,
                                        bool stage_marked_only) {
  const bool continued = status == last_text_;
  const std::size_t start = continued ? position_ : 0;
  const std::vector<CandidateRow> rows = list.Snapshot();
  SearchOutcome outcome;
  for (std::size_t i = start; i < rows.size(); ++i) {
    if (stage_marked_only && !rows[i].TakesPart()) continue;
    if (rows[i].Status() == status) {
      outcome.hit = i;
      break;
    }
  }
  if (outcome.hit) {
    position_ = *outcome.hit + 1;
  } else {
    outcome.message = continued ? kSearchFinished : kSearchNotFound;
  }
  Finish(outcome, status);
  return outcome;
}

void CandidateSearch::Finish(SearchOutcome& outcome, std::string_view entry) {
  if (outcome.hit) {
    last_text_ = std::string(entry);
  } else {
    last_text_.clear();
    position_ = 0;
  }
}

}  // namespace lumora::server
