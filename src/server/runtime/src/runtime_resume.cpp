// The start-up's decision on the sitting journal, the same for both front ends.
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/resume_text.h"
#include "runtime_services.h"

namespace lumora::server {
namespace {

constexpr std::string_view kAskResume = "上次考试没有正常结束，是否恢复该场考试?";

}  // namespace

StartupJournal ServerRuntime::ResumeAtStart(const StartupResume& how) {
  using Step = StartupJournal::Step;
  SittingJournal& journal = services_->journal;
  JournalReadOutcome read = ReadSittingJournal(journal.File());
  const bool resumable = read && !read->closed;
  if (!resumable) {
    if (!how.resume) return {Step::kNoneUnfinished, std::move(read), std::nullopt, {}};
    if (!read) {
      core_.Diagnostics().Write(kDiagnosticSitting, "nothing to resume: " + read.Describe());
    }
    prompts_.Message(kCaptionError, NothingToResumeText(read));
    return {Step::kNothingToResume, std::move(read), std::nullopt, {}};
  }
  if (!how.resume) {
    if (!how.ask_when_unfinished) {
      return {Step::kUnfinishedLeft, std::move(read), std::nullopt, {}};
    }
    if (!prompts_.Ask(kCaptionWarning, kAskResume, true)) {
      std::filesystem::path aside = journal.KeepAside();
      if (!aside.empty()) {
        core_.Diagnostics().Write(
            kDiagnosticSitting, "resuming was declined; the journal was kept as " + aside.string());
      }
      return {Step::kDeclined, std::move(read), std::nullopt, std::move(aside)};
    }
  }
  if (how.resuming) how.resuming(*read);
  const auto keys = core_.TestLoading().DefaultKeyStore();
  ResumeOutcome outcome = services_->sitting.Resume(*read, *keys);
  prompts_.Message(outcome ? kCaptionInfo : kCaptionError, ResumeOutcomeText(outcome));
  const Step step = outcome ? Step::kResumed : Step::kNotResumed;
  return {step, std::move(read), std::move(outcome), {}};
}

}  // namespace lumora::server
