#include "lumora/server/core/candidate_list.h"

#include <algorithm>

#include "lumora/common/ascii_text.h"
#include "lumora/common/text_helpers.h"
#include "lumora/server/core/line_log.h"

namespace lumora::server {
namespace {

// Field widths of a monitor line: time, exam number, then sub-items 0 to 9.
constexpr std::array<std::size_t, 12> kMonitorWidths = {10, 10, 6, 2, 2, 2, 10, 15, 10, 10, 10, 20};
constexpr std::size_t kSeparatorLength = 62;

// Sub-items emptied by an initialisation.
constexpr std::array<int, 10> kInitialisedSubItems = {
    kSubTestName,  kSubAddress, kSubStatus, kSubRecordTime, kSubProgress,
    kSubBehaviour, kSubRemark,  kSubMark,   kSubStageMark,  kSubAnswer};

std::string FormatMonitor(const std::array<std::string_view, 12>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += PadRight(fields[i], kMonitorWidths[i]);
  return line;
}

// Rows with a stage mark per status text (exact text, without regard to letter case).
StatusCounts CountStageStatuses(const std::vector<CandidateRow>& rows) {
  StatusCounts counts{};
  for (const CandidateRow& row : rows) {
    if (!row.TakesPart()) continue;
    for (std::size_t s = 0; s < kStatusTexts.size(); ++s) {
      if (SameText(row.Status(), kStatusTexts[s])) {
        ++counts[s];
        break;
      }
    }
  }
  return counts;
}

}  // namespace

CandidateList::CandidateList(LineLog& monitor_log, TimeText time_text)
    : monitor_log_(monitor_log), time_text_(std::move(time_text)) {}

std::string CandidateList::MonitorLine(std::string_view time, const CandidateRow& row) {
  std::array<std::string_view, 12> fields;
  fields[0] = time;
  fields[1] = row.caption;
  for (int i = 0; i < 10; ++i) fields[static_cast<std::size_t>(i) + 2] = row.sub_items[i];
  return FormatMonitor(fields);
}

std::string CandidateList::MonitorHeader(std::string_view date) {
  std::array<std::string_view, 12> fields;
  fields[0] = date;
  for (std::size_t i = 0; i < 11; ++i) fields[i + 1] = kColumnCaptions[i];
  return FormatMonitor(fields);
}

const std::string& CandidateList::MonitorSeparator() {
  static const std::string separator(kSeparatorLength, '-');
  return separator;
}

std::optional<std::size_t> CandidateList::FindRowLocked(std::string_view exam_number) const {
  const std::string_view wanted = TrimView(exam_number);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (SameText(rows_[i].caption, wanted)) return i;
  }
  return std::nullopt;
}

void CandidateList::UpdateCandidateRow(int icon, std::string_view exam_number,
                                       std::span<const SubItemPair> pairs) {
  if (exam_number.empty()) return;
  std::optional<ListChange> change;
  {
    std::lock_guard lock(mutex_);
    if (sitting_closed_) return;
    const auto index = FindRowLocked(exam_number);
    if (index) {
      CandidateRow& row = rows_[*index];
      if (icon != -1) row.icon = lumora::StatusImageIndex(icon);
      bool changed = false;
      for (const auto& [sub, text] : pairs) {
        if (sub < 0 || sub >= kSubItemCount) continue;
        std::string& current = row.sub_items[static_cast<std::size_t>(sub)];
        if (sub == kSubPollCount) {
          current = text;
        } else if (!SameText(current, text)) {
          current = text;
          changed = true;
        }
      }
      if (changed) {
        monitor_log_.Add(MonitorLine(time_text_("HMS"), row));
        monitor_log_.Add(MonitorSeparator());
      }
      change = ListChange{ListChange::Kind::kRowChanged, *index, row.caption};
    }
    ++view_changes_;
  }
  if (change) Notify(*change);
}

bool CandidateList::SetRowStatus(std::string_view exam_number, std::string_view status) {
  std::optional<ListChange> change;
  {
    std::lock_guard lock(mutex_);
    const auto index = FindRowLocked(exam_number);
    if (!index) return false;
    rows_[*index].sub_items[kSubStatus] = std::string(status);
    ++view_changes_;
    change = ListChange{ListChange::Kind::kRowChanged, *index, rows_[*index].caption};
  }
  Notify(*change);
  return true;
}

void CandidateList::Fill(std::vector<CandidateRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const CandidateRow& a, const CandidateRow& b) {
    return CompareText(a.caption, b.caption) < 0;
  });
  {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
    monitor_log_.Add(MonitorHeader(time_text_("YMD")));
    monitor_log_.Add(MonitorSeparator());
  }
  Notify(ListChange{ListChange::Kind::kListFilled, 0, {}});
}

void CandidateList::Clear() {
  {
    std::lock_guard lock(mutex_);
    rows_.clear();
  }
  Notify(ListChange{ListChange::Kind::kListFilled, 0, {}});
}

std::optional<std::size_t> CandidateList::FindRow(std::string_view exam_number) const {
  std::lock_guard lock(mutex_);
  return FindRowLocked(exam_number);
}

std::optional<CandidateRow> CandidateList::Row(std::string_view exam_number) const {
  std::lock_guard lock(mutex_);
  const auto index = FindRowLocked(exam_number);
  if (!index) return std::nullopt;
  return rows_[*index];
}

std::optional<CandidateRow> CandidateList::RowAt(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= rows_.size()) return std::nullopt;
  return rows_[index];
}

std::vector<CandidateRow> CandidateList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::size_t CandidateList::Size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

void CandidateList::ForEachRow(const std::function<void(std::size_t, CandidateRow&)>& fn) {
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) fn(i, rows_[i]);
  }
  Notify(ListChange{ListChange::Kind::kRowsInitialised, 0, {}});
}

