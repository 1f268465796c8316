#include "lumora/server/net/client_control.h"

#include <thread>

#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/control_sender.h"

namespace lumora::server {
using protocol::ControlCode;

ClientControl::ClientControl(ServerCore& core, std::uint16_t client_port, Sender sender, Wait wait)
    : core_(core), sender_(std::move(sender)), wait_(std::move(wait)) {
  if (!sender_) {
    sender_ = [client_port](const std::string& address, ControlCode code, const std::string& text) {
      return !SendControl(address, code, text, client_port);
    };
  }
  if (!wait_) wait_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

void ClientControl::ClearStageMark(const std::string& exam_number) {
  core_.Candidates().UpdateCandidateRow(-1, exam_number, {{kSubStageMark, std::string()}});
}

std::vector<std::string> ClientControl::ExitSelected(const std::vector<std::string>& exam_numbers,
                                                     Prompts& prompts) {
  std::vector<std::string> unreachable;
  if (!prompts.Ask(kCaptionWarning, kAskExitSelected, true)) return unreachable;
  for (const auto& exam_number : exam_numbers) {
    const auto row = core_.Candidates().Row(exam_number);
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

bool ClientControl::ExitAllAsked(Prompts& prompts, const ControlProgress& progress) {
  if (!prompts.Ask(kCaptionWarning, kAskExitAll, true)) return false;
  ExitAll(progress);
  return true;
}

void ClientControl::ExitAll(const ControlProgress& progress) {
  const auto rows = core_.Candidates().Snapshot();
  if (progress.open) progress.open(kProgressExit, rows.size());
  std::size_t done = 0;
  for (const auto& row : rows) {
    if (!row.Address().empty() && row.TakesPart()) {
      sender_(row.Address(), ControlCode::kExit, std::string());  // failures ignored
      wait_(kClientControlPause);
    }
    if (progress.step) progress.step(++done);
  }
  for (const auto& row : rows) ClearStageMark(row.caption);
  if (progress.close) progress.close();
}

void ClientControl::SendToAllTakingPart(ControlCode code, std::string_view line,
                                        const ControlProgress& progress) {
  const auto rows = core_.Candidates().Snapshot();
  if (progress.open) progress.open(line, rows.size());
  std::size_t done = 0;
  for (const auto& row : rows) {
    if (!row.Address().empty() && row.TakesPart()) {
      sender_(row.Address(), code, row.caption);  // failures ignored
      wait_(kClientControlPause);
    }
    if (progress.step) progress.step(++done);
  }
  if (progress.close) progress.close();
}

void ClientControl::PauseOrContinue(const ControlProgress& progress) {
  if (paused_) {
    Continue(progress);
  } else {
    Pause(progress);
  }
}

void ClientControl::Pause(const ControlProgress& progress) {
  // The caption changes even when the sending breaks off.
  paused_ = true;
  SendToAllTakingPart(ControlCode::kPause, kProgressPause, progress);
}

void ClientControl::Continue(const ControlProgress& progress) {
  paused_ = false;
  SendToAllTakingPart(ControlCode::kContinue, kProgressContinue, progress);
}

}  // namespace lumora::server
