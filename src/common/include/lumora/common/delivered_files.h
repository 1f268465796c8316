#pragma once
// Files delivered with a program ("blank.xml" of the roster editor, the server's print
// layout). A program run from its build folder, or from a folder it was copied into with its
// files, finds them beside its executable. An installed program lies in "<prefix>/bin" and
// finds them in its installed data folder "<prefix>/share/lumora/<part>" ("/usr/share/lumora/
// rosterpad" for /usr/bin/lumora-rosterpad), wherever the prefix is.

#include <filesystem>
#include <string_view>

namespace lumora {

// "<executable_folder>/../share/lumora/<part>", normalized; empty for an empty folder.
std::filesystem::path InstalledDataFolder(const std::filesystem::path& executable_folder,
                                          std::string_view part);

// Whether the program in `executable_folder` is an installed one: the folder is named "bin"
// and the installed data folder of `part` exists beside it.
bool IsInstalledProgram(const std::filesystem::path& executable_folder, std::string_view part);

// The folder that holds the delivered file `name`: the executable's folder when the file is
// there, else the installed data folder when the file is there. When neither holds it, the
// executable's folder, so that the caller's "not found" names the place it was first looked.
std::filesystem::path DeliveredFileFolder(const std::filesystem::path& executable_folder,
                                          std::string_view part, std::string_view name);

}  // namespace lumora