InitialisedRow CandidateList::InitialiseLocked(std::size_t index, ResetMemory memory) {
  CandidateRow& row = rows_[index];
  InitialisedRow before{row.caption, row.sub_items[kSubAddress], row.sub_items[kSubStageMark]};
  if (memory == ResetMemory::kForget) {
    row.reset_address.clear();
    row.reset_stage_mark.clear();
  } else if (!before.stage_mark.empty()) {
    // A second "当前考生" of an emptied row keeps what the first one kept.
    if (!before.address.empty()) row.reset_address = before.address;
    row.reset_stage_mark = before.stage_mark;
  }
  for (int sub : kInitialisedSubItems) row.sub_items[static_cast<std::size_t>(sub)].clear();
  row.continued = false;
  ++view_changes_;
  return before;
}

CandidateList::SaveOutcome CandidateList::AddSavedAnswer(std::string_view exam_number,
                                                         SavedAnswer answer) {
  std::size_t index = 0;
  std::string caption;
  {
    std::lock_guard lock(mutex_);
    if (sitting_closed_) return SaveOutcome::kClosed;
    const auto found = FindRowLocked(exam_number);
    if (!found) return SaveOutcome::kNoRow;
    index = *found;
    CandidateRow& row = rows_[index];
    caption = row.caption;
    const auto same =
        std::find_if(row.saved_answers.begin(), row.saved_answers.end(),
                     [&](const SavedAnswer& a) { return SameText(a.file, answer.file); });
    if (same != row.saved_answers.end()) {
      *same = std::move(answer);
    } else {
      row.saved_answers.push_back(std::move(answer));
    }
    ++view_changes_;
  }
  Notify(ListChange{ListChange::Kind::kRowChanged, index, caption});
  return SaveOutcome::kSaved;
}

std::optional<InitialisedRow> CandidateList::ContinueOnAnotherStation(
    std::string_view exam_number) {
  InitialisedRow before;
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = FindRowLocked(exam_number);
    if (!found) return std::nullopt;
    index = *found;
    before = InitialiseLocked(index, ResetMemory::kKeep);
    rows_[index].continued = true;
  }
  Notify(ListChange{ListChange::Kind::kRowChanged, index, before.exam_number});
  return before;
}

void CandidateList::RestoreSavedAnswers(std::string_view exam_number,
                                        std::vector<SavedAnswer> answers, bool continued) {
  std::lock_guard lock(mutex_);
  const auto found = FindRowLocked(exam_number);
  if (!found) return;
  rows_[*found].saved_answers = std::move(answers);
  rows_[*found].continued = continued;
}

void CandidateList::SetExpectedAnswers(int count) {
  {
    std::lock_guard lock(mutex_);
    expected_answers_ = count;
    ++view_changes_;
  }
  Notify(ListChange{ListChange::Kind::kListFilled, 0, {}});
}

int CandidateList::ExpectedAnswers() const {
  std::lock_guard lock(mutex_);
  return expected_answers_;
}

const SavedAnswer* CandidateRow::FindSavedAnswer(std::string_view file) const {
  for (const SavedAnswer& answer : saved_answers) {
    if (SameText(answer.file, file)) return &answer;
  }
  return nullptr;
}

std::string CandidateRow::SavedAnswersText(int expected) const {
  if (saved_answers.empty()) return {};
  std::string text = std::string(kSavedAnswersMark) + " " + std::to_string(saved_answers.size());
  if (expected > 0) text += "/" + std::to_string(expected);
  return text;
}

std::optional<InitialisedRow> CandidateList::InitialiseRow(std::string_view exam_number) {
  InitialisedRow before;
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = FindRowLocked(exam_number);
    if (!found) return std::nullopt;
    index = *found;
    before = InitialiseLocked(index, ResetMemory::kKeep);
  }
  Notify(ListChange{ListChange::Kind::kRowChanged, index, before.exam_number});
  return before;
}

std::optional<InitialisedRow> CandidateList::InitialiseRowAt(std::size_t index) {
  InitialisedRow before;
  {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return std::nullopt;
    before = InitialiseLocked(index, ResetMemory::kForget);
  }
  Notify(ListChange{ListChange::Kind::kRowChanged, index, before.exam_number});
  return before;
}

void CandidateList::RestoreResetMemory(std::string_view exam_number, std::string_view address,
                                       std::string_view stage_mark) {
  std::lock_guard lock(mutex_);
  const auto found = FindRowLocked(exam_number);
  if (!found) return;
  rows_[*found].reset_address = address;
  rows_[*found].reset_stage_mark = stage_mark;
}

int CandidateList::ViewChanges() const {
  std::lock_guard lock(mutex_);
  return view_changes_;
}

void CandidateList::AddViewChanges(int count) {
  std::lock_guard lock(mutex_);
  view_changes_ += count;
}

std::optional<StatusCounts> CandidateList::RecountIfChanged() {
  StatusCounts counts{};
  {
    std::lock_guard lock(mutex_);
    if (view_changes_ <= 0) return std::nullopt;
    counts = CountStageStatuses(rows_);
    view_changes_ = 0;
  }
  Notify(ListChange{ListChange::Kind::kStatusCounted, 0, {}});
  return counts;
}

void CandidateList::SetSittingClosed(bool closed) {
  std::lock_guard lock(mutex_);
  sitting_closed_ = closed;
}

bool CandidateList::SittingClosed() const {
  std::lock_guard lock(mutex_);
  return sitting_closed_;
}

int CandidateList::Subscribe(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  const int id = next_listener_id_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void CandidateList::Unsubscribe(int id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CandidateList::Notify(const ListChange& change) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const Listener& listener : listeners) listener(change);
}

}  // namespace lumora::server
