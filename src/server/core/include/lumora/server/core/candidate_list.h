#pragma once
// The candidate list of the sitting: the server's one record of every candidate.

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/server/core/candidate_row.h"

namespace lumora::server {

class LineLog;

using SubItemPair = std::pair<int, std::string>;

// What changed, for the windows. Delivered on the thread that made the change, after the
// list lock is released; a window queues it to its own thread and reads a snapshot there.
struct ListChange {
  enum class Kind { kRowChanged, kListFilled, kRowsInitialised, kStatusCounted };
  Kind kind = Kind::kRowChanged;
  std::size_t row = 0;      // kRowChanged: index of the row
  std::string exam_number;  // kRowChanged: caption of the row
};

// Counts of stage-marked rows per status text (index as in kStatusTexts).
using StatusCounts = std::array<int, kStatusTexts.size()>;

// What an initialised row held before it was emptied.
struct InitialisedRow {
  std::string exam_number;
  std::string address;
  std::string stage_mark;
};

class CandidateList {
 public:
  // `time_text` gives NowText of a kind ("HMS", "YMD", "DHMS"); the monitor lines go to
  // `monitor_log`.
  using TimeText = std::function<std::string(std::string_view kind)>;
  CandidateList(LineLog& monitor_log, TimeText time_text);

  // UpdateCandidateRow: one locked unit, callable from any thread. Nothing happens for an empty
  // exam number or a closed sitting; a missing row still counts a view change. Index 11 is
  // always written; other indexes only when the text differs without regard to letter case,
  // and such a write adds the row's monitor lines.
  void UpdateCandidateRow(int icon, std::string_view exam_number,
                          std::span<const SubItemPair> pairs);
  void UpdateCandidateRow(int icon, std::string_view exam_number,
                          std::initializer_list<SubItemPair> pairs) {
    UpdateCandidateRow(icon, exam_number,
                       std::span<const SubItemPair>(pairs.begin(), pairs.size()));
  }

  // SetRowStatus: puts `status` into sub-item 6 unconditionally and counts a view change when
  // the row exists; no monitor line. Returns whether the row was found.
  bool SetRowStatus(std::string_view exam_number, std::string_view status);

  // FillCandidateList's list part: replaces the rows, sorts them by caption without regard to
  // letter case (stable) and writes the monitor header.
  void Fill(std::vector<CandidateRow> rows);
  void Clear();

  // Row lookup: caption equal to the trimmed exam number, without regard to letter case, the
  // first match from the top.
  std::optional<std::size_t> FindRow(std::string_view exam_number) const;
  std::optional<CandidateRow> Row(std::string_view exam_number) const;
  std::optional<CandidateRow> RowAt(std::size_t index) const;
  std::vector<CandidateRow> Snapshot() const;
  std::size_t Size() const;

  // Runs `fn` on every row under the lock (the status poll's pass over the list). `fn` must not
  // call back into the list.
  void ForEachRow(const std::function<void(std::size_t, CandidateRow&)>& fn);

  // Empties sub-items 4-10 and 12-14 of the row, counts a view change and returns what it held.
  // InitialiseRow ("当前考生") keeps the address and stage mark of a candidate who took part as
  // the row's reset_address and reset_stage_mark; InitialiseRowAt ("全部考生") forgets them.
  std::optional<InitialisedRow> InitialiseRow(std::string_view exam_number);
  std::optional<InitialisedRow> InitialiseRowAt(std::size_t index);
  // Puts back what "当前考生" had kept of a row (a sitting resumed from its journal).
  void RestoreResetMemory(std::string_view exam_number, std::string_view address,
                          std::string_view stage_mark);

  // Saved answers (our extension). AddSavedAnswer records one in a locked unit, replacing the
  // entry of the same file name, and tells the listeners (the journal writes it before it
  // returns). Nothing happens for a missing row or a closed sitting.
  enum class SaveOutcome { kSaved, kNoRow, kClosed };
  SaveOutcome AddSavedAnswer(std::string_view exam_number, SavedAnswer answer);
  // "换机续考": empties the row as "当前考生" does (keeping the same memory) and marks it
  // continued, in one locked unit. Returns what it held.
  std::optional<InitialisedRow> ContinueOnAnotherStation(std::string_view exam_number);
  // Puts back the saved answers and the continued mark of a row (a resumed sitting).
  void RestoreSavedAnswers(std::string_view exam_number, std::vector<SavedAnswer> answers,
                           bool continued);
  // How many answers the exam expects of a candidate (recordings and answer pages of the item
  // table), 0 while unknown; the rows' "已存 k/n" shows it.
  void SetExpectedAnswers(int count);
  int ExpectedAnswers() const;

  // ViewChanges: row changes since the status bar was last recounted.
  int ViewChanges() const;
  void AddViewChanges(int count = 1);
  // The recount of the status poll: when ViewChanges is above 0, counts the stage-marked rows
  // per status (exact text without regard to case), sets ViewChanges to 0 and returns the
  // counts; otherwise nothing.
  std::optional<StatusCounts> RecountIfChanged();

  // SittingClosed: while set, UpdateCandidateRow changes nothing. Kept under the list lock so
  // that no update can slip in after the sitting is closed.
  void SetSittingClosed(bool closed);
  bool SittingClosed() const;

  // Change notifications. The listener runs on the changing thread without the list lock.
  using Listener = std::function<void(const ListChange&)>;
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

  // The monitor lines of a row (formatting of time, exam number and sub-items 0 to 9).
  static std::string MonitorLine(std::string_view time, const CandidateRow& row);
  static std::string MonitorHeader(std::string_view date);
  static const std::string& MonitorSeparator();

 private:
  std::optional<std::size_t> FindRowLocked(std::string_view exam_number) const;
  // Whether an initialised row keeps what collection and the end still need of it.
  enum class ResetMemory { kKeep, kForget };
  InitialisedRow InitialiseLocked(std::size_t index, ResetMemory memory);
  void Notify(const ListChange& change);

  LineLog& monitor_log_;
  TimeText time_text_;

  // Threading rule: the HTTP, FTP and UDP handler threads and the proctor's thread all reach
  // the rows, ViewChanges and SittingClosed only through the methods above, each of which holds
  // mutex_ for its whole unit. Nothing outside the class gets a reference into rows_; readers
  // get copies. Listeners run after mutex_ is released; the monitor lines are appended while
  // it is held so that their order is the order of the changes (LineLog has its own lock and
  // never calls back, so the lock order is always mutex_ then the log's lock).
  mutable std::mutex mutex_;
  std::vector<CandidateRow> rows_;
  int view_changes_ = 0;
  bool sitting_closed_ = false;
  int expected_answers_ = 0;

  // Guards listeners_; never held together with mutex_.
  std::mutex listeners_mutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_listener_id_ = 1;
};

}  // namespace lumora::server
