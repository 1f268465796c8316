#include "lumora/server/sitting/answer_packer.h"

#include <fstream>
#include <system_error>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/common/text_codec.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

void AppendZipLog(const SittingPackSpec& job, const std::vector<SkippedFile>& skipped) {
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

void RemoveQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

fs::path TemporaryZipName(const fs::path& zip_file) {
  return fs::path(zip_file.string() + ".part");
}

SittingPackResult PackSittingAnswers(const SittingPackSpec& job) {
  const fs::path temporary = TemporaryZipName(job.zip_file);
  RemoveQuietly(temporary);
  SittingPackResult result;
  result.zip_file = job.zip_file;
  try {
    ZipWriteOptions options;
    options.level = 6;
    options.progress = job.progress;
    if (job.use_password) {
      result.id = NewPackageId();
      options.password = result.id.password;
    }
    const ZipWriteResult written = WriteZip(temporary, job.files, options);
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
      RemoveQuietly(temporary);
      ZipWriteOptions plain;
      plain.level = 6;
      const ZipWriteResult again = WriteZip(temporary, job.files, plain);
      result.added = again.added;
      result.skipped = again.skipped;
      result.password_used = false;
      result.signed_ = false;
      result.has_tail = false;
      result.id = PackageId{};
    }
  } catch (const ArchiveError& error) {
    RemoveQuietly(temporary);
    throw PackingError(error.what());
  }

  const TestResult test = TestZip(temporary, result.password_used ? result.id.password : "");
  if (!test.ok()) {
    RemoveQuietly(temporary);
    throw PackingError("archive test failed: " + test.failed.front().message);
  }
  std::error_code ec;
  fs::rename(temporary, job.zip_file, ec);
  if (ec) {
    RemoveQuietly(temporary);
    throw PackingError("cannot rename " + temporary.string() + ": " + ec.message());
  }
  return result;
}

}  // namespace lumora::server
