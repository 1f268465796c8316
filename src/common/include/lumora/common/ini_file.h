#pragma once
// INI files in the platform convention the programs share: section and key names compare
// without regard to ASCII letter case, a missing file or key gives the default, booleans are
// "1"/"0" (any other number is true, a non-number gives the default), integers are decimal,
// and values are stored in the local code page (GBK). Writing a key changes only that key's
// line (or adds one); every other line, comment and key of the file stays byte for byte.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class IniFile {
 public:
  // Reads the file; a missing or unreadable file reads as empty (every read gives its default).
  explicit IniFile(std::filesystem::path path);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::filesystem::path& Path() const { return path_; }

  // Values as UTF-8 text, taken as they stand (surrounding blanks removed as the platform does).
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  int64_t ReadInteger(std::string_view section, std::string_view key,
                      int64_t default_value) const;
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Each write goes to disk at once (written beside the file and renamed over it, so a failed
  // write never leaves half a file). Throws std::runtime_error (or CodecError for a value GBK
  // cannot hold) with a clear message; the file is then unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  void Reload();

  std::filesystem::path path_;
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

// One-access helpers: each opens the file, does the one read or write and closes it again.
void IniWriteString(const std::filesystem::path& file, std::string_view section,
                    std::string_view key, std::string_view value);
void IniWriteBool(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, bool value);
bool IniReadBool(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, bool default_value);

// The platform's integer reading: optional sign and decimal digits, surrounding blanks
// allowed; anything else (including an empty text) is not a number.
bool ParseIniInteger(std::string_view text, int64_t& value);

}  // namespace lumora
