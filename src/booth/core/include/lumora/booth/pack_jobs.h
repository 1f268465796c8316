#pragma once
// The packaging's work on the worker thread: the recordings' size and sound checks, their
// conversion to ".wov", writing the archive and its checks. Each function touches only the
// files it is given and answers with values; the Packager turns the answers into log lines,
// MoreInf.ini writes and boxes, in the order the candidate sees them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumora/booth/booth_ui.h"

namespace lumora::booth {

// One recording row of the item table (FileType 0), in table order.
struct RecordingToCheck {
  std::string file;                            // FilePath text (may be empty)
  std::optional<std::filesystem::path> local;  // on the booth's drives
  int play_time = 0;
  // A recording that failed during the exam is not held to its size.
  bool size_checked = true;
};

struct RecordingChecks {
  bool size_failed = false;
  // Per row: the checker's result; none for a row without a file. Left empty when a size
  // failed, since the packing stops there.
  std::vector<std::optional<int>> sound_codes;
};

// Sizes first (a missing or short recording fails); only when every size passed, the sound
// check of every recording there is.
RecordingChecks CheckRecordings(AudioTools& audio, const std::vector<RecordingToCheck>& rows,
                                int sample_rate);

// How an answer travels in the package.
enum class AnswerForm {
  kMissing,  // the WAV is not there: it stays out
  kWav,      // the conversion failed: the WAV itself
  kWov,      // the ".wov" beside it
};

// The ".wov" beside a WAV ("1.wav" -> "1.wov").
std::filesystem::path WovFor(const std::filesystem::path& wav);

// Whether the ".wov" beside `wav` was already made from it: a non-empty file no older than
// the WAV.
bool WovUpToDate(const std::filesystem::path& wav);

// One answer converted to its packed form; a ".wov" already made from the WAV is used as it
// is, without converting again, and one a failed conversion left is removed. Everything that
// converts answers ahead of the packing goes through here, so the packing can trust a
// ".wov" it finds.
AnswerForm ConvertAnswer(AudioTools& audio, const std::filesystem::path& wav);

struct ZipOutcome {
  int added = 0;
  std::string error;  // for the log; empty when the writer did not throw
};
ZipOutcome WritePackage(const std::filesystem::path& package,
                        const std::vector<std::filesystem::path>& files,
                        const std::string& password);

struct PackageToCheck {
  std::filesystem::path package;
  std::vector<std::filesystem::path> files;
  std::string password;
  bool encrypted = false;  // answers encrypted: the tail tag goes on
  std::string package_id;  // the tail tag's id
  std::string version;
  int added = 0;
  int expected = 0;
  int minimum_size = 0;
  std::string check_text, exam_number, test_id;  // the signature's
};

enum class PackageCheck {
  kOk,
  kIncomplete,  // fewer entries than files listed
  kMissing,     // no archive at all
  kTooSmall,
  kDamaged,     // the archive test failed
  kUnreadable,  // the archive test could not run: the archive is removed
  kNotSigned,
};

struct PackageVerdict {
  PackageCheck check = PackageCheck::kOk;
  std::vector<std::string> log;  // lines for the debug log, in order
};

// The archive's checks in order, then the signature and, for an encrypted package, the tail
// tag; a package whose tag cannot be added is written again without a password.
PackageVerdict VerifyPackage(const PackageToCheck& job);

}  // namespace lumora::booth
