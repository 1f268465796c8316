#pragma once
// What a sitting does with the answers booths saved on the console as they were made: put
// them back on a resume, and pack those of candidates without a final package at the end.

#include <filesystem>
#include <string>
#include <vector>

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class CandidateList;
class LineLog;
struct CandidateRow;
struct JournaledSavedAnswers;
struct ServerPaths;

// Puts the journaled saved answers back into the rows: each whose file is still in the
// candidate's folder (a missing one goes to the diagnostic log), and each answer file that lies
// there without a record (the console stopped between storing it and journaling it), with its
// digest taken from the file. Returns how many answers the rows hold.
int RestoreSavedAnswers(const ServerPaths& paths, const std::vector<JournaledSavedAnswers>& saved,
                        CandidateList& candidates, DiagnosticLog& diagnostics);

// A candidate whose saved answers were packed at the end because no final package came.
struct SavedAnswerRescue {
  std::string exam_number;
  std::filesystem::path zip;  // "<exam number>_saved.zip" in the abnormal-candidate folder
  int answers = 0;
  std::string error;  // the zip could not be written (then `zip` is where it was meant to go)
};

// The name of the rescue zip: never taken for a candidate's signed package ("N.zip").
std::string SavedAnswerZipName(const std::string& exam_number);

// Packs the saved answers of `row` (with a list of what each file is) into its rescue zip and
// notes it in the monitor log.
SavedAnswerRescue PackSavedAnswers(const ServerPaths& paths, const CandidateRow& row,
                                   LineLog& monitor_log, const std::string& time_text);

}  // namespace lumora::server
