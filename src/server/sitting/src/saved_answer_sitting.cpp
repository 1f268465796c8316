/*
 * Rebuilds the candidates' saved-answer lists from the journal and the disk, and zips one
 * candidate's saved answers into the abnormal folder. The restore makes two passes, first over the
 * journal entries and then over the answer folders no entry covered, and both go through the same
 * lambda, which hands its result to the candidate list. Packing takes its file names from the
 * candidate row, not from a scan of the disk, so what the restore puts into the row decides what a
 * later zip holds. Trouble with a single file is logged or returned as text, so the caller can go
 * on.
 */
#include "lumora/server/sitting/saved_answer_sitting.h"

#include <algorithm>
#include <system_error>

#include "lumora/archive/zip_writer.h"
#include "lumora/common/ascii_text.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/common/replace_file.h"
#include "lumora/protocol/saved_answer.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/saved_answers.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/sitting/sitting_journal.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

// The list of the rescue zip: what each answer file is.
constexpr std::string_view kRescueListName = "SavedAnswers.txt";

bool SameFileName(const std::string& a, const std::string& b) { return SameText(a, b); }

}  // namespace

int RestoreSavedAnswers(const ServerPaths& paths, const std::vector<JournaledSavedAnswers>& saved,
                        CandidateList& candidates, DiagnosticLog& diagnostics) {
  int restored = 0;
  std::vector<std::string> seen;
  // Restores one candidate: journaled answers whose file is still there, then files in the folder
  // that the journal does not know. The list is taken by value so that its entries can be moved
  // out while the caller's journal data stays untouched.
  const auto restore = [&](const std::string& exam_number, std::vector<SavedAnswer> journaled,
                           bool continued) {
    const auto row = candidates.Row(exam_number);
    const auto folder = SavedAnswerFolder(paths, exam_number);
    if (!row || !folder) return;
    // Noted under the caption of the row, which the second pass compares with folder names without
    // regard to case.
    seen.push_back(row->caption);
    std::vector<SavedAnswer> kept;
    for (SavedAnswer& answer : journaled) {
      std::error_code ec;
      if (fs::is_regular_file(*folder / answer.file, ec)) {
        kept.push_back(std::move(answer));
      } else {
        diagnostics.Write(
            kDiagnosticSitting,
            "the saved answer " + (*folder / answer.file).string() + " of the journal is missing");
      }
    }
    // Stored and answered 200 but not journaled: the rename is atomic, so the file is whole.
    std::error_code ec;
    // A folder that does not exist sets ec, so the loop body does not run and the journaled part
    // stands alone.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code ignored;  // an entry that cannot be examined is not a saved answer
      if (!it->is_regular_file(ignored) || IsTemporaryFileName(name) ||
          !protocol::IsSavedAnswerName(name)) {
        continue;
      }
      // Without this check a journaled answer would be listed and counted twice, once from each
      // source.
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const SavedAnswer& a) { return SameFileName(a.file, name); })) {
        continue;
      }
      try {
        // A bare file yields only its name, digest and size, so the two fields between stay empty.
        // Both reads may throw; then just this file is left out.
        kept.push_back({name,
                        Md5HexOfFile(it->path()),
                        {},
                        {},
                        static_cast<std::uint64_t>(fs::file_size(it->path()))});
        diagnostics.Write(kDiagnosticSitting, "the saved answer " + it->path().string() +
                                                  " had no journal record; taken as it is");
      } catch (const std::exception& error) {
        diagnostics.Write(kDiagnosticSitting, error.what());
      }
    }
    // Counted before the next line moves the list away.
    restored += static_cast<int>(kept.size());
    candidates.RestoreSavedAnswers(exam_number, std::move(kept), continued);
  };
  for (const JournaledSavedAnswers& entry : saved) {
    restore(entry.exam_number, entry.answers, entry.continued);
  }
  std::error_code ec;
  // Second pass, for folders without a journal entry. A folder whose name matches no candidate row
  // is dropped inside the lambda.
  for (fs::directory_iterator it(paths.saved_answers, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ignored;  // an entry that cannot be examined is skipped like a file
    const std::string number = it->path().filename().string();
    if (!it->is_directory(ignored)) continue;
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const std::string& s) { return SameFileName(s, number); })) {
      continue;
    }
    restore(number, {}, false);
  }
  return restored;
}

std::string SavedAnswerZipName(const std::string& exam_number) {
  return exam_number + "_saved.zip";
}

// Reports failure through the returned error text and the monitor log rather than by throwing.
SavedAnswerRescue PackSavedAnswers(const ServerPaths& paths, const CandidateRow& row,
                                   LineLog& monitor_log, const std::string& time_text) {
  SavedAnswerRescue rescue;
  rescue.exam_number = row.caption;
  rescue.zip = paths.abnormal / SavedAnswerZipName(row.caption);
  const auto folder = SavedAnswerFolder(paths, row.caption);
  std::vector<ZipSource> sources;
  std::string list;
  for (const SavedAnswer& answer : row.saved_answers) {
    if (!folder) break;
    sources.push_back({*folder / answer.file, answer.file, false});
    // One tab-separated line per answer: file, MD5, item, sub, size.
    list += answer.file + "\t" + answer.md5 + "\t" + answer.item + "\t" + answer.sub + "\t" +
            std::to_string(answer.size) + "\r\n";
  }
  try {
    std::error_code ec;
    // A folder that cannot be made fails the write below, which says so.
    fs::create_directories(paths.abnormal, ec);
    // On disk the list carries the exam number, so lists of different candidates do not collide;
    // inside the zip it has the plain name.
    const fs::path list_file = paths.abnormal / (row.caption + "_" + std::string(kRescueListName));
    ReplaceFileAtomically(list_file, list);
    sources.push_back({list_file, std::string(kRescueListName), false});
    const ZipWriteResult written = WriteZip(rescue.zip, sources);
    fs::remove(list_file, ec);  // already in the zip; one left behind costs only disk space
    // The list itself is one of the added files: three answers and the list give 4 - 1 = 3.
    rescue.answers = written.added - 1;
    for (const SkippedFile& skipped : written.skipped) {
      rescue.error +=
          (rescue.error.empty() ? "" : "; ") + skipped.path.string() + ": " + skipped.reason;
    }
  } catch (const std::exception& error) {
    rescue.error = error.what();
  }
  // Skipped files leave an error text even though a zip was written, so a partial zip with at
  // least one answer still counts as packed.
  if (rescue.error.empty() || rescue.answers > 0) {
    monitor_log.Add(time_text + " " + row.caption + " 没有答案包, 已存答案 " +
                    std::to_string(rescue.answers) + " 个打包到 " + rescue.zip.string());
  } else {
    monitor_log.Add(time_text + " " + row.caption + " 没有答案包, 已存答案不能打包到 " +
                    rescue.zip.string());
  }
  return rescue;
}

}  // namespace lumora::server
