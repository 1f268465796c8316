#include "lumora/common/replace_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::size_t kRandomDigits = 12;

std::string RandomHex() {
  unsigned char bytes[kRandomDigits / 2];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    got += static_cast<std::size_t>(n);
  }
  std::string text;
  for (const unsigned char b : bytes) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

int SyncFd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A library that writes by path may have put another file under the temporary name (renamed
// its own over it): that one is the content, and it is what must reach the disk.
int SyncNameIfOther(const fs::path& file, int fd) {
  struct stat by_fd {};
  struct stat by_name {};
  if (::fstat(fd, &by_fd) != 0) return errno;
  if (::lstat(file.c_str(), &by_name) != 0) return errno;
  if (!S_ISREG(by_name.st_mode)) return EINVAL;
  if (by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev) return 0;
  const int other = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (other < 0) return errno;
  const int error = SyncFd(other);
  ::close(other);  // the sync's result is the answer; this descriptor only served it
  return error;
}

// Renames without replacing an existing target. File systems without RENAME_NOREPLACE get
// the same effect from link, which fails on an existing name, and unlink.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

fs::path FolderOf(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

fs::path TemporaryNameBeside(const fs::path& target) {
  return FolderOf(target) /
         ("." + target.filename().string() + "." + RandomHex() + std::string(kTemporarySuffix));
}

bool IsTemporaryFileName(std::string_view name) {
  // "." + name + "." + 12 hex digits + ".part"
  const std::size_t fixed = 1 + 1 + kRandomDigits + kTemporarySuffix.size();
  if (name.size() <= fixed || name.front() != '.') return false;
  if (!name.ends_with(kTemporarySuffix)) return false;
  const std::size_t digits = name.size() - kTemporarySuffix.size() - kRandomDigits;
  if (name[digits - 1] != '.') return false;
  for (std::size_t i = digits; i < digits + kRandomDigits; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

int RemoveStaleTemporaries(const fs::path& folder, std::chrono::seconds unchanged_for) {
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryFileName(it->path().filename().string())) continue;
    // Only plain files and links are ours; a folder of that name is left alone.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (now - info.st_mtime < unchanged_for.count()) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::error_code SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  const int error = SyncFd(fd);
  ::close(fd);  // a folder opened for its sync: the sync's result is the answer
  return {error, std::generic_category()};
}

ReplacementFile::ReplacementFile(fs::path target) : target_(std::move(target)) {
  if (target_.filename().empty()) Fail(EINVAL, "no file name in " + target_.string());
  // A name taken by another writer (or planted) is never opened: try another one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary_ = TemporaryNameBeside(target_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  Fail(errno, "cannot create " + temporary_.string());
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF, "cannot write " + target_.string() + ": not open");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, "cannot write " + target_.string());
    bytes += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
}

void ReplacementFile::SyncOrDiscard() {
  if (done_) Fail(EBADF, "cannot replace " + target_.string() + ": already done");
  if (synced_) return;
  int error = SyncFd(fd_);
  if (error == 0) error = SyncNameIfOther(temporary_, fd_);
  if (error != 0) {
    Discard();
    Fail(error, "cannot write " + target_.string());
  }
  ::close(fd_);  // the data is on the disk (synced above); the close cannot take it back
  fd_ = -1;
  synced_ = true;
}

void ReplacementFile::Finish(int rename_error, const fs::path& name) {
  if (rename_error != 0) {
    Discard();
    Fail(rename_error, "cannot replace " + name.string());
  }
  done_ = true;
  if (const std::error_code ec = SyncFolder(FolderOf(name))) {
    // The file is in place; only its durability is in doubt, which the caller must hear.
    throw std::system_error(ec, "cannot sync the folder of " + name.string());
  }
}

void ReplacementFile::Commit(ReplaceMode mode) {
  SyncOrDiscard();
  int error = 0;
  if (mode == ReplaceMode::kNoReplace) {
    error = RenameNoReplace(temporary_, target_);
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  Finish(error, target_);
}

bool ReplacementFile::CommitAsNew(const fs::path& name) {
  SyncOrDiscard();
  const int error = RenameNoReplace(temporary_, name);
  if (error == EEXIST) return false;
  Finish(error, name);
  return true;
}

void ReplacementFile::Discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);  // the temporary is being thrown away: its close has nothing to say
    fd_ = -1;
  }
  if (!done_) {
    done_ = true;
    ::unlink(temporary_.c_str());
  }
}

void ReplaceFileAtomically(const fs::path& target, std::string_view bytes, ReplaceMode mode) {
  ReplacementFile file(target);
  file.Write(bytes);
  file.Commit(mode);
}

void ReplaceFileAtomically(const fs::path& target,
                           const std::function<void(const fs::path&)>& write, ReplaceMode mode) {
  ReplacementFile file(target);
  write(file.TemporaryPath());
  file.Commit(mode);
}

void CopyFileAtomically(const fs::path& from, const fs::path& to) {
  ReplaceFileAtomically(to, [&from](const fs::path& temporary) {
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
  });
}

}  // namespace lumora
