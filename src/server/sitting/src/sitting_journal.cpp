/*
 * Keeps a journal file from which an interrupted sitting can be rebuilt, as records of text fields
 * whose first field tells their kind. ReadSittingJournal folds the records into one
 * JournaledSitting, a later record of the same row or answer file replacing the earlier one.
 * SittingJournal is set going by Begin or Continue; it then hears list changes and record-fail
 * lines, compares rows with what it last noted and appends the differences, until Closed rewrites
 * the file with its end. What it has noted, guarded by mutex_, suffices to write the whole file
 * afresh, which is how it recovers from a failed write.
 */
#include "lumora/server/sitting/sitting_journal.h"

#include <algorithm>
#include <system_error>

#include "lumora/common/diagnostic_log.h"
#include "lumora/common/replace_file.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/sitting_state.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

// Record kinds. The first record names the format and its version.
constexpr std::string_view kHeader = "lumora-sitting-journal";
// These strings are the file format: changing one makes records already on disk count as unknown.
constexpr std::string_view kVersion = "1";
constexpr std::string_view kTest = "test";      // package path
constexpr std::string_view kRoster = "roster";  // copy path, filter
constexpr std::string_view kLogin = "login";    // expected count
constexpr std::string_view kStarted = "started";
constexpr std::string_view kRow = "row";                // exam number, journaled values
constexpr std::string_view kRecordFail = "recordfail";  // one record-fail record
constexpr std::string_view kClosed = "closed";          // zip path
// exam number, file, md5, item, sub, size: one saved answer (a later record of the same file
// replaces it)
constexpr std::string_view kSaved = "saved";
constexpr std::string_view kContinued = "continued";  // exam number, "1" or "0"

// Seven fields in the order ReadSittingJournal takes them apart: the file is field 2 and the size
// field 6. A record with fewer fields is not accepted there.
JournalRecord SavedRecord(const std::string& exam_number, const SavedAnswer& answer) {
  return {std::string(kSaved),        exam_number, answer.file, answer.md5, answer.item, answer.sub,
          std::to_string(answer.size)};
}

// The reader takes exactly "1" as true and any other text as false.
JournalRecord ContinuedRecord(const std::string& exam_number, bool continued) {
  return {std::string(kContinued), exam_number, continued ? "1" : "0"};
}

