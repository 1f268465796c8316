#pragma once
// The failures of the sitting commands that their callers handle: a helper program that
// cannot be started, and the step of "考试完毕"'s packing that failed.

#include <string>
#include <string_view>

namespace lumora::server {

enum class SittingErrc {
  kProgramMissing,     // the program to start is not there
  kProgramNotStarted,  // it is there but cannot be started
  kPackExportTable,    // the export table of the sitting cannot be created
  kPackAnswers,        // the candidates' answer files cannot be gathered
  kPackWriteExport,    // the export table cannot be written
  kPackRoster,         // the roster files cannot be gathered
  kPackPrepare,        // the packing cannot be prepared
  kPackZip,            // the zip of the sitting cannot be written
};

// Short English text for a code, e.g. "zip of the sitting not written".
std::string_view SittingErrcText(SittingErrc code);
// The same text under the name every library's codes share (lumora/common/result.h).
inline std::string_view ErrcText(SittingErrc code) { return SittingErrcText(code); }

// The proctor's message when "考试完毕" stopped at the packing step of `code`:
// "打包错误： <step>, 请再试一次。".
std::string EndFailedText(SittingErrc code);

}  // namespace lumora::server
