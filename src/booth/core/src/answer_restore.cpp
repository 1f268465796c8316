/*
 * Brings back the answers saved on the server so that a broken-off exam can go on from where it
 * stopped. The saved list is worked through one entry at a time: a download into a part file, then
 * a worker job that checks, renames, decodes and copies it, then the next entry. Each transfer or
 * job carries a ticket tied to the current step, and an event that doesn't match both the ticket
 * and the awaited kind is ignored. A failed entry is logged and passed over, so it never holds up
 * the rest. From the names that came back, a separate function works out the row to continue at.
 */
#include "lumora/booth/answer_restore.h"

#include <algorithm>
#include <system_error>

#include "lumora/booth/booth_ui.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_command.h"
#include "lumora/security/file_digest.h"

namespace lumora::booth {

namespace fs = std::filesystem;
namespace cmd = protocol;

namespace {

// Marks a file still being fetched or not yet checked; the suffix goes after the full name, so
// "a.wov" is fetched as "a.wov.part" and can't be taken for an answer.
constexpr std::string_view kPartSuffix = ".part";

// The last part of a FilePath text ("\" and "/" both separate).
std::string BaseName(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot only: "q.1.wav" gives "q.1", and a name without a dot comes back whole.
std::string Stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool Listed(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
    return protocol::EqualsIgnoreCase(listed, name);
  });
}

// Whether the recording `file` (a FilePath text) came back, as its WAV or its ".wov".
bool RecordingRestored(const std::vector<std::string>& restored, std::string_view file) {
  // Only the stem counts, because the row may name a WAV while the server kept the packed form:
  // "rec\Q3.wav" gives "Q3", which matches a restored "q3.wov".
  const std::string stem = Stem(BaseName(file));
  return Listed(restored, stem + ".wav") || Listed(restored, stem + ".wov");
}

// Puts a checked answer in place: the fetched file under its name, a ".wov" with its WAV
// beside it, copies in the candidate folder. Runs on the worker.
Status<BoothErrc> PlaceAnswer(AudioTools& audio, const fs::path& part, const fs::path& target,
                              const fs::path& candidate_folder, const std::string& md5) {
  try {
    // The check comes before the rename, so bytes that don't match the listed MD5 never appear
    // under an answer's real name.
    if (Md5HexOfFile(part) != md5) {
      std::error_code ignored;  // a damaged fetch is only dropped
      fs::remove(part, ignored);
      return Fail(BoothErrc::kTransferFailed, "MD5 differs from the console's: " + part.string());
    }
    fs::rename(part, target);
    std::vector<fs::path> placed{target};
    if (protocol::EqualsIgnoreCase(target.extension().string(), ".wov")) {
      fs::path wav = target;
      wav.replace_extension(".wav");
      // A packed answer counts only once its WAV exists too; a failure here keeps the name out of
      // restored_.
      if (!audio.DecodeWov(target, wav)) {
        return Fail(BoothErrc::kWriteFailed, "cannot decode " + target.string());
      }
      // The packed form stays the one the first station made: it is marked newer than its
      // WAV, so the packaging takes it instead of converting again.
      fs::last_write_time(target, fs::file_time_type::clock::now());
      placed.push_back(wav);
    }
    fs::create_directories(candidate_folder);
    for (const fs::path& file : placed) {
      fs::copy_file(file, candidate_folder / file.filename(), fs::copy_options::overwrite_existing);
    }
    return {};
  } catch (const std::exception& error) {
    return Fail(BoothErrc::kWriteFailed, error.what());
  }
}

}  // namespace

// Finds the row at which a continued exam starts: the one after the last recording of the unbroken
// restored run. With rows play, record A, play, record B and only A restored, A moves start to 2
// and B stops the search, so the result is 2 and the prompt before B is played again. A recording
// restored after a gap doesn't count.
std::size_t ContinuationStartRow(const std::vector<TRowItem>& rows,
                                 const std::vector<std::string>& restored) {
  std::size_t start = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const TRowItem& item = rows[row];
    // An HTML row ends the search whatever was restored, and the rows between the last restored
    // recording and this one are run again.
    if (item.file_type == kRowHtml) return start;
    if (item.file_type != kRowRecord) continue;
    if (!RecordingRestored(restored, item.file_path)) return start;
    start = row + 1;
  }
  // Reached when no HTML row and no missing recording stopped the search, so nothing is left to
  // run; this also holds for a table without any recording rows.
  return rows.size();
}

