#pragma once
// MD5 digests as 32 lower-case hexadecimal digits, the form the saved-answer requests carry:
// of a file read in pieces, and of bytes in memory.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora {

// Throws std::system_error when the file cannot be read.
std::string Md5HexOfFile(const std::filesystem::path& file);
std::string Md5HexOf(std::string_view bytes);

}  // namespace lumora
