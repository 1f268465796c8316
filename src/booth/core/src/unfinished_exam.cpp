#include "lumora/booth/unfinished_exam.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "lumora/booth/booth_settings.h"
#include "lumora/booth/broadcast_receiver.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/booth/more_inf.h"
#include "lumora/common/ini_file.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kItemTableName = "Information.xml";
constexpr std::string_view kAnswerListName = "ksda.xml";
constexpr std::string_view kPageSuffix = ".w";

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

bool CopyOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The answer files the item table names: recordings and saved answer pages, plain names only
// (the table comes with the test; nothing outside the temp folder is read).
std::vector<std::string> AnswerNames(const fs::path& table) {
  std::vector<std::string> names;
  DataPacket items = DataPacket::LoadFromFile(table);
  items.ClearFilter();
  for (const TRowItem& row : ReadRowItems(items)) {
    std::string name = row.file_path;
    if (row.file_type == kRowHtml) name += kPageSuffix;
    if (row.file_type != kRowRecord && row.file_type != kRowHtml) continue;
    if (!name.empty() && IsPlainFileName(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> AnswerFileNames(const fs::path& temp_folder) {
  if (!IsFile(temp_folder / std::string(kItemTableName))) return {};
  try {
    return AnswerNames(temp_folder / std::string(kItemTableName));
  } catch (const std::exception&) {
    return {};
  }
}

std::string TempFolderOwner(const fs::path& temp_folder) {
  if (!IsFile(temp_folder / std::string(kMoreInfName))) return {};
  try {
    return TrimText(
        IniFile(temp_folder / std::string(kMoreInfName)).ReadString("UserInf", "UserID", ""));
  } catch (const std::exception&) {
    return {};
  }
}

std::string KeptStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string KeptAnswersLine(const KeptAnswers& kept) {
  return kept.exam_number + " 未完成考试的答案已另存到 " + kept.folder + " (" +
         std::to_string(kept.files.size()) + " 个文件)";
}

std::optional<KeptAnswers> KeepUnfinishedAnswers(const DriveMap& drives, const WorkFolders& folders,
                                                 std::string_view stamp) {
  const auto temp = drives.ToLocal(folders.TempFolder());
  if (!temp || !IsFile(*temp / std::string(kItemTableName))) return std::nullopt;
  std::vector<std::string> answers;
  for (const std::string& name : AnswerFileNames(*temp)) {
    if (IsFile(*temp / name)) answers.push_back(name);
  }
  if (answers.empty()) return std::nullopt;
  KeptAnswers kept;
  // An unreadable MoreInf.ini leaves the copy unnamed by candidate.
  kept.exam_number = TempFolderOwner(*temp);
  if (!IsPlainFileName(kept.exam_number)) kept.exam_number.clear();
  const std::string owner = kept.exam_number.empty() ? "未知考生" : kept.exam_number;
  kept.folder = folders.SaveFolder() + owner + "_" + std::string(stamp) + "\\";
  if (!drives.ForceDirectories(kept.folder)) return std::nullopt;
  const auto target = drives.ToLocal(kept.folder);
  if (!target) return std::nullopt;
  std::error_code ec;
  // The candidate folder first: the temp folder's files are the newer where both have one.
  std::optional<fs::path> candidate;
  if (!kept.exam_number.empty()) candidate = drives.ToLocal(folders.CandidateFolder(owner));
  if (candidate) {
    for (const auto& entry : fs::directory_iterator(*candidate, ec)) {
      const std::string name = entry.path().filename().string();
      if (IsFile(entry.path()) && CopyOver(entry.path(), *target / name)) {
        kept.files.push_back(name);
      }
    }
  }
  // The candidate folder gets the answers only the temp folder held (the recording the
  // station died in): what the collection packs from there.
  if (candidate && drives.ForceDirectories(folders.CandidateFolder(owner))) {
    for (const std::string& name : answers) {
      if (!IsFile(*candidate / name)) CopyOver(*temp / name, *candidate / name);
    }
  }
  // The answers leave the temp folder (which the next login empties) for the kept copy; the
  // candidate's information files are copied.
  const auto keep = [&](const std::string& name, bool move) {
    if (!IsFile(*temp / name)) return;
    std::error_code move_error;
    if (move) fs::rename(*temp / name, *target / name, move_error);
    if (!move || move_error) {
      if (!CopyOver(*temp / name, *target / name)) return;
    }
    if (std::find(kept.files.begin(), kept.files.end(), name) == kept.files.end()) {
      kept.files.push_back(name);
    }
  };
  for (const std::string& name : answers) keep(name, true);
  keep(std::string(kMoreInfName), false);
  keep(std::string(kAnswerListName), false);
  return kept;
}

}  // namespace lumora::booth