// Text that is no number or does not fit gives 0, so one bad size does not stop the reading of the
// journal.
std::uint64_t SizeOr(const std::string& text) {
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The slot order is part of the file format: the sub items come first, in the order of
// kJournaledSubItems, and the two reset values have their own indexes. Resume takes the values
// apart by the same indexes, so a reordering here would put old values into the wrong columns.
JournaledValues ValuesOf(const CandidateRow& row) {
  JournaledValues values;
  for (std::size_t i = 0; i < kJournaledSubItems.size(); ++i) {
    values[i] = row.sub_items[static_cast<std::size_t>(kJournaledSubItems[i])];
  }
  values[kJournaledResetAddress] = row.reset_address;
  values[kJournaledResetStageMark] = row.reset_stage_mark;
  return values;
}

// Tells NoteRowLocked whether a row not journaled so far has anything worth a record.
bool AnyValue(const JournaledValues& values) {
  return std::any_of(values.begin(), values.end(), [](const auto& v) { return !v.empty(); });
}

// The kind is field 0 and the exam number field 1, so values[i] lands in field i + 2; values[0] is
// field 2.
JournalRecord RowRecord(const std::string& exam_number, const JournaledValues& values) {
  JournalRecord record{std::string(kRow), exam_number};
  record.insert(record.end(), values.begin(), values.end());
  return record;
}

// "30" gives 30, while an empty text or one beyond the range of int gives the fallback.
int NumberOr(const std::string& text, int fallback) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// Fails when the file is missing, cannot be read or does not open with the header record. A torn
// tail or damaged records are no failure: they are passed on in the result along with the records
// that could be read.
JournalReadOutcome ReadSittingJournal(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Fail(SittingErrc::kJournalMissing, file.string());
  JournalContents contents;
  try {
    contents = ReadJournal(file);
  } catch (const std::system_error& error) {
    return Fail(SittingErrc::kJournalUnreadable, error.what());
  }
  // The tests run in this order so that front() is not called on an empty list and field 0 is not
  // read from an empty record.
  if (contents.records.empty() || contents.records.front().size() < 2 ||
      contents.records.front()[0] != kHeader) {
    return Fail(SittingErrc::kNotAJournal, file.string());
  }

  JournaledSitting s;
  s.torn_tail = contents.torn_tail;
  s.damaged_records = contents.damaged_records;
  s.valid_bytes = contents.valid_bytes;
  // Both maps go from an exam number to a position in the vectors of the result. The vectors keep
  // the order of first appearance, and the maps spare a search for each record.
  std::map<std::string, std::size_t> row_index;
  std::map<std::string, std::size_t> saved_index;
  // Finds or creates the entry of an exam number; emplace leaves a known number's position as it
  // is. Positions are stored instead of pointers because push_back may move the entries, so the
  // returned reference holds only until the next new entry.
  const auto saved_of = [&](const std::string& exam_number) -> JournaledSavedAnswers& {
    const auto [it, fresh] = saved_index.emplace(exam_number, s.saved.size());
    if (fresh) s.saved.push_back({exam_number, {}, false});
    return s.saved[it->second];
  };
  // Starts at 1 because record 0 is the header checked above.
  for (std::size_t i = 1; i < contents.records.size(); ++i) {
    const JournalRecord& r = contents.records[i];
    const std::string_view kind = r.front();
    if (kind == kTest && r.size() >= 2) {
      s.setup.tests.emplace_back(r[1]);
    } else if (kind == kRoster && r.size() >= 3) {
      s.setup.roster_copy = r[1];
      s.setup.roster_filter = r[2];
    } else if (kind == kLogin && r.size() >= 2) {
      s.setup.expected_count = NumberOr(r[1], 0);
    } else if (kind == kStarted) {
      s.started = true;
    } else if (kind == kRow && r.size() >= 2 + kJournaledSubItems.size()) {
      JournaledRow row{r[1], {}};
      // Values begin at field 2. The size check asks for the sub items alone, so a record without
      // the reset fields is accepted and those values stay empty; fields beyond the known values
      // are dropped.
      std::copy_n(r.begin() + 2, std::min(r.size() - 2, row.values.size()), row.values.begin());
      const auto [it, fresh] = row_index.emplace(row.exam_number, s.rows.size());
      if (fresh) {
        s.rows.push_back(std::move(row));
      } else {
        s.rows[it->second] = std::move(row);
      }
    } else if (kind == kRecordFail && r.size() >= 2) {
      s.record_fails.push_back(r[1]);
    } else if (kind == kSaved && r.size() >= 7) {
      JournaledSavedAnswers& saved = saved_of(r[1]);
      SavedAnswer answer{r[2], r[3], r[4], r[5], SizeOr(r[6])};
      // An answer is identified by its file name within the exam number. Two records for the same
      // file leave one answer, with the md5 and size of the second, at the place of the first.
      const auto same = std::find_if(saved.answers.begin(), saved.answers.end(),
                                     [&](const SavedAnswer& a) { return a.file == answer.file; });
      if (same != saved.answers.end()) {
        *same = std::move(answer);
      } else {
        saved.answers.push_back(std::move(answer));
      }
    } else if (kind == kContinued && r.size() >= 3) {
      saved_of(r[1]).continued = r[2] == "1";
    } else if (kind == kClosed && r.size() >= 2) {
      s.closed = true;
      s.zip_file = r[1];
    } else {
      // Covers unknown kinds and known kinds with too few fields. They are counted and passed
      // over, so the records after them still take effect.
      ++s.unknown_records;
    }
  }
  return s;
}

SittingJournal::SittingJournal(fs::path file, CandidateList& candidates, SittingState& state,
                               DiagnosticLog& diagnostics, TimeText time_text)
    : file_(std::move(file)),
      candidates_(candidates),
      state_(state),
      diagnostics_(diagnostics),
      time_text_(std::move(time_text)) {}

// Both listeners capture this, so they have to be withdrawn before the object goes.
SittingJournal::~SittingJournal() { StopListening(); }

bool SittingJournal::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

// May be called again while listening: a subscription_ other than 0 prevents a second
// subscription, which would report each change twice, and the record-fail listener is simply set
// anew.
void SittingJournal::Listen() {
  if (subscription_ == 0) {
    subscription_ =
        candidates_.Subscribe([this](const ListChange& change) { OnListChange(change); });
  }
  state_.SetRecordFailListener([this](std::string_view record) { OnRecordFail(record); });
}

void SittingJournal::StopListening() {
  state_.SetRecordFailListener({});
  if (subscription_ != 0) candidates_.Unsubscribe(subscription_);
  subscription_ = 0;
}

// Renames the journal within its own folder and returns the new path. An empty path means that
// there was no file or that the rename failed; the failure is also logged.
fs::path SittingJournal::KeepAside() {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return {};
  const std::string base = file_.string() + "." + time_text_("YMDHM");
  fs::path aside = base;
  // The first name tried has no number, so a second journal with the same time text gets "-2" and
  // a third "-3". Without this search the rename could replace one kept earlier.
  for (int n = 2; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
  fs::rename(file_, aside, ec);
  if (ec) {
    diagnostics_.Write(kDiagnosticSitting, "cannot keep the journal " + file_.string() +
                                               " aside as " + aside.string() + ": " + ec.message());
    return {};
  }
  SyncFolder(file_.parent_path());
  return aside;
}

// Starts the journal of a new sitting: sets an unfinished one aside, starts listening, then notes
// the present rows and writes them as the first contents of the file.
void SittingJournal::Begin(const SittingSetup& setup) {
  // An unfinished sitting's journal is the only record of it: keep it; a closed one holds
  // nothing its zip does not.
  const JournalReadOutcome previous = ReadSittingJournal(file_);
  // A journal that was read is kept unless it is closed. One that could not be read, or is no
  // journal, is kept too, since it may still hold something; a missing file leaves nothing to
  // keep.
  if (previous ? !previous->closed : previous.code() != SittingErrc::kJournalMissing) {
    if (const fs::path aside = KeepAside(); !aside.empty()) {
      diagnostics_.Write(kDiagnosticSitting,
                         "the journal of an unfinished sitting was kept as " + aside.string());
    }
  }
  // Listening comes first: a row that changes from here on is either in the snapshot below
  // or heard after it (the services already run).
  Listen();
  {
    std::lock_guard lock(mutex_);
    // Closes the file of an earlier sitting before ReplaceJournal puts a new one in its place. The
    // other callers of ReplaceJournal also have no writer open at that point.
    writer_.reset();
    setup_ = setup;
    started_ = false;
    written_.clear();
    order_.clear();
    record_fails_.clear();
    saved_written_.clear();
    continued_written_.clear();
    saved_order_.clear();
    for (const CandidateRow& row : candidates_.Snapshot()) {
      // The records made here are thrown away: NoteRowLocked is called for what it enters into the
      // maps, from which SnapshotLocked then builds the file.
      std::vector<JournalRecord> ignored;
      NoteRowLocked(row, ignored);
    }
    // Set before the first write, so that a failure there leaves the journal active without a
    // writer. The next record then makes AppendLocked write the whole file again.
    active_ = true;
    failing_ = false;
    try {
      std::error_code ec;
      // A folder that cannot be made fails the write below, which says so.
      fs::create_directories(file_.parent_path(), ec);
      ReplaceJournal(file_, SnapshotLocked(false, {}));
      writer_ = std::make_unique<JournalWriter>(file_, fs::file_size(file_));
    } catch (const std::exception& error) {
      ReportLocked(error);
    }
  }
}

// Goes on with the journal that was read instead of starting a new file. The maps are filled from
// its contents, so rows restored with the same values count as already written.
void SittingJournal::Continue(const JournaledSitting& sitting) {
  Listen();
  {
    std::lock_guard lock(mutex_);
    setup_ = sitting.setup;
    started_ = sitting.started;
    written_.clear();
    order_.clear();
    for (const JournaledRow& row : sitting.rows) {
      written_[row.exam_number] = row.values;
      order_.push_back(row.exam_number);
    }
    // Taken over so that a later rewrite of the whole file keeps the lines from before the resume.
    record_fails_ = sitting.record_fails;
    saved_written_.clear();
    continued_written_.clear();
    saved_order_.clear();
    for (const JournaledSavedAnswers& saved : sitting.saved) {
      saved_written_[saved.exam_number] = saved.answers;
      continued_written_[saved.exam_number] = saved.continued;
      saved_order_.push_back(saved.exam_number);
    }
    active_ = true;
    failing_ = false;
    try {
      // Hands over the length of the readable part, not the size of the file, so that new records
      // follow the last good one and not a torn tail.
      writer_ = std::make_unique<JournalWriter>(file_, sitting.valid_bytes);
    } catch (const std::exception& error) {
      ReportLocked(error);
    }
  }
  // Rows the restore could not bring back as journaled (a row missing from the roster copy)
  // are simply absent; anything that changed meanwhile is written now.
  OnListChange(ListChange{ListChange::Kind::kListFilled, 0, {}});
}

void SittingJournal::Started() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  // Set before the append: if that has to write the whole file, SnapshotLocked includes the start
  // because of this flag.
  started_ = true;
  AppendLocked({{std::string(kStarted)}});
}

// Ends the journal with one full rewrite instead of an append, so the closed record and the final
// rows reach the file together. When the journal is not active, only the listening ends.
void SittingJournal::Closed(const fs::path& zip_file) {
  StopListening();
  std::lock_guard lock(mutex_);
  if (!active_) return;
  // The rows as the end left them (statuses set while packing).
  for (const CandidateRow& row : candidates_.Snapshot()) {
    std::vector<JournalRecord> ignored;
    NoteRowLocked(row, ignored);
  }
  writer_.reset();
  try {
    ReplaceJournal(file_, SnapshotLocked(true, zip_file));
  } catch (const std::exception& error) {
    ReportLocked(error);
  }
  active_ = false;
}

// Reads the row afresh instead of relying on the change itself. If two quick changes are heard
// after both were made, the first call records the final values and the second finds no difference
// and writes nothing.
void SittingJournal::OnListChange(const ListChange& change) {
  if (change.kind == ListChange::Kind::kStatusCounted) return;
  std::lock_guard lock(mutex_);
  if (!active_) return;
  std::vector<JournalRecord> records;
  if (change.kind == ListChange::Kind::kRowChanged) {
    if (const auto row = candidates_.Row(change.exam_number)) NoteRowLocked(*row, records);
  } else {
    for (const CandidateRow& row : candidates_.Snapshot()) NoteRowLocked(row, records);
  }
  if (records.empty()) return;
  // A saved answer's file and folder are on disk before it is recorded, and a resume takes an
  // answer file without its record as it is: its record need not wait for the disk (it goes
  // with the next forced one, and a kill of the console loses nothing written). Everything
  // else is on disk before the report is answered.
  const bool only_saved = std::all_of(records.begin(), records.end(), [](const JournalRecord& r) {
    return !r.empty() && r.front() == kSaved;
  });
  AppendLocked(records, only_saved ? Durability::kWritten : Durability::kOnDisk);
}

void SittingJournal::OnRecordFail(std::string_view record) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  // Kept in memory as well, since a rewrite of the file takes these lines from here.
  record_fails_.emplace_back(record);
  AppendLocked({{std::string(kRecordFail), std::string(record)}});
}

