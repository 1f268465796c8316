#pragma once
// Windows drive letters of the booth mapped onto Linux folders.
//
// Texts that cross the wire or land in files keep the Windows form ("c:\ZUKSave\0101.zip");
// on disk we use real paths. A DriveMap says which folder stands for each drive "c:" ... "z:"
// (`--drive c:=/srv/exam/c`, repeatable); a drive that is not mapped does not exist.
//
// Windows names are case-insensitive: when a path is resolved, each part that does not exist
// with the given spelling takes the spelling of an existing entry that differs only in ASCII
// letter case (the first in byte order), so "c:\zuksave" and "C:\ZUKSave" are one folder.
// Parts that exist nowhere keep the spelling given, so new files get the name asked for.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class DriveMap {
 public:
  // "c:" ... "z:" in lower case for a drive text of letter and colon (any case, an optional
  // trailing "\" or "/"), empty for anything else.
  static std::string NormalizeDrive(std::string_view drive);

  // Maps a drive to a folder (made absolute). Throws std::invalid_argument for a drive text
  // outside "c:" ... "z:" or an empty folder.
  void Map(std::string_view drive, const std::filesystem::path& root);

  // Takes one `--drive` value "c:=/dir". Throws std::invalid_argument with a clear message.
  void AddOption(std::string_view option);

  // Takes every "--drive VALUE" and "--drive=VALUE" from `args` and removes them, leaving
  // the other arguments in order. Throws std::invalid_argument for a bad or missing value.
  void TakeOptions(std::vector<std::string>& args);

  // True when the drive is mapped.
  bool IsMapped(std::string_view drive) const;
  // True when the drive is mapped and its folder exists.
  bool Exists(std::string_view drive) const;
  // The folder of a mapped drive.
  std::optional<std::filesystem::path> Root(std::string_view drive) const;
  // Every mapped folder.
  std::vector<std::filesystem::path> Roots() const;

  // The real path of a Windows-form path text ("c:\ZUKSave\0101.zip", "d:", "c:/a/b"; "\"
  // and "/" both separate). Nothing for an unmapped drive, a text without drive or a ".."
  // that climbs above the drive's root. A trailing separator stays ("c:\ZUKLog\" gives
  // ".../ZUKLog/").
  std::optional<std::filesystem::path> ToLocal(std::string_view windows_path) const;

  // The Windows-form text of a real path below a mapped folder ("c:\ZUKSave\0101.zip"; a
  // drive's folder itself gives "c:\"); nothing for a path outside every mapped folder.
  // When folders nest, the deepest one names the drive.
  std::optional<std::string> ToWindows(const std::filesystem::path& local) const;

  // Creates a Windows-form folder with its missing parents below an existing drive folder.
  // False when the drive does not exist or the folder cannot be created.
  bool ForceDirectories(std::string_view windows_folder) const;

  // The booth's default folder for the system drive "c:": $XDG_DATA_HOME/lumora/booth/c
  // ($HOME/.local/share when XDG_DATA_HOME is unset).
  static std::filesystem::path DefaultSystemDriveRoot();

 private:
  std::map<std::string, std::filesystem::path> roots_;  // "c:" -> absolute folder
};

}  // namespace lumora
