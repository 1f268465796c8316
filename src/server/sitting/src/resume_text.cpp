#include "lumora/server/sitting/resume_text.h"

namespace lumora::server {

namespace {

// Why there is no sitting to resume, in the proctor's words (the cause is in the diagnostic
// log).
std::string ReasonNothingToResume(const JournalReadOutcome& read) {
  if (read) return "上次考试已经正常结束！";
  switch (read.code()) {
    case SittingErrc::kJournalMissing:
      return "没有考试记录！";
    case SittingErrc::kJournalUnreadable:
      return "考试记录不能读取！";
    case SittingErrc::kNotAJournal:
      return "考试记录已损坏！";
    case SittingErrc::kAnswersChanged:  // failures of packing or launching, never of a read
    case SittingErrc::kArchiveTestFailed:
    case SittingErrc::kPackFailed:
    case SittingErrc::kProgramMissing:
    case SittingErrc::kProgramNotStarted:
    case SittingErrc::kPackExportTable:
    case SittingErrc::kPackAnswers:
    case SittingErrc::kPackWriteExport:
    case SittingErrc::kPackRoster:
    case SittingErrc::kPackPrepare:
    case SittingErrc::kPackZip:
    case SittingErrc::kResumeUnderWay:
    case SittingErrc::kResumeEnded:
    case SittingErrc::kResumeTestsFailed:
    case SittingErrc::kResumeRosterFailed:
    case SittingErrc::kResumeServicesFailed:
      break;
  }
  return {};
}

}  // namespace

std::string NothingToResumeText(const JournalReadOutcome& read) {
  return "没有可以恢复的考试：" + ReasonNothingToResume(read);
}

std::string ResumeOutcomeText(const ResumeOutcome& outcome) {
  if (!outcome) return "不能恢复考试：" + std::string(ResumeFailedText(outcome.code()));
  return "考试已恢复：" + std::to_string(outcome->rows_restored) + " 名考生的状态已经恢复。";
}

}  // namespace lumora::server
