// The proctor commands after the exam: package decryption, answer export and package check,
// clearing the history.
#include <algorithm>
#include <exception>
#include <ostream>

#include "command_groups.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/answer_collection.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/history_clear.h"
#include "lumora/server/core/package_check.h"
#include "lumora/server/core/package_decrypt.h"
#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/runtime/server_runtime.h"

namespace lumora::server {
namespace {

using Args = std::vector<std::string>;

// decrypt-package FILE FOLDER [ENTRY...]: reads the package and extracts the named entries,
// or every entry when none is named.
bool DecryptPackageCommand(ConsoleContext& c, const Args& args) {
  if (args.size() < 2) return Usage(c, "decrypt-package FILE FOLDER [ENTRY...]");
  PackageDecryptor decryptor;
  if (!decryptor.Read(args[0], args[1], c.prompts)) return false;
  const auto& entries = decryptor.Entries();
  std::vector<std::size_t> ticked;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    c.out << "entry " << entries[i] << '\n';
    bool wanted = args.size() == 2;
    for (std::size_t a = 2; a < args.size() && !wanted; ++a) wanted = args[a] == entries[i];
    if (wanted) ticked.push_back(i);
  }
  const int extracted = decryptor.Extract(ticked, c.prompts);
  c.out << "extracted " << std::max(extracted, 0) << '\n';
  return extracted == static_cast<int>(ticked.size());
}

// check-package FILE [DRIVE-FOLDER]: "答案包检测(*.zip)"; the check record is the one on the
// named export drive.
bool CheckPackageCommand(ConsoleContext& c, const Args& args) {
  if (args.empty()) return Usage(c, "check-package FILE [DRIVE-FOLDER]");
  const std::filesystem::path drive = args.size() > 1 ? args[1] : std::string();
  bool passed = false;
  const std::string text = c.runtime.CheckPackage(args[0], drive, passed);
  c.prompts.Message(kCaptionInfo, text);
  return passed;
}

// export DRIVE-FOLDER [--no-master] [--backup] [--no-check] [--inner]: "导出答案" with every
// package of the answer summary ticked. Without options the choices saved in [ExportAnswer]
// are used.
bool ExportCommand(ConsoleContext& c, const Args& args) {
  constexpr std::string_view kUsage =
      "export DRIVE-FOLDER [--master|--no-master] [--backup|--no-backup] [--check|--no-check] "
      "[--inner|--no-inner]";
  if (args.empty()) return Usage(c, kUsage);
  const ServerPaths& paths = c.core.paths;
  ExportChoices choices = ReadExportChoices(paths.parameters_ini);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--master" || option == "--no-master") {
      choices.copy1 = option == "--master";
    } else if (option == "--backup" || option == "--no-backup") {
      choices.copy2 = option == "--backup";
    } else if (option == "--check" || option == "--no-check") {
      choices.check1 = option == "--check";
    } else if (option == "--inner" || option == "--no-inner") {
      choices.check2 = option == "--inner";
    } else {
      return Usage(c, kUsage);
    }
  }
  ExportRequest request;
  request.drive = args[0];
  request.packages = ExportablePackages(c.core.settings.Get()->pack_to);
  request.copy1 = choices.copy1;
  request.copy2 = choices.copy2;
  request.check_packages = choices.check1;
  request.check_inner = choices.check2;
  if (choices.disk < 0) choices.disk = 0;
  try {
    SaveExportChoices(paths.parameters_ini, choices);
  } catch (const std::exception& e) {
    c.out << "warning: " << e.what() << '\n';
  }
  EnsureCheckLog(request.drive / kCheckLogName);
  ExportProgress progress;
  progress.log = [&c](std::string_view line) { c.out << line << '\n'; };
  const ExportOutcome outcome = c.runtime.ExportAnswers(request, progress);
  for (const std::string& line : outcome.check_errors) c.out << "check: " << line << '\n';
  if (!outcome.log_file.empty()) c.out << "log " << outcome.log_file.string() << '\n';
  return outcome.copy_result >= 1 && outcome.check_result >= 1;
}

StatusLine PrintLine(ConsoleContext& c) {
  return [&c](std::string_view line) { c.out << line << '\n'; };
}

// collect [EXAMNO...]: "答案收集" with the named rows ticked (every row when none is named).
// The dialog's question is answered like every other question of the console.
bool CollectCommand(ConsoleContext& c, const Args& words) {
  const Args args = TakeAnswer(c, words);
  AnswerCollector collector = c.runtime.Collector();
  if (!collector.MayCollect(c.prompts)) return false;
  if (!c.prompts.Ask(kCaptionInfo, kAskCollectStart, false)) return false;
  std::vector<std::string> ticked = args;
  if (ticked.empty()) {
    for (const CandidateRow& row : c.core.candidates.Snapshot()) ticked.push_back(row.caption);
  }
  const CollectionTally tally = collector.CollectTicked(ticked, c.prompts, PrintLine(c));
  c.out << "collected " << tally.collected << '\n';
  return tally.collected > 0;
}

bool CollectPackageCommand(ConsoleContext& c, const Args&) {
  AnswerCollector collector = c.runtime.Collector();
  return collector.CollectAndPackage(c.prompts, PrintLine(c)) >= 0;
}

// clean-clients [ADDRESS...]: the cleaning tool over the known clients (or the named ones).
bool CleanClientsCommand(ConsoleContext& c, const Args& words) {
  const Args args = TakeAnswer(c, words);
  const std::vector<std::string> addresses =
      args.empty() ? SplitClientAddresses(c.core.state.WebClientIPs()) : args;
  AnswerCollector collector = c.runtime.Collector();
  const auto handled = collector.CleanClients(addresses, c.prompts);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    c.out << addresses[i] << '\t' << handled[i] << '\n';
  }
  return true;
}

bool ClearHistoryCommand(ConsoleContext& c, const Args& words) {
  TakeAnswer(c, words);
  return c.runtime.ClearHistory();
}

}  // namespace

void AddPostExamCommands(ConsoleCommandTable& table) {
  table.Add({"decrypt-package", "decrypt-package FILE FOLDER [ENTRY...]",
             "read a password answer package and extract its entries (all when none named)",
             DecryptPackageCommand});
  table.Add({"check-package", "check-package FILE [DRIVE-FOLDER]",
             "check one answer package and the packages inside it", CheckPackageCommand});
  table.Add({"export", "export DRIVE-FOLDER [--[no-]master] [--[no-]backup] ...",
             "export every answer package to a folder standing for a removable drive",
             ExportCommand});
  table.Add({"collect", "collect [--yes|--no] [EXAMNO...]",
             "fetch the answer packages of the listed rows (all when none named) over TCP",
             CollectCommand});
  table.Add({"collect-pkg", "collect-pkg",
             "have every listed client re-pack its answers and store them per roster",
             CollectPackageCommand});
  table.Add({"clean-clients", "clean-clients [--yes|--no] [ADDRESS...]",
             "tell the known clients (or the named ones) to empty their work folders",
             CleanClientsCommand});
  table.Add({"clear-history", "clear-history [--yes|--no]",
             "empty the working folders of practice data (once in 7 days)", ClearHistoryCommand});
}

}  // namespace lumora::server
