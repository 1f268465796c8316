/*
 * Reads one candidate's answer package from disk and reports whether the archive tests whole,
 * which recordings hold sound and whether the signature fits the candidate and a loaded test.
 * ExamineCandidatePackage sorts the archive's entries into three name lists and then has the
 * signature checked, a step it reaches only if reading the archive raised no exception.
 * DescribeHoldings turns the filled result into one line of text and uses SignatureText for its
 * ending.
 */
#include "lumora/server/core/candidate_package.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "lumora/archive/zip_reader.h"
#include "lumora/common/ascii_text.h"
#include "lumora/security/answer_package.h"
#include "lumora/security/test_package.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

// A WAV file of this size or less is its header alone: nothing was recorded.
constexpr std::uint64_t kWavHeaderBytes = 44;
// The equipment check's recording travels in the package but answers nothing.
constexpr std::string_view kEquipmentCheckRecording = "Test.wav";

// Cuts at either separator, so "a\b/Q1.wov" gives "Q1.wov"; a name without one is returned whole.
std::string BaseName(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  // The length test comes first because the unsigned subtraction would wrap for a text shorter
  // than the tail.
  return text.size() >= tail.size() && SameText(text.substr(text.size() - tail.size()), tail);
}

// Answer recordings travel as ".wov", as ".wav" when the conversion failed, and as ".mp3" in
// the re-packed hand-over.
bool IsRecordingName(std::string_view name) {
  // Must precede the suffix test, whose ".wav" would otherwise count this file as an answer.
  if (SameText(name, kEquipmentCheckRecording)) return false;
  return EndsWithNoCase(name, ".wov") || EndsWithNoCase(name, ".wav") ||
         EndsWithNoCase(name, ".mp3");
}

bool HoldsSound(const ZipEntry& entry, std::string_view name) {
  // A ".wav" of 44 bytes counts as empty and one of 45 as sound; the other kinds need a single
  // byte.
  if (EndsWithNoCase(name, ".wav")) return entry.uncompressed_size > kWavHeaderBytes;
  return entry.uncompressed_size > 0;
}

PackageSignature CheckSignature(const fs::path& package, std::string_view exam_number,
                                const LoadedTestSet& tests) {
  const auto signature = ReadAnswerSignature(package);
  if (!signature) return PackageSignature::kNone;
  // Compared before the test is looked up, so another candidate's signature is reported as such
  // even when its test is not loaded.
  if (!SameText(Trim(signature->signer_name), Trim(exam_number))) {
    return PackageSignature::kOtherCandidate;
  }
  // Tells a signature whose test is not loaded from one whose test is there but whose digest
  // differs.
  bool known = false;
  for (const LoadedTest& test : tests) {
    // The length check also protects the substr below, which throws when its start lies past the
    // end. A test with a key of another length counts as not loaded.
    if (!SameText(test.test_id, signature->test_id) || test.key.size() != kTestKeyLength) continue;
    known = true;
    // The booth signs with the check text its test's decryption returned: the key's second
    // half.
    const std::string_view check_text = std::string_view(test.key).substr(kTestKeyCipherChars);
    if (AnswerDigestMatches(package, *signature, check_text)) return PackageSignature::kValid;
  }
  return known ? PackageSignature::kNotMatching : PackageSignature::kUnknownTest;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

CandidatePackage ExamineCandidatePackage(const fs::path& package, std::string_view exam_number,
                                         const LoadedTestSet& tests) {
  CandidatePackage found;
  std::error_code ec;
  if (!fs::is_regular_file(package, ec)) return found;
  try {
    ZipReader reader(package);
    const auto& entries = reader.Entries();
    if (std::any_of(entries.begin(), entries.end(),
                    [](const ZipEntry& e) { return e.encrypted; })) {
      // The password has to be set before TestAll reads the encrypted entries.
      reader.SetPassword(ReadIdTail(package).password);
    }
    // A failed test does not stop the listing: the names are still collected and the signature is
    // still checked.
    found.whole = reader.TestAll().ok();
    for (const ZipEntry& entry : entries) {
      if (entry.is_directory) continue;
      const std::string name = BaseName(entry.name);
      if (!IsRecordingName(name)) {
        found.other_entries.push_back(name);
      } else if (HoldsSound(entry, name)) {
        found.recordings.push_back(name);
      } else {
        found.empty_recordings.push_back(name);
      }
    }
  } catch (const std::exception&) {
    // Names gathered before the exception stay in the lists, and the signature keeps its initial
    // value.
    found.whole = false;
    return found;
  }
  found.signature = CheckSignature(package, exam_number, tests);
  return found;
}

std::string_view SignatureText(PackageSignature signature) {
  switch (signature) {
    case PackageSignature::kNone:
      return "未签名";
    case PackageSignature::kValid:
      return "签名有效";
    case PackageSignature::kOtherCandidate:
      return "签名的考号不是该考生";
    case PackageSignature::kUnknownTest:
      return "签名的试题未装入";
    case PackageSignature::kNotMatching:
      return "签名与内容不符";
  }
  return "未签名";
}

std::string DescribeHoldings(const CandidatePackage& package) {
  // For a broken package neither the lists nor the signature are mentioned.
  if (!package.whole) return "答案包不完整";
  std::string text;
  if (package.recordings.empty()) {
    text = "没有录音";
  } else {
    // Two recordings with a valid signature read "录音 2 个: Q1.wov, Q2.wov; 签名有效".
    text = "录音 " + std::to_string(package.recordings.size()) +
           " 个: " + JoinNames(package.recordings);
  }
  if (!package.empty_recordings.empty()) {
    text += "; 空录音: " + JoinNames(package.empty_recordings);
  }
  if (package.recordings.empty()) {
    text += package.other_entries.empty() ? "; 包内没有文件"
                                          : "; 包内只有: " + JoinNames(package.other_entries);
  }
  text += "; ";
  text += SignatureText(package.signature);
  return text;
}

}  // namespace lumora::server
