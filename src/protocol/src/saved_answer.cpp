#include "lumora/protocol/saved_answer.h"

#include <algorithm>

#include "lumora/protocol/ascii.h"

namespace lumora::protocol {
namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() &&
         EqualsIgnoreCase(text.substr(text.size() - tail.size()), tail);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsSavedAnswerName(std::string_view name) {
  if (name.empty() || name.size() > kSavedAnswerNameMax) return false;
  // A leading dot would hide the file and is the temporary files' own form; a trailing dot or
  // blank is dropped by Windows.
  if (name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (std::string_view("/\\:*?\"<>|;,%").find(c) != std::string_view::npos) return false;
  }
  return EndsWithIgnoringCase(name, kSavedRecordingExtension) ||
         EndsWithIgnoringCase(name, kSavedPackedRecordingExtension) ||
         EndsWithIgnoringCase(name, kSavedPageExtension);
}

bool IsMd5Hex(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string FormatSavedAnswerList(const std::vector<SavedAnswerEntry>& entries) {
  std::string text;
  for (const SavedAnswerEntry& entry : entries) {
    if (!text.empty()) text += ';';
    text += entry.file + ',' + AsciiLowerCopy(entry.md5);
  }
  return text;
}

std::vector<SavedAnswerEntry> ParseSavedAnswerList(std::string_view text) {
  std::vector<SavedAnswerEntry> entries;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find(';', from), text.size());
    const std::string_view part = text.substr(from, end - from);
    const std::size_t comma = part.rfind(',');
    if (comma != std::string_view::npos) {
      const std::string_view file = part.substr(0, comma);
      const std::string_view md5 = part.substr(comma + 1);
      if (IsSavedAnswerName(file) && IsMd5Hex(md5)) {
        entries.push_back({std::string(file), AsciiLowerCopy(md5)});
      }
    }
    from = end + 1;
  }
  return entries;
}

}  // namespace lumora::protocol
