#pragma once
// The answer list (ksda) as HTML answer pages fill it: one row per radio group of a page.

#include <string>
#include <string_view>
#include <vector>

namespace lumora {
class DataPacket;
}

namespace lumora::booth {

// One radio button of a page, in document order: its value when selected, else ".".
struct RadioAnswer {
  std::string name;
  std::string answer;
};

// What an HTML answer page holds when it is submitted.
struct PageAnswers {
  std::string page_name;   // the last path element of the page's address
  std::string inner_html;  // the page's body as the candidate left it (UTF-8)
  std::vector<RadioAnswer> radios;
};

// Walks the radios of page `page`: a row with the same filename and name (letter case
// ignored) takes the answer only while it still holds "." (a real answer is never replaced);
// otherwise a row is appended with the next index.
void ApplyRadioAnswers(DataPacket& answers, std::string_view page,
                       const std::vector<RadioAnswer>& radios);

// The trimmed values of all rows in index order, each followed by ";".
std::string AnswerListText(const DataPacket& answers);

}  // namespace lumora::booth
