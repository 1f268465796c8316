#pragma once
// Reading zip archives: listing, extraction of all or selected entries, and the integrity test
// (every entry decompressed and decrypted in memory and checked against its CRC, nothing
// written to disk). Archives may be followed by extra bytes after their end record (the check
// text of a decrypted test archive, an answer signature, a package tail tag); they read as if
// the bytes were not there.
//
// Entry names: UTF-8 when the archive flags them so, otherwise the local code page (GBK).
// Both '/' and '\' separate folders. A name that is absolute ("/x", "\x"), carries a drive
// ("c:x") or climbs out with ".." is never extracted (kUnsafeName).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_writer.h"

namespace lumora {

struct ZipEntry {
  std::string name;  // UTF-8, as stored (separators not changed)
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t crc = 0;
  bool encrypted = false;
  bool is_directory = false;
};

// How a requested name is compared with entry names: always with '/' and '\' treated alike;
// kIgnoreCase also ignores ASCII letter case (Windows names).
enum class NameCase { kExact, kIgnoreCase };

// One entry that failed to extract or to test.
struct EntryProblem {
  std::string name;
  ArchiveErrc code;
  std::string message;  // names the entry and the cause
};

struct ExtractResult {
  int extracted = 0;  // entries extracted (files written and folders created)
  std::vector<EntryProblem> failed;
  bool ok() const { return failed.empty(); }
};

struct TestResult {
  int tested = 0;  // entries that passed (for a nested test: the outer entry and the inner ones)
  std::vector<EntryProblem> failed;
  bool ok() const { return failed.empty(); }
};

// One reader is used by one thread at a time.
class ZipReader {
 public:
  // Opens the archive and reads its directory. Throws ArchiveError (kOpenFailed, kNotAZip,
  // kTruncated). The password is used for encrypted entries; it may be set later.
  explicit ZipReader(const std::filesystem::path& zip_path, std::string password = {});
  // An archive held in memory (for instance an entry of another archive).
  static ZipReader FromMemory(std::string bytes, std::string password = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  void SetPassword(std::string password);
  // Progress of the extraction and test calls (share of entry bytes processed).
  void SetProgress(ArchiveProgress progress);

  // Entries in archive order.
  const std::vector<ZipEntry>& Entries() const;
  // Index of the first entry with that name, or -1.
  int Find(std::string_view name, NameCase name_case = NameCase::kExact) const;

  // Extracts every entry into the folder (created when missing), keeping the entries' folders.
  // An entry that fails is reported and the others are still extracted; a failed file is not
  // left behind, and an existing file of the same name is only replaced by a complete one.
  ExtractResult ExtractAll(const std::filesystem::path& target) const;
  // Extracts the entries whose names match one of the names. A name that matches no entry is
  // reported as kNotFound.
  ExtractResult ExtractSelected(const std::filesystem::path& target,
                                const std::vector<std::string>& names,
                                NameCase name_case = NameCase::kExact) const;

  // The whole content of one entry, checked against its CRC. Throws ArchiveError.
  std::string ReadEntry(std::string_view name, NameCase name_case = NameCase::kExact) const;

  // Integrity test of every entry.
  TestResult TestAll() const;
  // Integrity test of one entry (kNotFound when there is no such entry).
  TestResult TestEntry(std::string_view name, NameCase name_case = NameCase::kExact) const;
  // Integrity test of an entry that is itself an archive: the entry is tested, then every
  // entry of the inner archive is tested with the inner password. Problems of the inner
  // archive are named "outer.zip/inner-entry".
  TestResult TestNestedArchive(std::string_view name, std::string_view inner_password = {},
                               NameCase name_case = NameCase::kExact) const;

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens the archive and tests every entry; an archive that cannot be opened is reported as one
// problem named after the file. Never throws ArchiveError.
TestResult TestZip(const std::filesystem::path& zip_path, std::string_view password = {});

}  // namespace lumora
