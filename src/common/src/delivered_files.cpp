#include "lumora/common/delivered_files.h"

#include <string>
#include <system_error>

namespace lumora {

namespace fs = std::filesystem;

fs::path InstalledDataFolder(const fs::path& executable_folder, std::string_view part) {
  if (executable_folder.empty()) return {};
  return (executable_folder / ".." / "share" / "lumora" / std::string(part)).lexically_normal();
}

bool IsInstalledProgram(const fs::path& executable_folder, std::string_view part) {
  // A trailing separator ("/usr/bin/") leaves an empty last part; the folder's name is the one
  // before it.
  const fs::path folder =
      executable_folder.has_filename() ? executable_folder : executable_folder.parent_path();
  if (folder.filename() != "bin") return false;
  std::error_code ec;
  return fs::is_directory(InstalledDataFolder(folder, part), ec);
}

fs::path DeliveredFileFolder(const fs::path& executable_folder, std::string_view part,
                             std::string_view name) {
  std::error_code ec;
  if (fs::is_regular_file(executable_folder / std::string(name), ec)) return executable_folder;
  const fs::path installed = InstalledDataFolder(executable_folder, part);
  if (!installed.empty() && fs::is_regular_file(installed / std::string(name), ec)) {
    return installed;
  }
  return executable_folder;
}

}  // namespace lumora