// Adds records to out for whatever differs from the last noted state, updates that state, and
// returns whether anything was added. The caller holds mutex_.
bool SittingJournal::NoteRowLocked(const CandidateRow& row, std::vector<JournalRecord>& out) {
  const std::size_t before = out.size();
  JournaledValues values = ValuesOf(row);
  const auto it = written_.find(row.caption);
  // A row not noted before needs at least one value, so untouched candidates take no space. A
  // noted row is written on any difference, also when its values become empty; otherwise a resume
  // would bring back the cleared ones.
  if (it == written_.end() ? AnyValue(values) : it->second != values) {
    if (it == written_.end()) order_.push_back(row.caption);
    out.push_back(RowRecord(row.caption, values));
    written_[row.caption] = std::move(values);
  }
  NoteSavedLocked(row, out);
  return out.size() != before;
}

// Handles saved answers one by one: with three answers of which one has a new md5, a single record
// is added. An answer equal to the noted one is passed over.
void SittingJournal::NoteSavedLocked(const CandidateRow& row, std::vector<JournalRecord>& out) {
  const bool known = saved_written_.count(row.caption) != 0;
  if (!known && row.saved_answers.empty() && !row.continued) return;
  // From here on the exam number is entered in saved_order_, saved_written_ and continued_written_
  // alike. SnapshotLocked relies on this when it calls at() on both maps.
  if (!known) saved_order_.push_back(row.caption);
  std::vector<SavedAnswer>& written = saved_written_[row.caption];
  for (const SavedAnswer& answer : row.saved_answers) {
    const auto same = std::find_if(written.begin(), written.end(),
                                   [&](const SavedAnswer& a) { return a.file == answer.file; });
    if (same != written.end() && *same == answer) continue;
    out.push_back(SavedRecord(row.caption, answer));
    if (same != written.end()) {
      *same = answer;
    } else {
      written.push_back(answer);
    }
  }
  // A new entry starts as false, the value the reader also assumes without a record, so a first
  // false writes nothing.
  bool& continued = continued_written_[row.caption];
  if (continued != row.continued) {
    out.push_back(ContinuedRecord(row.caption, row.continued));
    continued = row.continued;
  }
}

