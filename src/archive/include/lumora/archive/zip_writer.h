#pragma once
// Writing zip archives: each file under its bare file name (or a name the caller gives),
// deflated, optionally encrypted with the traditional PKWARE password scheme. The archive is
// written beside the target and renamed over it only when complete, so a failed write never
// leaves a partial archive nor destroys an older one.
//
// Entry names are stored in the local code page (GBK) without the UTF-8 flag, as the exam
// room's Windows tools expect, and a name beyond ASCII also carries Info-ZIP's Unicode Path
// extra field with its UTF-8 form, from which unzip, 7-Zip, libarchive and file managers show
// it; a name GBK cannot hold is stored as UTF-8 with the flag set.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumora {

// Called with 0 at the start, then with the share (0-100) of source bytes packed so far, and
// with 100 at the end. Runs on the caller's thread.
using ArchiveProgress = std::function<void(int percent)>;

struct ZipWriteOptions {
  // Empty: no encryption. Otherwise every entry is encrypted under this password (UTF-8 text;
  // its GBK bytes are the key, as on the exam room's Windows tools).
  std::string password;
  int level = 6;  // deflate level 0-9 (0 stores)
  ArchiveProgress progress;
};

// One file to pack and the name it gets inside the archive.
struct ZipSource {
  std::filesystem::path path;
  std::string entry_name;  // UTF-8; '/' separates folders
  // Stored as it is (method 0) instead of deflated: for data that is compressed already, such
  // as zip archives, which deflate would only read through for nothing (Info-ZIP's zip does
  // the same for "*.zip").
  bool store = false;
};

// A file that was left out: it could not be opened or read, it is not a regular file, or
// its entry name was already taken by an earlier file.
struct SkippedFile {
  std::filesystem::path path;
  std::string reason;
};

struct ZipWriteResult {
  int added = 0;  // entries written
  std::vector<SkippedFile> skipped;
};

// Packs the files under their bare file names. Files that cannot be read are skipped and
// reported; the archive holds the others (possibly none). Throws ArchiveError when the archive
// itself cannot be written, or when a source file fails in the middle of being read (a half
// entry is never kept).
ZipWriteResult WriteZip(const std::filesystem::path& zip_path,
                        const std::vector<std::filesystem::path>& files,
                        const ZipWriteOptions& options = {});

// As above with explicit entry names.
ZipWriteResult WriteZip(const std::filesystem::path& zip_path,
                        const std::vector<ZipSource>& sources, const ZipWriteOptions& options = {});

}  // namespace lumora
