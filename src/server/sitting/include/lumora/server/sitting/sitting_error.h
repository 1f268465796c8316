#pragma once
// Failures of the sitting's journal, of packing its answers, of "考试完毕" and of starting the
// roster editor (lumora/common/result.h). The journal's read, the end, the resume and the launch
// come back as a Result; a packing failure unwinds through the end of the sitting as SittingError.
// What the proctor is told is made from the code by the window or console; the cause (the file, the
// entry, the system's error) goes to the diagnostic log.

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::server {

enum class SittingErrc {
  kJournalMissing,     // there is no sitting journal
  kJournalUnreadable,  // the journal cannot be read
  kNotAJournal,        // the file does not start like a sitting journal
  kAnswersChanged,     // an answer package changed while it was packed
  kArchiveTestFailed,  // the packed archive does not pass its test
  kPackFailed,         // the archive cannot be written or given its name
  kProgramMissing,     // the program to start is not there
  kProgramNotStarted,  // it is there but cannot be started
  // The step of "考试完毕"'s packing that failed.
  kPackExportTable,  // the export table of the sitting cannot be created
  kPackAnswers,      // the candidates' answer files cannot be gathered
  kPackWriteExport,  // the export table cannot be written
  kPackRoster,       // the roster files cannot be gathered
  kPackPrepare,      // the packing cannot be prepared
  kPackZip,          // the zip of the sitting cannot be written
  // Why a journaled sitting was not resumed.
  kResumeUnderWay,        // a sitting is under way in this run
  kResumeEnded,           // the journal's sitting has ended
  kResumeTestsFailed,     // its tests cannot be loaded again
  kResumeRosterFailed,    // its roster copy cannot be read
  kResumeServicesFailed,  // HTTP or FTP cannot be started
};

// Short English text for a code, e.g. "not a sitting journal".
std::string_view ErrcText(SittingErrc code);

// The proctor's message when "考试完毕" stopped at the packing step of `code`:
// "打包错误： <step>, 请再试一次。".
std::string EndFailedText(SittingErrc code);

// The proctor's reason why a sitting was not resumed (kResume* codes), e.g.
// "上次考试的试题不能重新装入！".
std::string_view ResumeFailedText(SittingErrc code);

// A failure that unwinds: what() is "<code's text>: <cause>".
class SittingError : public std::runtime_error {
 public:
  SittingError(SittingErrc code, std::string cause);
  SittingErrc code() const { return code_; }
  const std::string& cause() const { return cause_; }

 private:
  SittingErrc code_;
  std::string cause_;
};

}  // namespace lumora::server
