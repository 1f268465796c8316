#pragma once
// Entry names: their byte form in the archive, comparison, and the path an entry may take
// below a target folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/archive/zip_reader.h"

namespace lumora::archive_internal {

inline constexpr unsigned kUtf8NameFlag = 0x800;
// Info-ZIP's Unicode Path extra field: version 1, the CRC-32 of the stored name, the UTF-8 name.
inline constexpr unsigned kUnicodePathExtraId = 0x7075;

struct StoredName {
  std::string bytes;
  bool utf8 = false;  // the general-purpose flag bit 11 is set
  // For a GBK name beyond ASCII, the Unicode Path extra field with its UTF-8 form: unzip,
  // 7-Zip, libarchive and file managers show the name from it, while readers that know only
  // the name field still find the GBK bytes the exam room's Windows tools expect.
  std::string extra;
};

// GBK when the text fits (the exam room's Windows tools read that), else flagged UTF-8.
StoredName EncodeEntryName(std::string_view utf8_name);

// The UTF-8 name of a Unicode Path field among the extra fields, when one is there and its
// CRC matches the stored name (another program may have renamed the entry without it).
std::optional<std::string> UnicodePathFromExtra(std::string_view extra,
                                                std::string_view stored_name);

// UTF-8 text of a stored name: flagged names as UTF-8, others as GBK; bytes that are neither
// are taken one by one as Latin-1 so that every name stays listable and distinct.
std::string DecodeEntryName(std::string_view bytes, bool utf8_flag);

// The form two names are compared in: '\' as '/', and ASCII letters folded for kIgnoreCase.
std::string NameKey(std::string_view name, NameCase name_case);

// True for a folder entry ("dir/").
bool IsFolderName(std::string_view name);

// The relative path an entry extracts to, or nothing when the name is empty, absolute
// ("/x", "\x"), names a drive ("c:x"), contains ".." or a NUL, or holds ':' anywhere (a
// drive or an alternate stream on Windows, where these archives are also read).
std::optional<std::filesystem::path> SafeRelativePath(std::string_view name);

}  // namespace lumora::archive_internal