// Writes records the caller has already entered into the noted state, and keeps exceptions from
// reaching whoever reported the change. The caller holds mutex_.
void SittingJournal::AppendLocked(const std::vector<JournalRecord>& records,
                                  Durability durability) {
  try {
    if (!writer_) {
      // After a failure the file may lack records or end torn: it is written whole again,
      // with everything noted so far (the new records included), then appended to.
      ReplaceJournal(file_, SnapshotLocked(false, {}));
      writer_ = std::make_unique<JournalWriter>(file_, fs::file_size(file_));
      if (failing_) diagnostics_.Write(kDiagnosticSitting, "the journal is written again");
      failing_ = false;
      return;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Only the last record of a batch asks to be forced to disk, which takes the earlier ones
      // with it: for three records the flags are false, false, true.
      writer_->Append(records[i], durability == Durability::kOnDisk && i + 1 == records.size());
    }
    if (failing_) diagnostics_.Write(kDiagnosticSitting, "the journal is written again");
    failing_ = false;
  } catch (const std::exception& error) {
    writer_.reset();  // opened again (its torn end cut) at the next record
    ReportLocked(error);
  }
}

// Logs the first failure of a run and stays silent until a write succeeds, so a full disk does not
// fill the log with one line per change.
void SittingJournal::ReportLocked(const std::exception& error) {
  if (failing_) return;
  failing_ = true;
  diagnostics_.Write(kDiagnosticSitting,
                     std::string("the sitting journal cannot be written: ") + error.what());
}

