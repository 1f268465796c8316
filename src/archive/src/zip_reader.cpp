#include "lumora/archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "archive_io.h"
#include "central_directory.h"
#include "end_record.h"
#include "entry_names.h"
#include "entry_reader.h"
#include "password_bytes.h"
#include "pkware_cipher.h"
#include "progress_meter.h"

namespace lumora {

namespace fs = std::filesystem;
using archive_internal::ArchiveSource;
using archive_internal::EntryReader;
using archive_internal::EntryRecord;

namespace {

// Entries read whole into memory (nested archives, ReadEntry) stay below this size.
constexpr uint64_t kMaxInMemoryEntry = uint64_t{1} << 30;

std::string ErrnoText(int error) { return std::strerror(error); }

timespec DosTimeToTimespec(uint32_t dos_date) {
  std::tm tm{};
  uint32_t date = dos_date >> 16;
  uint32_t time = dos_date & 0xffff;
  tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  tm.tm_mon = static_cast<int>(((date >> 5) & 0x0f)) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1f);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3f);
  tm.tm_sec = static_cast<int>((time & 0x1f) * 2);
  tm.tm_isdst = -1;
  timespec ts{};
  ts.tv_sec = std::mktime(&tm);
  if (ts.tv_sec == static_cast<time_t>(-1) || tm.tm_mon < 0) ts.tv_nsec = UTIME_OMIT;
  return ts;
}

// Creates the entry's folders below the target one by one, refusing to pass through a
// symbolic link or anything that is not a folder, so that nothing lands outside the target.
fs::path PrepareFolders(const fs::path& target, const fs::path& relative,
                        const std::string& context) {
  fs::path folder = target;
  for (const fs::path& part : relative) {
    folder /= part;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found) {
      if (!fs::create_directory(folder, ec) && ec) {
        throw ArchiveError(ArchiveErrc::kWriteFailed, context + ": cannot create folder " +
                                                          folder.string() + ": " + ec.message());
      }
    } else if (status.type() == fs::file_type::symlink) {
      throw ArchiveError(ArchiveErrc::kUnsafeName,
                         context + ": " + folder.string() +
                             " is a symbolic link; not followed out of the target folder");
    } else if (status.type() != fs::file_type::directory) {
      throw ArchiveError(ArchiveErrc::kWriteFailed,
                         context + ": " + folder.string() + " exists and is not a folder");
    }
  }
  return folder;
}

