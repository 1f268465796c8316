/*
 * Turns sitting error codes into text and wraps them in an exception. ErrcText gives a short
 * English reason, while EndFailedText and ResumeFailedText build the Chinese messages for a failed
 * packing and a failed resume. SittingError carries the code and its cause separately, next to the
 * combined description held by its runtime_error base. The views returned here point at string
 * literals or are empty, so they stay valid for the life of the program.
 */
#include "lumora/server/sitting/sitting_error.h"

#include <utility>

#include "lumora/common/result.h"

namespace lumora::server {
namespace {

// The line of the packing step the proctor is shown.
std::string_view PackingStepText(SittingErrc code) {
  // A new packing step needs a case here as well as in ErrcText, otherwise EndFailedText names no
  // step.
  switch (code) {
    case SittingErrc::kPackExportTable:
      return "创建导出信息表...";
    case SittingErrc::kPackAnswers:
      return "添加考生答案文件...";
    case SittingErrc::kPackWriteExport:
      return "写入导出信息表...";
    case SittingErrc::kPackRoster:
      return "添加考生信息表文件...";
    case SittingErrc::kPackPrepare:
      return "准备打包...";
    case SittingErrc::kPackZip:
      return "开始打包...";
    default:
      return {};
  }
}

}  // namespace

std::string_view ErrcText(SittingErrc code) {
  switch (code) {
    case SittingErrc::kJournalMissing:
      return "no sitting journal";
    case SittingErrc::kJournalUnreadable:
      return "sitting journal unreadable";
    case SittingErrc::kNotAJournal:
      return "not a sitting journal";
    case SittingErrc::kAnswersChanged:
      return "changed while it was packed";
    case SittingErrc::kArchiveTestFailed:
      return "archive test failed";
    case SittingErrc::kPackFailed:
      return "archive not written";
    case SittingErrc::kProgramMissing:
      return "program missing";
    case SittingErrc::kProgramNotStarted:
      return "program not started";
    case SittingErrc::kPackExportTable:
      return "export table not created";
    case SittingErrc::kPackAnswers:
      return "answer files not gathered";
    case SittingErrc::kPackWriteExport:
      return "export table not written";
    case SittingErrc::kPackRoster:
      return "roster files not gathered";
    case SittingErrc::kPackPrepare:
      return "packing not prepared";
    case SittingErrc::kPackZip:
      return "zip of the sitting not written";
    case SittingErrc::kResumeUnderWay:
      return "a sitting is under way";
    case SittingErrc::kResumeEnded:
      return "the sitting has ended";
    case SittingErrc::kResumeTestsFailed:
      return "tests not loaded again";
    case SittingErrc::kResumeRosterFailed:
      return "roster copy not read";
    case SittingErrc::kResumeServicesFailed:
      return "services not started";
  }
  // Reached by a value that has no case above. Leaving out a default lets a compiler with switch
  // warnings on point at a forgotten enumerator.
  return "unknown sitting error";
}

// For kPackZip the result is "打包错误： 开始打包..., 请再试一次。". The view is copied into a std::string first
// because it has to be joined with operator+.
std::string EndFailedText(SittingErrc code) {
  return "打包错误： " + std::string(PackingStepText(code)) + ", 请再试一次。";
}

std::string_view ResumeFailedText(SittingErrc code) {
  switch (code) {
    case SittingErrc::kResumeUnderWay:
      return "考试正在进行，不能恢复上次的考试！";
    case SittingErrc::kResumeEnded:
      return "上次考试已经正常结束！";
    case SittingErrc::kResumeTestsFailed:
      return "上次考试的试题不能重新装入！";
    case SittingErrc::kResumeRosterFailed:
      return "上次考试的考生信息表不能读取！";
    case SittingErrc::kResumeServicesFailed:
      return "Http/Ftp 服务启动失败";
    // Codes that do not belong to a resume give an empty view.
    default:
      return {};
  }
}

// The base class is initialised before the members, so it must work on a copy of cause; the string
// is moved into cause_ afterwards.
SittingError::SittingError(SittingErrc code, std::string cause)
    : std::runtime_error(DescribeFailure(Failure<SittingErrc>{code, cause})),
      code_(code),
      cause_(std::move(cause)) {}

}  // namespace lumora::server