// Builds the shortest journal that reads back to the noted state: one record per row and per
// answer file, however often they changed. The header has to come first, as the reader checks
// record 0.
std::vector<JournalRecord> SittingJournal::SnapshotLocked(bool closed, const fs::path& zip) const {
  std::vector<JournalRecord> records;
  records.push_back({std::string(kHeader), std::string(kVersion)});
  for (const fs::path& test : setup_.tests) records.push_back({std::string(kTest), test.string()});
  records.push_back({std::string(kRoster), setup_.roster_copy.string(), setup_.roster_filter});
  records.push_back({std::string(kLogin), std::to_string(setup_.expected_count)});
  if (started_) records.push_back({std::string(kStarted)});
  for (const std::string& exam_number : order_) {
    records.push_back(RowRecord(exam_number, written_.at(exam_number)));
  }
  for (const std::string& record : record_fails_) {
    records.push_back({std::string(kRecordFail), record});
  }
  for (const std::string& exam_number : saved_order_) {
    for (const SavedAnswer& answer : saved_written_.at(exam_number)) {
      records.push_back(SavedRecord(exam_number, answer));
    }
    // A false is left out, because the reader starts from false.
    if (continued_written_.at(exam_number)) records.push_back(ContinuedRecord(exam_number, true));
  }
  if (closed) records.push_back({std::string(kClosed), zip.string()});
  return records;
}

}  // namespace lumora::server
