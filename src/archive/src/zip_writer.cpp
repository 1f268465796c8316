#include "lumora/archive/zip_writer.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include "archive_io.h"
#include "entry_names.h"
#include "entry_packer.h"
#include "lumora/archive/archive_error.h"
#include "lumora/common/text_codec.h"
#include "password_bytes.h"
#include "pkware_cipher.h"
#include "progress_meter.h"
#include "zip64_end.h"

namespace lumora {

namespace fs = std::filesystem;
using archive_internal::StoredName;

namespace {

struct PendingFile {
  const ZipSource* source;
  StoredName name;
  uint64_t size;
};

std::string RandomSuffix() {
  unsigned char bytes[6];
  archive_internal::FillRandom(bytes, sizeof bytes);
  std::string text;
  for (unsigned char b : bytes) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

// Closes the file descriptor on every path.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Until committed, closes minizip's handle and removes the unfinished archive.
class PartialArchive {
 public:
  explicit PartialArchive(fs::path path) : path_(std::move(path)) {}
  ~PartialArchive() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
    if (!committed_) ::unlink(path_.c_str());
  }
  PartialArchive(const PartialArchive&) = delete;
  PartialArchive& operator=(const PartialArchive&) = delete;

  void set_zip(zipFile zip) { zip_ = zip; }
  zipFile zip() const { return zip_; }
  // Writes the central directory; minizip's handle is gone afterwards either way.
  bool Close() { return zipClose(std::exchange(zip_, nullptr), nullptr) == ZIP_OK; }
  void Commit() { committed_ = true; }

 private:
  fs::path path_;
  zipFile zip_ = nullptr;
  bool committed_ = false;
};

}  // namespace

ZipWriteResult WriteZip(const fs::path& zip_path, const std::vector<fs::path>& files,
                        const ZipWriteOptions& options) {
  std::vector<ZipSource> sources;
  sources.reserve(files.size());
  for (const fs::path& file : files) sources.push_back({file, file.filename().string()});
  return WriteZip(zip_path, sources, options);
}

ZipWriteResult WriteZip(const fs::path& zip_path, const std::vector<ZipSource>& sources,
                        const ZipWriteOptions& options) {
  if (options.level < 0 || options.level > 9) {
    throw std::invalid_argument("deflate level must be 0 to 9");
  }
  ZipWriteResult result;
  auto skip = [&](const ZipSource& source, std::string reason) {
    result.skipped.push_back({source.path, std::move(reason)});
  };

  // Settle names and sizes first: the progress needs the total, and a name is given once.
  std::vector<PendingFile> pending;
  std::set<std::string> taken;
  uint64_t total = 0;
  for (const ZipSource& source : sources) {
    const std::string& name = source.entry_name;
    if (name.empty() || name.find('\0') != std::string::npos || !IsValidUtf8(name)) {
      skip(source, "no usable entry name");
      continue;
    }
    struct stat info {};
    if (::stat(source.path.c_str(), &info) != 0) {
      skip(source, std::string("cannot open: ") + std::strerror(errno));
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      skip(source, "not a regular file");
      continue;
    }
    // Windows tools, which read these archives too, see names that differ in case as one.
    if (!taken.insert(archive_internal::NameKey(name, NameCase::kIgnoreCase)).second) {
      skip(source, "an earlier file already has the entry name '" + name + "'");
      continue;
    }
    pending.push_back(
        {&source, archive_internal::EncodeEntryName(name), static_cast<uint64_t>(info.st_size)});
    total += static_cast<uint64_t>(info.st_size);
  }

  fs::path folder = zip_path.parent_path();
  fs::path partial_path =
      folder / ("." + zip_path.filename().string() + "." + RandomSuffix() + ".part");
  archive_internal::ArchiveSink sink(partial_path);
  PartialArchive partial(partial_path);
  zlib_filefunc64_def funcs = sink.FileFuncs();
  partial.set_zip(zipOpen2_64(partial_path.c_str(), APPEND_STATUS_CREATE, nullptr, &funcs));
  if (partial.zip() == nullptr) {
    throw ArchiveError(ArchiveErrc::kWriteFailed, "cannot start archive " + zip_path.string());
  }

  archive_internal::ProgressMeter meter(options.progress, total);
  archive_internal::EntryPacker packer(options.level);
  const std::string password = archive_internal::PasswordBytes(options.password);
  for (const PendingFile& file : pending) {
    const fs::path& path = file.source->path;
    FdCloser fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0) {
      skip(*file.source, std::string("cannot open: ") + std::strerror(errno));
      meter.Advance(file.size);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      skip(*file.source, "not a regular file");
      meter.Advance(file.size);
      continue;
    }
    try {
      packer.Pack(partial.zip(), fd.fd, path, file.name, info, password, file.source->store, meter);
    } catch (const ArchiveError& error) {
      std::string detail = error.what();
      if (error.code() == ArchiveErrc::kWriteFailed && sink.error() != 0) {
        detail += std::string(": ") + std::strerror(sink.error());
      }
      throw ArchiveError(error.code(), detail + "; archive " + zip_path.string() + " not written");
    }
    ++result.added;
  }

  if (!partial.Close()) {
    throw ArchiveError(
        ArchiveErrc::kWriteFailed,
        "cannot write archive " + zip_path.string() +
            (sink.error() != 0 ? std::string(": ") + std::strerror(sink.error()) : std::string()));
  }
  sink.Finish();
  archive_internal::AddZip64EndWhenNeeded(partial_path, static_cast<uint64_t>(result.added),
                                          zip_path);
  if (::rename(partial_path.c_str(), zip_path.c_str()) != 0) {
    throw ArchiveError(ArchiveErrc::kWriteFailed,
                       "cannot create " + zip_path.string() + ": " + std::strerror(errno));
  }
  partial.Commit();
  meter.Finish();
  return result;
}

}  // namespace lumora
