#pragma once
// Replacing a file so that readers, a crash or a full disk never see it half written: the new
// content goes to a temporary file beside the target (our own name pattern, created
// exclusively, never through a symbolic link), is forced to disk, renamed over the target,
// and the rename is forced to disk with the folder. Until the rename the old file stays
// whole; a failed or abandoned replacement removes its temporary file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace lumora {

// The temporary name beside `target`: "." + target name + "." + 12 hex digits + ".part".
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target);

// Whether a file name has the pattern of TemporaryNameBeside (and so is ours to remove).
bool IsTemporaryFileName(std::string_view name);

// Removes the files of `folder` (not its subfolders) whose names are ours by
// IsTemporaryFileName and that were not written for `unchanged_for`: what a crash left
// behind. A temporary file still being filled by a running transfer is younger than that.
// Returns how many it removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder,
                           std::chrono::seconds unchanged_for = std::chrono::seconds(0));

enum class ReplaceMode {
  kReplace,    // an existing target is replaced
  kNoReplace,  // an existing target is kept and Commit fails with EEXIST
};

// One replacement in progress. Write the new content with Write (or through Fd()), then
// Commit. Destroying it without a Commit removes the temporary file. Errors throw
// std::system_error whose text names the file.
class ReplacementFile {
 public:
  // Creates the temporary file (mode 0644, O_EXCL | O_NOFOLLOW) beside `target`.
  explicit ReplacementFile(std::filesystem::path target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Appends bytes (all of them, or throws; a full disk throws ENOSPC).
  void Write(const void* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // The temporary file's descriptor, for writers that need one; -1 once committed.
  int Fd() const { return fd_; }
  const std::filesystem::path& TemporaryPath() const { return temporary_; }
  const std::filesystem::path& Target() const { return target_; }
  std::uint64_t BytesWritten() const { return written_; }

  // Forces the data to disk, renames the temporary file over the target and forces the
  // folder to disk. After a failure the temporary file is gone and the target unchanged.
  void Commit(ReplaceMode mode = ReplaceMode::kReplace);
  // As Commit, but puts the file under `name` (in the target's folder) only when no file has
  // that name; returns false and keeps the temporary file when one has, so that the caller
  // may try another name.
  bool CommitAsNew(const std::filesystem::path& name);
  // Gives the replacement up now (also done by the destructor).
  void Discard() noexcept;

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  void SyncOrDiscard();
  void Finish(int rename_error, const std::filesystem::path& name);

  std::uint64_t written_ = 0;
  bool synced_ = false;
  bool done_ = false;
};

// Replaces `target` with `bytes`. Throws std::system_error.
void ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           ReplaceMode mode = ReplaceMode::kReplace);

// For writers that take a path (libraries that open the file themselves): `write` fills the
// temporary file named by its argument, which already exists and is empty; it throws to give
// up. Then the file is forced to disk and renamed over `target`. Throws std::system_error.
void ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path&)>& write,
                           ReplaceMode mode = ReplaceMode::kReplace);

// Copies `from` over `to` the same way: `to` is the old file or the whole copy, never a cut
// one. Throws std::system_error (std::filesystem::filesystem_error).
void CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces a folder's entries (a rename or a new file in it) to disk. Returns the error.
std::error_code SyncFolder(const std::filesystem::path& folder);

}  // namespace lumora