std::string RandomHex() {
  unsigned char bytes[8];
  archive_internal::FillRandom(bytes, sizeof bytes);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace

struct ZipReader::Impl {
  explicit Impl(ArchiveSource src, std::string display, std::string pw)
      : source(std::move(src)), name(std::move(display)), password(std::move(pw)) {}
  void Open();
  void ReadDirectory();
  void ReadInto(size_t index, const archive_internal::EntrySink& sink,
                archive_internal::ProgressMeter* meter) const;
  void ExtractOne(size_t index, const fs::path& target) const;
  ExtractResult Extract(const fs::path& target, const std::vector<size_t>& indices) const;
  TestResult Test(const std::vector<size_t>& indices) const;
  uint64_t TotalSize(const std::vector<size_t>& indices) const;
  std::string Context(size_t index) const { return name + ": entry '" + entries[index].name + "'"; }

  ArchiveSource source;
  std::string name;  // how messages name the archive
  std::string password;
  ArchiveProgress progress;
  archive_internal::DirectoryLocation location;
  std::vector<EntryRecord> records;
  std::vector<ZipEntry> entries;
  EntryReader reader;
};

void ZipReader::Impl::Open() {
  if (source.size() == 0) throw ArchiveError(ArchiveErrc::kNotAZip, name + ": empty file");
  std::optional<archive_internal::DirectoryLocation> found =
      archive_internal::LocateDirectory(source);
  if (!found) {
    if (archive_internal::StartsLikeArchive(source)) {
      throw ArchiveError(ArchiveErrc::kTruncated,
                         name + ": no central directory at the end (truncated archive)");
    }
    throw ArchiveError(ArchiveErrc::kNotAZip, name + ": not a zip archive");
  }
  location = *found;
  ReadDirectory();
}

void ZipReader::Impl::ReadDirectory() {
  records = archive_internal::ReadCentralDirectory(source, location, name);
  entries.reserve(records.size());
  for (const EntryRecord& record : records) entries.push_back(record.entry);
}

void ZipReader::Impl::ReadInto(size_t index, const archive_internal::EntrySink& sink,
                               archive_internal::ProgressMeter* meter) const {
  std::string password_bytes = archive_internal::PasswordBytes(password);
  reader.Read(source, location.start, records[index], password_bytes, name, sink,
              [meter](uint64_t bytes) {
                if (meter != nullptr) meter->Advance(bytes);
              });
}

void ZipReader::Impl::ExtractOne(size_t index, const fs::path& target) const {
  const ZipEntry& entry = entries[index];
  const std::string context = Context(index);
  std::optional<fs::path> relative = archive_internal::SafeRelativePath(entry.name);
  if (!relative) {
    throw ArchiveError(ArchiveErrc::kUnsafeName,
                       context + ": the name would leave the target folder; not extracted");
  }
  if (entry.is_directory) {
    PrepareFolders(target, *relative, context);
    return;
  }
  fs::path folder = PrepareFolders(target, relative->parent_path(), context);
  fs::path destination = folder / relative->filename();
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(destination, ec))) {
    throw ArchiveError(ArchiveErrc::kWriteFailed,
                       context + ": " + destination.string() + " is a folder");
  }
  // Written beside its place and renamed over it when complete: a failed entry leaves
  // neither half a file nor a damaged older copy.
  fs::path partial = folder / (".lumora-" + RandomHex() + ".part");
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw ArchiveError(ArchiveErrc::kWriteFailed,
                       context + ": cannot create " + partial.string() + ": " + ErrnoText(errno));
  }
  auto fail = [&](ArchiveErrc code, const std::string& message) {
    ::close(fd);
    ::unlink(partial.c_str());
    throw ArchiveError(code, message);
  };
  try {
    ReadInto(
        index,
        [&](const unsigned char* data, size_t size) {
          while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0) {
              if (errno == EINTR) continue;
              throw ArchiveError(
                  ArchiveErrc::kWriteFailed,
                  context + ": cannot write " + destination.string() + ": " + ErrnoText(errno));
            }
            data += n;
            size -= static_cast<size_t>(n);
          }
        },
        nullptr);
  } catch (const ArchiveError& error) {
    fail(error.code(), error.what());
  }
  timespec times[2] = {DosTimeToTimespec(records[index].dos_date),
                       DosTimeToTimespec(records[index].dos_date)};
  times[0].tv_nsec = UTIME_OMIT;
  ::futimens(fd, times);  // the stored time is kept when it converts; nothing depends on it
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(partial.c_str());
    throw ArchiveError(
        ArchiveErrc::kWriteFailed,
        context + ": cannot write " + destination.string() + ": " + ErrnoText(error));
  }
  if (::rename(partial.c_str(), destination.c_str()) != 0) {
    int error = errno;
    ::unlink(partial.c_str());
    throw ArchiveError(
        ArchiveErrc::kWriteFailed,
        context + ": cannot create " + destination.string() + ": " + ErrnoText(error));
  }
}

uint64_t ZipReader::Impl::TotalSize(const std::vector<size_t>& indices) const {
  uint64_t total = 0;
  for (size_t i : indices) total += entries[i].uncompressed_size;
  return total;
}

ExtractResult ZipReader::Impl::Extract(const fs::path& target_folder,
                                       const std::vector<size_t>& indices) const {
  ExtractResult result;
  std::error_code ec;
  fs::create_directories(target_folder, ec);
  fs::path target = fs::canonical(target_folder, ec);
  if (ec) {
    for (size_t i : indices) {
      result.failed.push_back({entries[i].name, ArchiveErrc::kWriteFailed,
                               Context(i) + ": cannot use target folder " + target_folder.string() +
                                   ": " + ec.message()});
    }
    return result;
  }
  archive_internal::ProgressMeter meter(progress, TotalSize(indices));
  for (size_t i : indices) {
    try {
      ExtractOne(i, target);
      ++result.extracted;
    } catch (const ArchiveError& error) {
      result.failed.push_back({entries[i].name, error.code(), error.what()});
    } catch (const std::system_error& error) {
      result.failed.push_back(
          {entries[i].name, ArchiveErrc::kWriteFailed, Context(i) + ": " + error.what()});
    }
    meter.Advance(entries[i].uncompressed_size);
  }
  meter.Finish();
  return result;
}

TestResult ZipReader::Impl::Test(const std::vector<size_t>& indices) const {
  TestResult result;
  archive_internal::ProgressMeter meter(progress, TotalSize(indices));
  for (size_t i : indices) {
    try {
      ReadInto(i, nullptr, &meter);
      ++result.tested;
    } catch (const ArchiveError& error) {
      result.failed.push_back({entries[i].name, error.code(), error.what()});
    }
  }
  meter.Finish();
  return result;
}

ZipReader::ZipReader(const fs::path& zip_path, std::string password)
    : impl_(std::make_unique<Impl>(ArchiveSource::OpenFile(zip_path), zip_path.string(),
                                   std::move(password))) {
  impl_->Open();
}

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipReader ZipReader::FromMemory(std::string bytes, std::string password) {
  auto impl = std::make_unique<Impl>(ArchiveSource::FromMemory(std::move(bytes)),
                                     "archive in memory", std::move(password));
  impl->Open();
  return ZipReader(std::move(impl));
}

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