// Starts a new run and returns its first download, or no commands at all when `saved` is empty.
// step_ is counted on, not set back, so late answers to an earlier run can't match a new ticket.
FlowCommands AnswerRestore::Begin(std::string exam_number,
                                  std::vector<protocol::SavedAnswerEntry> saved,
                                  fs::path temp_folder, fs::path candidate_folder) {
  exam_number_ = std::move(exam_number);
  saved_ = std::move(saved);
  temp_folder_ = std::move(temp_folder);
  candidate_folder_ = std::move(candidate_folder);
  next_ = 0;
  waiting_ = Waiting::kNothing;
  restored_.clear();
  ++step_;
  return Fetch();
}

// Doesn't stop a transfer or job already under way; the new step number and kNothing make On()
// ignore its result. The names in restored_ stay until the next Begin().
void AnswerRestore::Cancel() {
  saved_.clear();
  next_ = 0;
  waiting_ = Waiting::kNothing;
  ++step_;
}

// Asks for the entry at next_. Past the end it returns nothing and waiting_ stays kNothing, which
// is how the run ends.
FlowCommands AnswerRestore::Fetch() {
  FlowCommands out;
  if (next_ >= saved_.size()) return out;
  const protocol::SavedAnswerEntry& entry = saved_[next_];
  ++step_;
  waiting_ = Waiting::kTransfer;
  TransferRequest request;
  request.kind = TransferRequest::Kind::kGet;
  request.command = std::string(cmd::HttpCommandPath(cmd::HttpCommand::kSavedAnswer));
  request.query = {{std::string(cmd::param::kUser), exam_number_},
                   {std::string(cmd::param::kFile), entry.file}};
  request.file = temp_folder_ / (entry.file + std::string(kPartSuffix));
  out.push_back(StartTransfer{CurrentTicket(), std::move(request)});
  return out;
}

FlowCommands AnswerRestore::On(const FlowEvent& event) {
  FlowCommands out;
  if (const auto* transfer = std::get_if<TransferDone>(&event)) {
    if (waiting_ != Waiting::kTransfer || !(transfer->ticket == CurrentTicket())) return out;
    const protocol::SavedAnswerEntry& entry = saved_[next_];
    const fs::path part = temp_folder_ / (entry.file + std::string(kPartSuffix));
    if (!transfer->reply.ok()) {
      out.push_back(
          LogLine{"续考答案下载失败: " + entry.file + "  " + transfer->reply.outcome.Describe()});
      std::error_code ignored;  // what arrived of a failed fetch is not an answer
      fs::remove(part, ignored);
      waiting_ = Waiting::kNothing;
      ++next_;
      FlowCommands more = Fetch();
      out.insert(out.end(), more.begin(), more.end());
      return out;
    }
    // The job gets a step of its own, so its ticket differs from that of the download just
    // answered.
    ++step_;
    waiting_ = Waiting::kJob;
    AudioTools* audio = &audio_;
    // The job gets its own copies of the paths and the MD5: it runs on the worker, and Cancel()
    // may clear saved_, which `entry` refers to, before it is done.
    const fs::path target = temp_folder_ / entry.file;
    const fs::path candidate = candidate_folder_;
    const std::string md5 = entry.md5;
    out.push_back(RunJob{CurrentTicket(), [audio, part, target, candidate, md5] {
                           return PlaceAnswer(*audio, part, target, candidate, md5);
                         }});
    return out;
  }
  if (const auto* job = std::get_if<JobDone>(&event)) {
    if (waiting_ != Waiting::kJob || !(job->ticket == CurrentTicket())) return out;
    const protocol::SavedAnswerEntry& entry = saved_[next_];
    if (job->outcome.ok()) {
      restored_.push_back(entry.file);
      out.push_back(LogLine{"续考答案已取回: " + entry.file});
    } else {
      out.push_back(LogLine{"续考答案不能使用: " + entry.file + "  " + job->outcome.Describe()});
    }
    // A good and a bad result both move on to the next entry; only the good one was added to
    // restored_.
    waiting_ = Waiting::kNothing;
    ++next_;
    FlowCommands more = Fetch();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace lumora::booth
