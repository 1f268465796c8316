#include "lumora/server/net/client_control.h"

#include <future>
#include <thread>

#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/net/control_sender.h"
#include "serial_worker.h"

namespace lumora::server {
using protocol::ControlCode;

ClientControl::ClientControl(CandidateList& candidates, std::uint16_t client_port, Sender sender,
                             Wait wait)
    : candidates_(candidates),
      sender_(std::move(sender)),
      wait_(std::move(wait)),
      worker_(std::make_unique<SerialWorker>()) {
  if (!sender_) {
    sender_ = [client_port](const std::string& address, ControlCode code, const std::string& text) {
      return !SendControl(address, code, text, client_port);
    };
  }
  if (!wait_) wait_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

ClientControl::~ClientControl() = default;

void ClientControl::ClearStageMark(const std::string& exam_number) {
  candidates_.UpdateCandidateRow(-1, exam_number, {{kSubStageMark, std::string()}});
}

// ---- The waiting forms ----------------------------------------------------------------------

std::vector<std::string> ClientControl::ExitSelected(const std::vector<std::string>& exam_numbers,
                                                     Prompts& prompts) {
  std::vector<std::string> unreachable;
  if (!prompts.Ask(kCaptionWarning, kAskExitSelected, true)) return unreachable;
  worker_->Run([&] { unreachable = SendExitSelected(exam_numbers); });
  return unreachable;
}

bool ClientControl::ExitAllAsked(Prompts& prompts, const ControlProgress& progress) {
  if (!prompts.Ask(kCaptionWarning, kAskExitAll, true)) return false;
  ExitAll(progress);
  return true;
}

void ClientControl::ExitAll(const ControlProgress& progress) {
  worker_->Run([&] { SendExitAll(progress); });
}

void ClientControl::PauseOrContinue(const ControlProgress& progress) {
  if (paused_.load()) {
    Continue(progress);
  } else {
    Pause(progress);
  }
}

void ClientControl::Pause(const ControlProgress& progress) {
  // Shared with the job: the promise must outlive its set_value() on the worker.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> end = finished->get_future();
  QueuePause(true, progress, [finished] { finished->set_value(); });
  end.wait();
}

void ClientControl::Continue(const ControlProgress& progress) {
  // Shared with the job: the promise must outlive its set_value() on the worker.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> end = finished->get_future();
  QueuePause(false, progress, [finished] { finished->set_value(); });
  end.wait();
}

// ---- The handing-over forms -------------------------------------------------------------------

void ClientControl::ExitSelectedAsync(
    std::vector<std::string> exam_numbers,
    std::function<void(std::vector<std::string> unreachable)> done) {
  worker_->Post([this, exam_numbers = std::move(exam_numbers), done = std::move(done)] {
    std::vector<std::string> unreachable = SendExitSelected(exam_numbers);
    if (done) done(std::move(unreachable));
  });
}

void ClientControl::ExitAllAsync(ControlProgress progress, Done done) {
  worker_->Post([this, progress = std::move(progress), done = std::move(done)] {
    SendExitAll(progress);
    if (done) done();
  });
}

void ClientControl::PauseOrContinueAsync(ControlProgress progress, Done done) {
  QueuePause(!paused_.load(), std::move(progress), std::move(done));
}

void ClientControl::QueuePause(bool pause, ControlProgress progress, Done done) {
  paused_.store(pause);
  worker_->Post([this, pause, progress = std::move(progress), done = std::move(done)] {
    if (pause) {
      SendToAllTakingPart(ControlCode::kPause, kProgressPause, progress);
    } else {
      SendToAllTakingPart(ControlCode::kContinue, kProgressContinue, progress);
    }
    if (done) done();
  });
}

void ClientControl::Then(Done job) { worker_->Post(std::move(job)); }

// ---- The commands' bodies, on the worker ------------------------------------------------------

std::vector<std::string> ClientControl::SendExitSelected(
    const std::vector<std::string>& exam_numbers) {
  std::vector<std::string> unreachable;
  for (const auto& exam_number : exam_numbers) {
    const auto row = candidates_.Row(exam_number);
    if (!row) continue;
    bool reached = true;
    if (!row->Address().empty() && row->TakesPart()) {
      reached = sender_(row->Address(), ControlCode::kExit, std::string());
      wait_(kClientControlPause);
    }
    if (reached) {
      ClearStageMark(row->caption);
    } else {
      unreachable.push_back(row->caption);
    }
  }
  return unreachable;
}

void ClientControl::SendExitAll(const ControlProgress& progress) {
  const auto rows = candidates_.Snapshot();
  if (progress.open) progress.open(kProgressExit, rows.size());
  std::size_t done = 0;
  for (const auto& row : rows) {
    if (!row.Address().empty() && row.TakesPart()) {
      // Failures are not asked: a booth that is off or gone has nothing left to exit, and the
      // others must still be told.
      sender_(row.Address(), ControlCode::kExit, std::string());
      wait_(kClientControlPause);
    }
    if (progress.step) progress.step(++done);
  }
  for (const auto& row : rows) ClearStageMark(row.caption);
  if (progress.close) progress.close();
}

void ClientControl::SendToAllTakingPart(ControlCode code, std::string_view line,
                                        const ControlProgress& progress) {
  const auto rows = candidates_.Snapshot();
  if (progress.open) progress.open(line, rows.size());
  std::size_t done = 0;
  for (const auto& row : rows) {
    if (!row.Address().empty() && row.TakesPart()) {
      // Failures are not asked: an unreachable booth must not keep the rest from the command.
      sender_(row.Address(), code, row.caption);
      wait_(kClientControlPause);
    }
    if (progress.step) progress.step(++done);
  }
  if (progress.close) progress.close();
}

}  // namespace lumora::server
