#include "lumora/common/ini_file.h"

// Raw bytes: values are converted from the local code page by the codec, not by SimpleIni.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"

namespace lumora {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x < 0x80) x = static_cast<unsigned char>(std::tolower(x));
    if (y < 0x80) y = static_cast<unsigned char>(std::tolower(y));
    if (x != y) return false;
  }
  return true;
}

// Local code page bytes to UTF-8. A hand-edited file may already hold UTF-8; take it as it is
// rather than failing a whole settings read over one value.
std::string FromDisk(const char* bytes) {
  std::string_view raw(bytes ? bytes : "");
  try {
    return GbkToUtf8(raw);
  } catch (const CodecError&) {
    if (IsValidUtf8(raw)) return std::string(raw);
    throw;
  }
}

std::string ReadWholeFile(const std::filesystem::path& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!exists) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileReplacing(const std::filesystem::path& path, const std::string& bytes) {
  ReplaceFileAtomically(path, bytes);
}

// Splits a file into lines, keeping each line's own ending so untouched lines are rewritten
// byte for byte.
std::vector<std::string> SplitKeepingEndings(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string_view WithoutEnding(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool SectionHeader(std::string_view line, std::string_view& name) {
  std::string_view t = TrimBlanks(WithoutEnding(line));
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimBlanks(t.substr(1, close - 1));
  return true;
}

bool KeyLine(std::string_view line, std::string_view& key) {
  std::string_view t = TrimBlanks(WithoutEnding(line));
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(t.substr(0, eq));
  return true;
}

// Sets `key` in `section` of the file text the way the platform's profile writer does:
// replace the key's line in place, else add it after the section's last entry, else append
// a new section at the end.
std::string SetKeyInText(const std::string& text, std::string_view section, std::string_view key,
                         std::string_view value) {
  const std::string eol = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitKeepingEndings(text);
  const std::string entry = std::string(key) + "=" + std::string(value);

  bool in_section = false;
  size_t insert_at = std::string::npos;  // after the section's last non-blank line
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionHeader(lines[i], name)) {
      if (in_section) break;  // left our section without finding the key
      in_section = EqualsNoCase(name, section);
      if (in_section) insert_at = i + 1;
      continue;
    }
    if (!in_section) continue;
    std::string_view k;
    if (KeyLine(lines[i], k) && EqualsNoCase(k, key)) {
      std::string_view old = lines[i];
      std::string ending(old.substr(WithoutEnding(old).size()));
      lines[i] = entry + (ending.empty() ? "" : ending);
      std::string out;
      for (auto& l : lines) out += l;
      return out;
    }
    if (!TrimBlanks(WithoutEnding(lines[i])).empty()) insert_at = i + 1;
  }

  std::string out;
  if (insert_at != std::string::npos) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == insert_at) out += entry + eol;
      out += lines[i];
      // The section's last line may lack a line ending when it ends the file.
      if (i + 1 == insert_at && !lines[i].empty() && lines[i].back() != '\n') out += eol;
    }
    if (insert_at >= lines.size()) out += entry + eol;
    return out;
  }
  out = text;
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + std::string(section) + "]" + eol + entry + eol;
  return out;
}

}  // namespace

struct IniFile::Parsed {
  CSimpleIniA ini{/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

IniFile::IniFile(std::filesystem::path path)
    : path_(std::move(path)), parsed_(std::make_unique<Parsed>()) {
  Reload();
}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

void IniFile::Reload() {
  parsed_ = std::make_unique<Parsed>();
  bool exists = false;
  std::string text = ReadWholeFile(path_, exists);
  if (exists) parsed_->ini.LoadData(text.data(), text.size());
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  try {
    std::string s = Utf8ToGbk(section);
    std::string k = Utf8ToGbk(key);
    const char* v = parsed_->ini.GetValue(s.c_str(), k.c_str(), nullptr);
    if (v == nullptr) return std::string(default_value);
    std::string value = FromDisk(v);
    // The platform strips one pair of surrounding quotes.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  } catch (const CodecError&) {
    return std::string(default_value);
  }
}

bool ParseIniInteger(std::string_view text, int64_t& value) {
  std::string_view t = TrimBlanks(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, value, 10);
  return ec == std::errc() && ptr == end;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int64_t default_value) const {
  int64_t v = 0;
  return ParseIniInteger(ReadString(section, key, ""), v) ? v : default_value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  int64_t v = 0;
  return ParseIniInteger(ReadString(section, key, ""), v) ? v != 0 : default_value;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  try {
    return parsed_->ini.GetValue(Utf8ToGbk(section).c_str(), Utf8ToGbk(key).c_str(), nullptr) !=
           nullptr;
  } catch (const CodecError&) {
    return false;
  }
}

std::vector<std::string> IniFile::SectionNames() const {
  CSimpleIniA::TNamesDepend names;
  parsed_->ini.GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(FromDisk(n.pItem));
  return out;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  CSimpleIniA::TNamesDepend names;
  parsed_->ini.GetAllKeys(Utf8ToGbk(section).c_str(), names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(FromDisk(n.pItem));
  return out;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string s = Utf8ToGbk(section);
  const std::string k = Utf8ToGbk(key);
  const std::string v = Utf8ToGbk(value);
  if (s.empty() || k.empty()) throw std::invalid_argument("INI section and key must not be empty");
  bool exists = false;
  std::string text = ReadWholeFile(path_, exists);
  WriteFileReplacing(path_, SetKeyInText(text, s, k, v));
  Reload();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniWriteString(const std::filesystem::path& file, std::string_view section,
                    std::string_view key, std::string_view value) {
  IniFile(file).WriteString(section, key, value);
}

void IniWriteBool(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, bool value) {
  IniFile(file).WriteBool(section, key, value);
}

bool IniReadBool(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, bool default_value) {
  return IniFile(file).ReadBool(section, key, default_value);
}

}  // namespace lumora
