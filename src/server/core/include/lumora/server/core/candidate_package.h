#pragma once
// What a candidate's answer package holds, as the console judges it before it calls the
// answers collected, or packs them into the sitting's zip without the booth's word that the
// upload finished: whether the archive is whole, which answer recordings it carries, and
// whether its answer signature verifies with the check text of a loaded test.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/core/loaded_tests.h"

namespace lumora::server {

enum class PackageSignature {
  kNone,            // no answer signature: a booth's hand-over of its answer folder, say
  kValid,           // signed by this candidate for a loaded test, and the digest matches
  kOtherCandidate,  // signed by another exam number
  kUnknownTest,     // signed for a test that is not loaded here
  kNotMatching,     // the digest does not match: changed after it was signed
};

struct CandidatePackage {
  bool whole = false;                   // a zip archive whose every entry passes the archive test
  std::vector<std::string> recordings;  // answer recordings holding sound data
  std::vector<std::string> empty_recordings;  // answer recordings without sound data
  std::vector<std::string> other_entries;     // MoreInf.ini, ksda.xml, answer pages, ...
  PackageSignature signature = PackageSignature::kNone;

  bool HasRecording() const { return whole && !recordings.empty(); }
  bool SignedAnswer() const { return whole && signature == PackageSignature::kValid; }
};

// Reads `package` (a missing or unreadable file is not whole). An encrypted package is tested
// with the password of its id tail. The equipment check's own recording ("Test.wav") is no
// answer recording.
CandidatePackage ExamineCandidatePackage(const std::filesystem::path& package,
                                         std::string_view exam_number, const LoadedTestSet& tests);

// The proctor's words for what a package holds, e.g. "录音 2 个: 1.wov, 2.wav; 未签名".
std::string DescribeHoldings(const CandidatePackage& package);
// The proctor's words for the signature, e.g. "签名有效", "未签名", "签名与内容不符".
std::string_view SignatureText(PackageSignature signature);

}  // namespace lumora::server
