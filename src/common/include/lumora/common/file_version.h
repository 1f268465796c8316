#pragma once
// Version texts of our executable files.
//
// Every Lumora program carries its version as a marker compiled in by CMake
// (lumora_stamp_version(target) in src/common/CMakeLists.txt): the bytes "LUMORA", 0x1F,
// "FILEVERSION", 0x1F, then "a.b.c.d" from the project version (missing parts 0) and a NUL.
// A file's version is found by searching the file's bytes for that marker; the first
// marker followed by a well-formed four-part version counts.

#include <filesystem>
#include <string>

namespace lumora {

// "major.minor" of the file's version; empty when the file does not exist or carries no
// version marker.
std::string FileVersionShort(const std::filesystem::path& file);

// "a.b.c.d" of the file's version; empty when the file carries no version marker.
std::string FileVersionFull(const std::filesystem::path& file);

// Path of the running program's own executable file (/proc/self/exe); empty when unknown.
std::filesystem::path ProgramFilePath();

}  // namespace lumora
