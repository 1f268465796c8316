#pragma once
// Search in the candidate list by exam number or status, with continued search.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::server {

class CandidateList;

inline constexpr std::string_view kSearchNotFound = "未找到";
inline constexpr std::string_view kSearchFinished = "搜索完毕";

struct SearchOutcome {
  std::optional<std::size_t> hit;  // index of the found row
  std::string message;             // "未找到" or "搜索完毕" on a miss, empty on a hit
};

// Keeps the last search text and position. Used on the proctor's thread only.
class CandidateSearch {
 public:
  // The search command: an entry containing a status text searches by status, anything else
  // by exam number. An empty (trimmed) entry gives nothing.
  std::optional<SearchOutcome> Search(const CandidateList& list, std::string_view entry);
  // The status-bar search for `status` among rows with a stage mark.
  SearchOutcome SearchStageStatus(const CandidateList& list, std::string_view status);

  const std::string& LastText() const { return last_text_; }
  std::size_t Position() const { return position_; }

 private:
  SearchOutcome ByStatus(const CandidateList& list, std::string_view status,
                         bool stage_marked_only);
  void Finish(SearchOutcome& outcome, std::string_view entry);

  std::string last_text_;
  std::size_t position_ = 0;
};

}  // namespace lumora::server
