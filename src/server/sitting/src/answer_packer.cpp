#include "lumora/server/sitting/answer_packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <system_error>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/common/ascii_text.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

void AppendZipLog(const SittingPackJob& job, const std::vector<SkippedFile>& skipped) {
  if (job.zip_log.empty() || skipped.empty()) return;
  std::string bytes;
  for (const SkippedFile& file : skipped) {
    const std::string time = job.time_text ? job.time_text("DHMS") : std::string();
    const std::string line = time + " 找不到、或不能打包文件： " + file.path.string() + ".";
    try {
      bytes += Utf8ToGbk(line);
    } catch (const CodecError&) {
      bytes += line;  // a name GBK cannot hold is still worth a line
    }
  }
  std::ofstream out(job.zip_log, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The files to pack, each opened once before packing: the packer reads them through their
// open descriptors, so a package replaced meanwhile (a late re-upload renames a new file over
// it) is packed entirely as it was when opened, and one changed in place is noticed.
class PackageSnapshot {
 public:
  explicit PackageSnapshot(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
      Held held{file, ::open(file.c_str(), O_RDONLY | O_CLOEXEC), {}};
      if (held.fd >= 0 && ::fstat(held.fd, &held.at_open) != 0) {
        ::close(held.fd);  // opened for reading only: closing cannot lose anything
        held.fd = -1;
      }
      // A file that cannot be opened goes in by its name: the packer skips and reports it.
      // Answer packages are zips already: stored, not deflated again.
      const bool zip = SameText(file.extension().string(), ".zip");
      sources_.push_back({held.fd >= 0 ? ProcPath(held.fd) : file, file.filename().string(), zip});
      held_.push_back(held);
    }
  }
  ~PackageSnapshot() {
    for (const Held& held : held_) {
      if (held.fd >= 0) ::close(held.fd);  // read-only, as above
    }
  }
  PackageSnapshot(const PackageSnapshot&) = delete;
  PackageSnapshot& operator=(const PackageSnapshot&) = delete;

  const std::vector<ZipSource>& Sources() const { return sources_; }

  // The packed files whose size or time changed while they were packed.
  std::vector<fs::path> Changed() const {
    std::vector<fs::path> changed;
    for (const Held& held : held_) {
      struct stat now {};
      if (held.fd < 0) continue;
      if (::fstat(held.fd, &now) != 0 || now.st_size != held.at_open.st_size ||
          now.st_mtim.tv_sec != held.at_open.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != held.at_open.st_mtim.tv_nsec) {
        changed.push_back(held.file);
      }
    }
    return changed;
  }

  // Skipped files under their own names instead of their descriptors'.
  void NameSkipped(std::vector<SkippedFile>& skipped) const {
    for (SkippedFile& file : skipped) {
      for (std::size_t i = 0; i < held_.size(); ++i) {
        if (file.path == sources_[i].path) file.path = held_[i].file;
      }
    }
  }

 private:
  struct Held {
    fs::path file;
    int fd = -1;
    struct stat at_open;
  };
  static fs::path ProcPath(int fd) { return fs::path("/proc/self/fd") / std::to_string(fd); }

  std::vector<Held> held_;
  std::vector<ZipSource> sources_;
};

}  // namespace

fs::path NumberedZipName(const fs::path& zip_file, int number) {
  if (number <= 1) return zip_file;
  return zip_file.parent_path() /
         (zip_file.stem().string() + "_" + std::to_string(number) + zip_file.extension().string());
}

SittingPackResult PackSittingAnswers(const SittingPackJob& job) {
  SittingPackResult result;
  const PackageSnapshot snapshot(job.files);
  auto changed_error = [&snapshot]() -> std::optional<SittingError> {
    const auto changed = snapshot.Changed();
    if (changed.empty()) return std::nullopt;
    return SittingError(SittingErrc::kAnswersChanged, changed.front().string());
  };
  try {
    // The archive grows under a temporary name of our own (removed by the destructor on
    // every failure) and takes its final name only once written, signed, tested and on disk.
    ReplacementFile archive(job.zip_file);
    const fs::path& temporary = archive.TemporaryPath();
    ZipWriteOptions options;
    options.level = 6;
    options.progress = job.progress;
    if (job.use_password) {
      result.id = NewPackageId();
      options.password = result.id.password;
    }
    ZipWriteResult written = WriteZip(temporary, snapshot.Sources(), options);
    snapshot.NameSkipped(written.skipped);
    result.added = written.added;
    result.skipped = written.skipped;
    AppendZipLog(job, written.skipped);
    result.password_used = job.use_password;

    bool complete = SignAnswerPackage(temporary, job.key_text, "", "") == kAnswerSignOk;
    result.signed_ = complete;
    if (complete && job.use_password) {
      complete = AppendIdTail(temporary, result.id.id, job.version) == "ok";
      result.has_tail = complete;
    }
    if (!complete) {
      // A package that could not be signed or tagged is written again plainly, so that the
      // answers can still be read.
      ZipWriteOptions plain;
      plain.level = 6;
      ZipWriteResult again = WriteZip(temporary, snapshot.Sources(), plain);
      snapshot.NameSkipped(again.skipped);
      result.added = again.added;
      result.skipped = again.skipped;
      result.password_used = false;
      result.signed_ = false;
      result.has_tail = false;
      result.id = PackageId{};
    }
    if (auto error = changed_error()) throw *error;
    const TestResult test = TestZip(temporary, result.password_used ? result.id.password : "");
    if (!test.ok()) {
      throw SittingError(SittingErrc::kArchiveTestFailed, test.failed.front().message);
    }
    // A sitting zip already there (a second end within the same minute) is never replaced:
    // this one gets the next free numbered name.
    for (int number = 1;; ++number) {
      const fs::path name = NumberedZipName(job.zip_file, number);
      if (archive.CommitAsNew(name)) {
        result.zip_file = name;
        break;
      }
    }
  } catch (const ArchiveError& error) {
    // A package that changed under the packer may be what broke its entry.
    if (auto changed = changed_error()) throw *changed;
    throw SittingError(SittingErrc::kPackFailed, error.what());
  } catch (const std::system_error& error) {
    throw SittingError(SittingErrc::kPackFailed, error.what());
  }
  return result;
}

}  // namespace lumora::server