void ZipReader::SetPassword(std::string password) { impl_->password = std::move(password); }

void ZipReader::SetProgress(ArchiveProgress progress) { impl_->progress = std::move(progress); }

const std::vector<ZipEntry>& ZipReader::Entries() const { return impl_->entries; }

int ZipReader::Find(std::string_view name, NameCase name_case) const {
  std::string key = archive_internal::NameKey(name, name_case);
  for (size_t i = 0; i < impl_->entries.size(); ++i) {
    if (archive_internal::NameKey(impl_->entries[i].name, name_case) == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ExtractResult ZipReader::ExtractAll(const fs::path& target) const {
  std::vector<size_t> all(impl_->entries.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return impl_->Extract(target, all);
}

ExtractResult ZipReader::ExtractSelected(const fs::path& target,
                                         const std::vector<std::string>& names,
                                         NameCase name_case) const {
  std::vector<std::string> keys;
  for (const std::string& n : names) keys.push_back(archive_internal::NameKey(n, name_case));
  std::vector<bool> matched(keys.size(), false);
  std::vector<size_t> chosen;
  for (size_t i = 0; i < impl_->entries.size(); ++i) {
    std::string key = archive_internal::NameKey(impl_->entries[i].name, name_case);
    bool wanted = false;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) {
        matched[k] = true;
        wanted = true;
      }
    }
    if (wanted) chosen.push_back(i);
  }
  ExtractResult result = impl_->Extract(target, chosen);
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!matched[k]) {
      result.failed.push_back(
          {names[k], ArchiveErrc::kNotFound, impl_->name + ": no entry '" + names[k] + "'"});
    }
  }
  return result;
}

std::string ZipReader::ReadEntry(std::string_view name, NameCase name_case) const {
  int index = Find(name, name_case);
  if (index < 0) {
    throw ArchiveError(ArchiveErrc::kNotFound,
                       impl_->name + ": no entry '" + std::string(name) + "'");
  }
  const ZipEntry& entry = impl_->entries[static_cast<size_t>(index)];
  if (entry.uncompressed_size > kMaxInMemoryEntry) {
    throw ArchiveError(ArchiveErrc::kUnsupported, impl_->Context(static_cast<size_t>(index)) +
                                                      ": too large to be read into memory");
  }
  std::string content;
  content.reserve(static_cast<size_t>(entry.uncompressed_size));
  impl_->ReadInto(
      static_cast<size_t>(index),
      [&](const unsigned char* data, size_t size) {
        content.append(reinterpret_cast<const char*>(data), size);
      },
      nullptr);
  return content;
}

TestResult ZipReader::TestAll() const {
  std::vector<size_t> all(impl_->entries.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return impl_->Test(all);
}

TestResult ZipReader::TestEntry(std::string_view name, NameCase name_case) const {
  int index = Find(name, name_case);
  if (index < 0) {
    TestResult result;
    result.failed.push_back({std::string(name), ArchiveErrc::kNotFound,
                             impl_->name + ": no entry '" + std::string(name) + "'"});
    return result;
  }
  return impl_->Test({static_cast<size_t>(index)});
}

TestResult ZipReader::TestNestedArchive(std::string_view name, std::string_view inner_password,
                                        NameCase name_case) const {
  TestResult result;
  std::string bytes;
  std::string outer_name(name);
  try {
    bytes = ReadEntry(name, name_case);
    outer_name = impl_->entries[static_cast<size_t>(Find(name, name_case))].name;
  } catch (const ArchiveError& error) {
    result.failed.push_back({outer_name, error.code(), error.what()});
    return result;
  }
  ++result.tested;
  try {
    ZipReader inner = FromMemory(std::move(bytes), std::string(inner_password));
    inner.impl_->name = impl_->name + ": " + outer_name;
    inner.impl_->progress = impl_->progress;
    TestResult inner_result = inner.TestAll();
    result.tested += inner_result.tested;
    for (EntryProblem& problem : inner_result.failed) {
      problem.name = outer_name + "/" + problem.name;
      result.failed.push_back(std::move(problem));
    }
  } catch (const ArchiveError& error) {
    result.failed.push_back({outer_name, error.code(),
                             impl_->Context(static_cast<size_t>(Find(name, name_case))) +
                                 " is not a readable archive: " + error.what()});
  }
  return result;
}

TestResult TestZip(const fs::path& zip_path, std::string_view password) {
  try {
    ZipReader reader(zip_path, std::string(password));
    return reader.TestAll();
  } catch (const ArchiveError& error) {
    TestResult result;
    result.failed.push_back({zip_path.filename().string(), error.code(), error.what()});
    return result;
  }
}

}  // namespace lumora
