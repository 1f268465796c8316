#pragma once
// The journal of the running sitting, so that a console that crashed (power, kill, fault) can
// resume it: the booths' answers lie in "Ftp/UploadDir", but which candidates took part and
// how far each got lives only in the candidate list. From "允许登录" to the end of the sitting
// the journal records what was loaded, the roster and its sitting, the phase, every change of
// a row's reported columns and every record-fail report, each appended and forced to disk
// before the report that caused it is answered; answers saved by the booths as they are made
// and the rows continued on another station likewise. At the end it is compacted to the sitting's
// last state and marked closed.
//
// A journal that is not closed belongs to a sitting that can be resumed (lumora-server
// --resume). A new sitting never deletes such a journal: "允许登录" keeps it aside under a
// dated name ("sitting.journal.YYYY.MM.DD.hh.mm") before it begins its own.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/common/journal_file.h"
#include "lumora/common/result.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/sitting/sitting_error.h"

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class CandidateList;
class SittingState;
struct ListChange;

// The columns a journal keeps: what the booths' reports and the end of the sitting write. The
// status poll's progress, behaviour and remark texts come back with the next poll.
inline constexpr std::array<int, 6> kJournaledSubItems = {
    kSubTestName, kSubAddress, kSubStatus, kSubRecordTime, kSubStageMark, kSubAnswer};

// The journaled columns in the order of kJournaledSubItems, then what "当前考生" kept of the
// row for collection (its reset_address and reset_stage_mark). A journal written before these
// two were kept has them empty.
inline constexpr std::size_t kJournaledResetAddress = kJournaledSubItems.size();
inline constexpr std::size_t kJournaledResetStageMark = kJournaledSubItems.size() + 1;
using JournaledValues = std::array<std::string, kJournaledSubItems.size() + 2>;

struct JournaledRow {
  std::string exam_number;
  JournaledValues values;
};

// What a sitting starts from at "允许登录".
struct SittingSetup {
  std::vector<std::filesystem::path> tests;  // the packages as loaded, in the set's order
  std::filesystem::path roster_copy;
  std::string roster_filter;  // the sitting chosen at import, as a filter text
  int expected_count = 0;
};

// The saved answers of one candidate and whether the row continues on another station.
struct JournaledSavedAnswers {
  std::string exam_number;
  std::vector<SavedAnswer> answers;  // the last record of each file, in order of first record
  bool continued = false;
};

// A journal as read back.
struct JournaledSitting {
  SittingSetup setup;
  bool started = false;
  bool closed = false;
  std::filesystem::path zip_file;            // closed: the zip the end packed
  std::vector<JournaledRow> rows;            // the last state of each row, in order of first record
  std::vector<std::string> record_fails;     // the record-fail records, in order
  std::vector<JournaledSavedAnswers> saved;  // in order of first record
  bool torn_tail = false;                    // the last record was cut by the crash (dropped)
  int damaged_records = 0;                   // damaged records inside the file (skipped)
  int unknown_records = 0;                   // records of a kind this version does not know
  std::uint64_t valid_bytes = 0;             // where appending goes on
};

// The journal as read back, or kJournalMissing, kJournalUnreadable or kNotAJournal with a
// cause that names the file.
using JournalReadOutcome = Result<JournaledSitting, SittingErrc>;

JournalReadOutcome ReadSittingJournal(const std::filesystem::path& file);

class SittingJournal {
 public:
  using TimeText = std::function<std::string(std::string_view kind)>;
  // Writes `file`; hears `candidates` and the record-fail reports of `state` while a sitting
  // is journaled. A journal that cannot be written does not stop the sitting: the cause goes
  // to `diagnostics` (once per run of failures).
  SittingJournal(std::filesystem::path file, CandidateList& candidates, SittingState& state,
                 DiagnosticLog& diagnostics, TimeText time_text);
  // Stops listening. Destroy it only when no service changes rows any more.
  ~SittingJournal();
  SittingJournal(const SittingJournal&) = delete;
  SittingJournal& operator=(const SittingJournal&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // A sitting is being journaled (between Begin or Continue and Closed).
  bool Active() const;

  // "允许登录" succeeded: keeps an unfinished journal aside, then writes the new journal with
  // `setup` and every row that holds journaled columns, and listens from now on.
  void Begin(const SittingSetup& setup);
  // The sitting was resumed from `sitting` (read from File()): goes on appending after its
  // last whole record.
  void Continue(const JournaledSitting& sitting);
  // "开始考试" succeeded.
  void Started();
  // The sitting was packed into `zip_file`: the journal becomes its compact last state,
  // marked closed, and stops listening.
  void Closed(const std::filesystem::path& zip_file);

  // Where an unfinished journal is kept aside: File() + "." + NowText "YMDHM", with "-2",
  // "-3", ... when that name is taken. Returns the new name, or empty when nothing was moved.
  std::filesystem::path KeepAside();

 private:
  void Listen();
  void StopListening();
  void OnListChange(const ListChange& change);
  void OnRecordFail(std::string_view record);
  // The row's record when its journaled columns differ from those last written.
  bool NoteRowLocked(const CandidateRow& row, std::vector<JournalRecord>& out);
  // The records of the row's saved answers and continued mark that differ from those written.
  void NoteSavedLocked(const CandidateRow& row, std::vector<JournalRecord>& out);
  // kOnDisk: forced to disk before it returns; kWritten: handed to the system only.
  enum class Durability { kOnDisk, kWritten };
  void AppendLocked(const std::vector<JournalRecord>& records,
                    Durability durability = Durability::kOnDisk);
  void ReportLocked(const std::exception& error);
  std::vector<JournalRecord> SnapshotLocked(bool closed, const std::filesystem::path& zip) const;

  const std::filesystem::path file_;
  CandidateList& candidates_;
  SittingState& state_;
  DiagnosticLog& diagnostics_;
  TimeText time_text_;
  int subscription_ = 0;

  // Guards everything below. Held while a record is written and forced to disk, so the
  // records are in the order of the changes they describe: a row is read again under this
  // lock, so its last record is never older than its last change.
  mutable std::mutex mutex_;
  bool active_ = false;
  bool failing_ = false;  // the last write failed (reported once)
  std::unique_ptr<JournalWriter> writer_;
  SittingSetup setup_;
  bool started_ = false;
  std::map<std::string, JournaledValues> written_;  // exam number -> values last written
  std::vector<std::string> order_;                  // exam numbers in order of first record
  std::vector<std::string> record_fails_;
  // What was last written of each row's saved answers and continued mark.
  std::map<std::string, std::vector<SavedAnswer>> saved_written_;
  std::map<std::string, bool> continued_written_;
  std::vector<std::string> saved_order_;  // exam numbers in order of their first such record
};

}  // namespace lumora::server
