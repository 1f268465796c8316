#include "lumora/booth/pack_jobs.h"

#include <algorithm>
#include <system_error>

#include "lumora/archive/zip_reader.h"
#include "lumora/archive/zip_writer.h"
#include "lumora/security/answer_package.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

RecordingChecks CheckRecordings(AudioTools& audio, const std::vector<RecordingToCheck>& rows,
                                int sample_rate) {
  RecordingChecks checks;
  for (const RecordingToCheck& row : rows) {
    if (row.file.empty() || !row.size_checked) continue;
    if (!row.local || !Exists(*row.local) ||
        !audio.AnswerSizeOk(*row.local, row.play_time, sample_rate)) {
      checks.size_failed = true;
    }
  }
  if (checks.size_failed) return checks;
  for (const RecordingToCheck& row : rows) {
    if (row.file.empty() || !row.local || !Exists(*row.local)) {
      checks.sound_codes.emplace_back();
      continue;
    }
    checks.sound_codes.emplace_back(audio.CheckWavProcess(*row.local));
  }
  return checks;
}

fs::path WovFor(const fs::path& wav) {
  fs::path wov = wav;
  wov.replace_extension(".wov");
  return wov;
}

bool WovUpToDate(const fs::path& wav) {
  const fs::path wov = WovFor(wav);
  std::error_code ec;
  if (!fs::is_regular_file(wov, ec) || fs::file_size(wov, ec) == 0 || ec) return false;
  const auto made = fs::last_write_time(wov, ec);
  if (ec) return false;
  const auto recorded = fs::last_write_time(wav, ec);
  return !ec && made >= recorded;
}

AnswerForm ConvertAnswer(AudioTools& audio, const fs::path& wav) {
  if (!Exists(wav)) return AnswerForm::kMissing;
  if (WovUpToDate(wav)) return AnswerForm::kWov;
  // Written under another name and renamed, so that a ".wov" that is there is whole even
  // when the station stops in the middle.
  const fs::path wov = WovFor(wav);
  fs::path part = wov;
  part += ".part";
  int result = 0;
  try {
    result = audio.Encode2Wov(wav, part);
  } catch (const std::exception&) {
    result = 0;
  }
  std::error_code ec;
  if (result == 1 && Exists(part)) fs::rename(part, wov, ec);
  if (result == 1 && !ec && Exists(wov)) return AnswerForm::kWov;
  // Neither what a failed conversion left nor an older ".wov" may pass for this one later.
  fs::remove(part, ec);
  fs::remove(wov, ec);
  return AnswerForm::kWav;
}

ZipOutcome WritePackage(const fs::path& package, const std::vector<fs::path>& files,
                        const std::string& password) {
  ZipOutcome outcome;
  ZipWriteOptions options;
  options.password = password;
  try {
    outcome.added = WriteZip(package, files, options).added;
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  return outcome;
}

PackageVerdict VerifyPackage(const PackageToCheck& job) {
  PackageVerdict verdict;
  auto stop = [&](PackageCheck check) {
    verdict.check = check;
    return verdict;
  };
  // A file of the list that did not make it into the archive.
  if (job.added < job.expected && Exists(job.package)) return stop(PackageCheck::kIncomplete);
  if (!Exists(job.package)) return stop(PackageCheck::kMissing);
  std::error_code ec;
  const auto size = fs::file_size(job.package, ec);
  if (ec || size < static_cast<std::uintmax_t>(std::max(0, job.minimum_size))) {
    return stop(PackageCheck::kTooSmall);
  }
  try {
    if (!TestZip(job.package, job.password).ok()) return stop(PackageCheck::kDamaged);
  } catch (const std::exception&) {
    fs::remove(job.package, ec);
    return stop(PackageCheck::kUnreadable);
  }
  // Signed with the check text kept from the test decryption.
  if (SignAnswerPackage(job.package, job.check_text, job.exam_number, job.test_id) !=
      kAnswerSignOk) {
    return stop(PackageCheck::kNotSigned);
  }
  if (job.encrypted) {
    std::string tail;
    try {
      tail = AppendIdTail(job.package, job.package_id, job.version);
    } catch (const std::exception&) {
      tail.clear();
    }
    if (tail != "ok") {
      fs::remove(job.package, ec);
      try {
        WriteZip(job.package, job.files);
      } catch (const std::exception& error) {
        verdict.log.emplace_back(error.what());
      }
    }
  }
  return verdict;
}

}  // namespace lumora::booth
