#include "entry_names.h"

#include <zlib.h>

#include <cstdint>

#include "lumora/common/text_codec.h"
#include "zip_format.h"

namespace lumora::archive_internal {
namespace {

constexpr unsigned char kUnicodePathVersion = 1;
constexpr size_t kExtraHeaderSize = 4;
constexpr size_t kUnicodePathFixedSize = 5;  // version and CRC-32

void AppendLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t NameCrc(std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

StoredName EncodeEntryName(std::string_view utf8_name) {
  std::string gbk;
  try {
    gbk = Utf8ToGbk(utf8_name);
  } catch (const CodecError&) {
    return {std::string(utf8_name), true, {}};
  }
  StoredName name{std::move(gbk), false, {}};
  if (IsAscii(name.bytes)) return name;
  const size_t data_size = kUnicodePathFixedSize + utf8_name.size();
  // An extra field's length is 16 bits; a name that long goes without one.
  if (data_size > 0xffff - kExtraHeaderSize) return name;
  AppendLe(name.extra, kUnicodePathExtraId, 2);
  AppendLe(name.extra, static_cast<uint32_t>(data_size), 2);
  name.extra += static_cast<char>(kUnicodePathVersion);
  AppendLe(name.extra, NameCrc(name.bytes), 4);
  name.extra += utf8_name;
  return name;
}

std::optional<std::string> UnicodePathFromExtra(std::string_view extra,
                                                std::string_view stored_name) {
  while (extra.size() >= kExtraHeaderSize) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const uint16_t id = Le16(p);
    const size_t length = Le16(p + 2);
    if (length > extra.size() - kExtraHeaderSize) return std::nullopt;
    const std::string_view data = extra.substr(kExtraHeaderSize, length);
    if (id == kUnicodePathExtraId && data.size() >= kUnicodePathFixedSize &&
        static_cast<unsigned char>(data[0]) == kUnicodePathVersion &&
        Le32(reinterpret_cast<const unsigned char*>(data.data()) + 1) == NameCrc(stored_name)) {
      const std::string_view name = data.substr(kUnicodePathFixedSize);
      if (!name.empty() && IsValidUtf8(name)) return std::string(name);
    }
    extra.remove_prefix(kExtraHeaderSize + length);
  }
  return std::nullopt;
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
