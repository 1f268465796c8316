#include "entry_names.h"

#include "lumora/common/text_codec.h"

namespace lumora::archive_internal {

StoredName EncodeEntryName(std::string_view utf8_name) {
  try {
    return {Utf8ToGbk(utf8_name), false};
  } catch (const CodecError&) {
    return {std::string(utf8_name), true};
  }
}

std::string DecodeEntryName(std::string_view bytes, bool utf8_flag) {
  if (utf8_flag && IsValidUtf8(bytes)) return std::string(bytes);
  try {
    return GbkToUtf8(bytes);
  } catch (const CodecError&) {
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

std::string NameKey(std::string_view name, NameCase name_case) {
  std::string key(name);
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (name_case == NameCase::kIgnoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return key;
}

bool IsFolderName(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::filesystem::path> SafeRelativePath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  std::filesystem::path path;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") path /= std::string(part);
    start = end + 1;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace lumora::archive_internal
