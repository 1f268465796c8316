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
constexpr std::string_view kVersion = "1";
constexpr std::string_view kTest = "test";      // package path
constexpr std::string_view kRoster = "roster";  // copy path, filter
constexpr std::string_view kLogin = "login";    // expected count
constexpr std::string_view kStarted = "started";
constexpr std::string_view kRow = "row";                // exam number, journaled values
constexpr std::string_view kRecordFail = "recordfail";  // one record-fail record
constexpr std::string_view kClosed = "closed";          // zip path

JournaledValues ValuesOf(const CandidateRow& row) {
  JournaledValues values;
  for (std::size_t i = 0; i < kJournaledSubItems.size(); ++i) {
    values[i] = row.sub_items[static_cast<std::size_t>(kJournaledSubItems[i])];
  }
  values[kJournaledResetAddress] = row.reset_address;
  values[kJournaledResetStageMark] = row.reset_stage_mark;
  return values;
}

bool AnyValue(const JournaledValues& values) {
  return std::any_of(values.begin(), values.end(), [](const auto& v) { return !v.empty(); });
}

JournalRecord RowRecord(const std::string& exam_number, const JournaledValues& values) {
  JournalRecord record{std::string(kRow), exam_number};
  record.insert(record.end(), values.begin(), values.end());
  return record;
}

int NumberOr(const std::string& text, int fallback) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

JournalReadOutcome ReadSittingJournal(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Fail(SittingErrc::kJournalMissing, file.string());
  JournalContents contents;
  try {
    contents = ReadJournal(file);
  } catch (const std::system_error& error) {
    return Fail(SittingErrc::kJournalUnreadable, error.what());
  }
  if (contents.records.empty() || contents.records.front().size() < 2 ||
      contents.records.front()[0] != kHeader) {
    return Fail(SittingErrc::kNotAJournal, file.string());
  }

  JournaledSitting s;
  s.torn_tail = contents.torn_tail;
  s.damaged_records = contents.damaged_records;
  s.valid_bytes = contents.valid_bytes;
  std::map<std::string, std::size_t> row_index;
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
      std::copy_n(r.begin() + 2, std::min(r.size() - 2, row.values.size()), row.values.begin());
      const auto [it, fresh] = row_index.emplace(row.exam_number, s.rows.size());
      if (fresh) {
        s.rows.push_back(std::move(row));
      } else {
        s.rows[it->second] = std::move(row);
      }
    } else if (kind == kRecordFail && r.size() >= 2) {
      s.record_fails.push_back(r[1]);
    } else if (kind == kClosed && r.size() >= 2) {
      s.closed = true;
      s.zip_file = r[1];
    } else {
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

SittingJournal::~SittingJournal() { StopListening(); }

bool SittingJournal::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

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

fs::path SittingJournal::KeepAside() {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return {};
  const std::string base = file_.string() + "." + time_text_("YMDHM");
  fs::path aside = base;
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

void SittingJournal::Begin(const SittingSetup& setup) {
  // An unfinished sitting's journal is the only record of it: keep it; a closed one holds
  // nothing its zip does not.
  const JournalReadOutcome previous = ReadSittingJournal(file_);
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
    writer_.reset();
    setup_ = setup;
    started_ = false;
    written_.clear();
    order_.clear();
    record_fails_.clear();
    for (const CandidateRow& row : candidates_.Snapshot()) {
      const JournaledValues values = ValuesOf(row);
      if (!AnyValue(values)) continue;
      written_[row.caption] = values;
      order_.push_back(row.caption);
    }
    active_ = true;
    failing_ = false;
    try {
      std::error_code ec;
      fs::create_directories(file_.parent_path(), ec);
      ReplaceJournal(file_, SnapshotLocked(false, {}));
      writer_ = std::make_unique<JournalWriter>(file_, fs::file_size(file_));
    } catch (const std::exception& error) {
      ReportLocked(error);
    }
  }
}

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
    record_fails_ = sitting.record_fails;
    active_ = true;
    failing_ = false;
    try {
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
  started_ = true;
  AppendLocked({{std::string(kStarted)}});
}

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
  if (!records.empty()) AppendLocked(records);
}

void SittingJournal::OnRecordFail(std::string_view record) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  record_fails_.emplace_back(record);
  AppendLocked({{std::string(kRecordFail), std::string(record)}});
}

bool SittingJournal::NoteRowLocked(const CandidateRow& row, std::vector<JournalRecord>& out) {
  JournaledValues values = ValuesOf(row);
  const auto it = written_.find(row.caption);
  if (it == written_.end()) {
    if (!AnyValue(values)) return false;
    order_.push_back(row.caption);
  } else if (it->second == values) {
    return false;
  }
  out.push_back(RowRecord(row.caption, values));
  written_[row.caption] = std::move(values);
  return true;
}

void SittingJournal::AppendLocked(const std::vector<JournalRecord>& records) {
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
      writer_->Append(records[i], i + 1 == records.size());
    }
    if (failing_) diagnostics_.Write(kDiagnosticSitting, "the journal is written again");
    failing_ = false;
  } catch (const std::exception& error) {
    writer_.reset();  // opened again (its torn end cut) at the next record
    ReportLocked(error);
  }
}

void SittingJournal::ReportLocked(const std::exception& error) {
  if (failing_) return;
  failing_ = true;
  diagnostics_.Write(kDiagnosticSitting,
                     std::string("the sitting journal cannot be written: ") + error.what());
}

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
  if (closed) records.push_back({std::string(kClosed), zip.string()});
  return records;
}

}  // namespace lumora::server
