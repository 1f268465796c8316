#pragma once
// Text helpers private to the roster editor's core.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora {

// ASCII letter case ignored (field names, file extensions).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
std::string AsciiLower(std::string_view text);
// Blanks (space, tab, CR, LF) removed from both ends.
std::string_view TrimBlanks(std::string_view text);
// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace lumora
