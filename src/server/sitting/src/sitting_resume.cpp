// Resuming a sitting from its journal after a crash of the console.
#include "lumora/common/diagnostic_log.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_roster.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"
#include "lumora/server/core/test_loader.h"
#include "lumora/server/sitting/expected_answers.h"
#include "lumora/server/sitting/saved_answer_sitting.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/sitting/sitting_services.h"

namespace lumora::server {

namespace {
using B = ToolbarButton;
}  // namespace

// Rebuilds the sitting in steps that depend on each other: tests and roster first, then the
// journaled rows on top of the roster, then the counters drawn from those rows, and last the
// services, the journal and the toolbar.
ResumeOutcome SittingController::Resume(const JournaledSitting& sitting, const KeyStore& keys) {
  const SittingPhase phase = toolbar_.Phase();
  // The checks up to here and for a closed sitting change nothing, so they return without the
  // clean-up that the later failures need.
  if (phase != SittingPhase::kIdle && phase != SittingPhase::kReady) {
    return Fail(SittingErrc::kResumeUnderWay, "a sitting is under way");
  }
  if (sitting.closed) {
    return Fail(SittingErrc::kResumeEnded,
                "the sitting of the journal has ended (" + sitting.zip_file.string() + ")");
  }
  // The proctor is told the code's reason; the cause goes to the diagnostic log.
  const auto fail = [&](SittingErrc code, std::string cause) -> ResumeOutcome {
    parts_.diagnostics.Write(kDiagnosticSitting, "the sitting was not resumed: " + cause);
    SyncReady();
    return Fail(code, std::move(cause));
  };
  if (const auto tests = parts_.test_loader.Restore(sitting.setup.tests, keys); !tests) {
    return fail(SittingErrc::kResumeTestsFailed, tests.Describe());
  }
  // Has to come before the rows, which are looked up by exam number in the candidate list.
  if (const auto roster =
          parts_.roster.Restore(sitting.setup.roster_copy, sitting.setup.roster_filter);
      !roster) {
    return fail(SittingErrc::kResumeRosterFailed, roster.Describe());
  }

  ResumedSitting outcome;
  CandidateList& list = parts_.candidates;
  list.SetSittingClosed(false);
  login_allowed_at_.reset();  // the journal does not say when; every package counts
  for (const JournaledRow& row : sitting.rows) {
    // A journaled row without a counterpart in the list is counted and skipped; it does not stop
    // the resume.
    if (!list.FindRow(row.exam_number)) {
      ++outcome.rows_missing;
      continue;
    }
    std::vector<SubItemPair> pairs;
    // Covers the leading sub item values. The two reset values behind them are no sub items and go
    // through RestoreResetMemory.
    for (std::size_t i = 0; i < kJournaledSubItems.size(); ++i) {
      pairs.emplace_back(kJournaledSubItems[i], row.values[i]);
    }
    list.UpdateCandidateRow(-1, row.exam_number, pairs);
    list.RestoreResetMemory(row.exam_number, row.values[kJournaledResetAddress],
                            row.values[kJournaledResetStageMark]);
    ++outcome.rows_restored;
  }
  outcome.saved_answers =
      RestoreSavedAnswers(parts_.paths, sitting.saved, list, parts_.diagnostics);
  list.SetExpectedAnswers(CountExpectedAnswers(parts_.test_loader.LoadedFiles(),
                                               *parts_.tests.Get(), parts_.paths.ftp_root,
                                               parts_.paths.data));

  // The counters the sitting's commands keep, as far as the rows tell them: the logins are
  // the rows that took part (the rotation of the test assignment goes on from there).
  SittingState& state = parts_.state;
  // Cleared first so that the text holds the journaled lines once. They are replayed before
  // Continue sets the journal's listener, which would append them a second time.
  state.ClearRecordFailText();
  for (const std::string& record : sitting.record_fails) state.AppendRecordFail(record);
  int logged_in = 0;
  std::vector<std::string> free_users;
  // The two tests are independent: a row is counted as a login when it takes part, and its exam
  // number joins the free users when its status is empty.
  for (const CandidateRow& row : list.Snapshot()) {
    if (row.TakesPart()) ++logged_in;
    if (row.Status().empty()) free_users.push_back(row.caption);
  }
  state.SetLoginCount(logged_in);
  state.SetExpectedCount(sitting.setup.expected_count);
  state.FillFreeUserQueue(std::move(free_users));
  services_.ResetFirstLogin();

  // Switched off before the services start, so that the login cannot be started by hand on top of
  // the resumed one.
  toolbar_.SetEnabled(B::kLogin, false);
  if (!StartServices(false)) {
    return fail(SittingErrc::kResumeServicesFailed, "Http/Ftp 服务启动失败");
  }
  // Comes after the rows are restored and the services run, so a resume that fails earlier leaves
  // the journal file as it was. Continue then writes only what differs from it.
  if (options_.journal) options_.journal->Continue(sitting);

  // Without a started record the sitting stays in its login stage. Otherwise the broadcast timer
  // stops and the buttons and phase are set as for a running exam, with pause and end available.
  if (sitting.started) {
    services_.StopBroadcastTimer();
    toolbar_.SetPauseEnabled(true);
    toolbar_.SetEnabled(B::kStart, false);
    state.SetExamStarted(true);
    toolbar_.SetEnabled(B::kOver, true);
    toolbar_.SetPhase(SittingPhase::kStarted);
  }
  outcome.started = sitting.started;
  parts_.diagnostics.Write(
      kDiagnosticSitting,
      "the sitting was resumed from " +
          (options_.journal ? options_.journal->File().string() : std::string("its journal")) +
          ": " + std::to_string(outcome.rows_restored) + " rows");
  return outcome;
}

}  // namespace lumora::server
