#pragma once
// The work disk and the booth's folders on it. Texts keep the Windows form
// ("d:\ZUKTemp\"); the drive map gives the real folders.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lumora/common/drive_map.h"

namespace lumora::booth {

// The system drive of the booth (the drive map's "c:").
inline constexpr std::string_view kSystemDrive = "c:";

// The server's WorkDisk setting: 1 to 24 select "C:", "d:", ... "z:"; anything else (0 and
// non-numbers included) gives nothing, meaning the system drive.
std::optional<std::string> WorkDiskFromSetting(std::string_view setting);

struct WorkFolders {
  std::string work_disk{kSystemDrive};
  std::string TestFolder() const { return work_disk + "\\ZUKTest\\"; }
  std::string TempFolder() const { return work_disk + "\\ZUKTemp\\"; }
  std::string SaveFolder() const { return work_disk + "\\ZUKSave\\"; }
  std::string CandidateFolder(std::string_view exam_number) const {
    return SaveFolder() + std::string(exam_number) + "\\";
  }
  std::string EquipmentFolder() const { return work_disk + "\\test\\"; }
};

// A failure of the station itself whose text is meant for the candidate's box, in Chinese.
class BoothFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a name from the server (an exam number, a test file name) may become one folder or
// file name in the booth's folders: not empty, not ".", no "..", no separator ("\\", "/"), no drive
// (":"), nothing absolute, no NUL.
bool IsSafeOutsideName(std::string_view name);

// Whether `path` is `folder` itself or lies below it, compared lexically (the paths given
// are already resolved through the drive map, which keeps them inside their drive).
bool IsInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// The real path of a Windows-form text on the booth's drives. Throws BoothFailure naming
// the text when it lies on no mapped drive or climbs out of one.
std::filesystem::path LocalPath(const DriveMap& drives, std::string_view windows_path);

// The work disk's test, temp, save and candidate folders created (and the temp folder
// emptied), as the login does. Throws BoothFailure naming the folder that cannot be made.
void PrepareWorkFolders(const DriveMap& drives, const WorkFolders& folders,
                        std::string_view exam_number);

}  // namespace lumora::booth
