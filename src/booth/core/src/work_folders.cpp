#include "lumora/booth/work_folders.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth {

namespace fs = std::filesystem;

std::optional<std::string> WorkDiskFromSetting(std::string_view setting) {
  int64_t value = 0;
  if (!ParseIniInteger(setting, value) || value < 1 || value > 24) return std::nullopt;
  if (value == 1) return std::string("C:");
  return std::string(1, static_cast<char>('c' + value - 1)) + ":";
}

bool IsInsideFolder(const fs::path& folder, const fs::path& path) {
  const fs::path a = folder.lexically_normal();
  const fs::path b = path.lexically_normal();
  const auto end = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first;
  // "d:/ZUKTemp/" normalises with an empty last element, which any path below it lacks.
  return end == a.end() || (std::next(end) == a.end() && end->empty());
}

bool IsSafeOutsideName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

fs::path LocalPath(const DriveMap& drives, std::string_view windows_path) {
  auto local = drives.ToLocal(windows_path);
  if (!local) {
    // Shown to the candidate as it is: in the station's language.
    throw BoothFailure("路径'" + std::string(windows_path) +
                       "'不在本考试机的磁盘上, 请找监考老师处理!");
  }
  return *local;
}

void PrepareWorkFolders(const DriveMap& drives, const WorkFolders& folders,
                        std::string_view exam_number) {
  auto make = [&](const std::string& folder) {
    if (!drives.ForceDirectories(folder)) {
      throw BoothFailure("不能建立考试目录'" + folder + "', 请找监考老师处理!");
    }
  };
  make(folders.EquipmentFolder());
  const std::string list[] = {folders.TestFolder(), folders.TempFolder(), folders.SaveFolder(),
                              folders.CandidateFolder(exam_number)};
  for (const auto& folder : list) make(folder);
  try {
    DeleteDirectory(LocalPath(drives, folders.TempFolder()), drives);
  } catch (const fs::filesystem_error&) {
    // An emptying that fails half-way leaves files the unpacking overwrites.
  }
  for (const auto& folder : list) make(folder);
}

}  // namespace lumora::booth
