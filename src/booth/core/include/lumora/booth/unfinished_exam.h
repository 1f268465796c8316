#pragma once
// The answers of an exam that never finished: the station was killed, lost power or was reset
// while the candidate sat. The recordings are in the temp folder (the one being recorded
// there only) and in the candidate folder; the next login empties the temp folder and the
// next exam of the same number overwrites the candidate folder. Before either happens the
// booth keeps a dated copy beside the candidate folder that it never deletes, and completes
// the candidate folder with what only the temp folder held, so that the proctor's collection
// (control code 512) brings every recording there is.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/booth/work_folders.h"
#include "lumora/common/drive_map.h"

namespace lumora::booth {

struct KeptAnswers {
  std::string exam_number;         // [UserInf] UserID of the temp folder's MoreInf.ini
  std::string folder;              // Windows form: save folder + number + "_" + stamp + "\"
  std::vector<std::string> files;  // the names kept there
};

// Keeps the answers an unfinished exam left on the work disk of `folders`: nothing when the
// temp folder holds no item table or none of its recordings and answer pages. `stamp` names
// the copy ("20270102-223000"). Errors of single files are skipped; what was copied stays.
std::optional<KeptAnswers> KeepUnfinishedAnswers(const DriveMap& drives, const WorkFolders& folders,
                                                 std::string_view stamp);

// The answer files (recordings, saved answer pages) the item table of a temp folder names,
// plain names only; nothing when it holds no readable item table.
std::vector<std::string> AnswerFileNames(const std::filesystem::path& temp_folder);

// [UserInf] UserID of the temp folder's MoreInf.ini, trimmed; empty when there is none.
std::string TempFolderOwner(const std::filesystem::path& temp_folder);

// The local time as the kept copies are named ("20270102-223000").
std::string KeptStamp();

// The debug log line that says where the answers went.
std::string KeptAnswersLine(const KeptAnswers& kept);

}  // namespace lumora::booth
