#include "lumora/server/core/server_core.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "lumora/common/file_version.h"
#include "lumora/common/time_text.h"
#include "lumora/common/version.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/client_reset.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {
namespace {

std::string OwnVersion(const ServerCoreOptions& options) {
  if (!options.own_version.empty()) return options.own_version;
  std::string version = FileVersionFull(ProgramFilePath());
  return version.empty() ? std::string(LUMORA_VERSION) : version;
}

ServerCoreOptions WithDefaults(ServerCoreOptions options) {
  if (!options.time_text) {
    options.time_text = [](std::string_view kind) { return NowText(kind); };
  }
  if (!options.wait) {
    options.wait = [](std::chrono::milliseconds time) { WaitMs(static_cast<int>(time.count())); };
  }
  return options;
}

}  // namespace

ServerCore::ServerCore(ServerCoreOptions options)
    : options_(WithDefaults(std::move(options))),
      paths_(MakeServerPaths(options_.program_folder)),
      diagnostics_(paths_.diagnostic_log),
      settings_(ReadServerSettings(paths_, OwnVersion(options_))),
      candidates_(logs_.monitor, options_.time_text),
      tests_(settings_.Get()->default_sign_key) {
  EnsureRecordFailTable(paths_);
  state_.Reset();
  CreateWorkingFolders(paths_, settings_.Get()->pack_to);
}

ServerCore::~ServerCore() = default;

std::string ServerCore::TimeText(std::string_view kind) const { return options_.time_text(kind); }

void ServerCore::Wait(std::chrono::milliseconds time) const { options_.wait(time); }

void ServerCore::ApplySettingsDialog(const SettingsDialogFields& fields) {
  ServerSettings next = *settings_.Get();
  // The running values change even when the file cannot be written; the error is the caller's.
  try {
    server::ApplySettingsDialog(fields, next, paths_.parameters_ini);
  } catch (...) {
    settings_.Set(std::move(next));
    throw;
  }
  settings_.Set(std::move(next));
}

void ServerCore::SaveColumnWidths(const ColumnWidths& widths) {
  SaveColumnWidth(paths_, widths);
  ServerSettings next = *settings_.Get();
  next.column_width = ColumnWidthText(widths);
  settings_.Set(std::move(next));
}

void ServerCore::SaveLogs() { server::SaveLogs(logs_, paths_); }

bool ServerCore::LoginMayBeAllowed() const {
  return state_.TestsLoaded() && state_.RosterImported();
}

std::optional<SearchOutcome> ServerCore::SearchCommand(Prompts& prompts) {
  const auto entry =
      prompts.AskText("查找", "输入要查找的\"考号\"  或 \"状态\".", search_.LastText());
  if (!entry) return std::nullopt;
  return Search(*entry, prompts);
}

std::optional<SearchOutcome> ServerCore::Search(std::string_view entry, Prompts& prompts) {
  auto outcome = search_.Search(candidates_, entry);
  if (outcome && !outcome->hit) prompts.Message(kCaptionInfo, outcome->message);
  return outcome;
}

std::optional<SearchOutcome> ServerCore::StatusBarSearch(int x, Prompts& prompts) {
  const int panel = StatusBar::PanelAt(x);
  if (panel < 1 || status_bar_.Text(panel).empty()) return std::nullopt;
  const std::string_view status = kStatusTexts[static_cast<std::size_t>(panel) - 1];
  SearchOutcome outcome = search_.SearchStageStatus(candidates_, status);
  if (!outcome.hit) prompts.Message(kCaptionInfo, outcome.message);
  return outcome;
}

void ServerCore::InitSelectRows(const std::vector<std::string>& exam_numbers,
                                ClientResetter& resetter, Prompts& prompts) {
  if (!prompts.Ask(kCaptionWarning, kAskInitSelected, true)) return;
  const std::string failures = ResetSelectedRows(exam_numbers, resetter);
  if (!failures.empty()) prompts.Message(kCaptionInfo, failures);
}

std::string ServerCore::ResetSelectedRows(const std::vector<std::string>& exam_numbers,
                                          ClientResetter& resetter) {
  std::string failures;
  for (const std::string& exam_number : exam_numbers) {
    const auto before = candidates_.InitialiseRow(exam_number);
    if (!before || before->stage_mark.empty()) continue;
    if (!before->address.empty()) {
      if (!resetter.ResetClient(before->address, before->exam_number)) {
        char line[512];
        std::snprintf(line, sizeof line, "IP为 '%s'  ,考号为 '%s'  的客户机初始化失败",
                      before->address.c_str(), before->exam_number.c_str());
        failures += line;
        failures += "\r\n";
      }
      Wait(kResetPause);
    }
    state_.LowerLoginCount();
  }
  return failures;
}

void ServerCore::InitAllRows(ClientResetter& resetter, Prompts& prompts,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
  if (candidates_.Size() == 0) return;
  if (!prompts.Ask(kCaptionWarning, kAskInitAll, true)) return;
  ResetAllRows(resetter, progress);
}

void ServerCore::ResetAllRows(ClientResetter& resetter,
                              const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::size_t total = candidates_.Size();
  for (std::size_t i = 0; i < total; ++i) {
    const auto before = candidates_.InitialiseRowAt(i);
    if (before && !before->address.empty() && !before->stage_mark.empty()) {
      resetter.ResetClient(before->address, before->exam_number);  // failures are not listed
      Wait(kResetPause);
    }
    if (progress) progress(i + 1, total);
  }
  status_bar_.ClearCounts();
}

bool ServerCore::RecountStatusBar() { return status_bar_.Recount(candidates_); }

}  // namespace lumora::server
