// The console's sitting commands: allow-login, start, end, next, rosterpad, toolbar.
#include <optional>
#include <ostream>

#include "command_groups.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/security/answer_package.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/sitting_controller.h"

namespace lumora::server {
namespace {

using Args = std::vector<std::string>;

// The options of a sitting command: --yes/--no answer this command's questions, --expected N
// the number input of allow login.
struct CommandOptions {
  std::optional<bool> yes;
  std::optional<int> expected;
};

std::optional<CommandOptions> ParseOptions(ConsoleContext& c, const Args& args,
                                           bool allow_expected) {
  CommandOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--yes" || args[i] == "--no") {
      options.yes = args[i] == "--yes";
    } else if (allow_expected && args[i] == "--expected" && i + 1 < args.size()) {
      try {
        options.expected = std::stoi(args[++i]);
      } catch (const std::exception&) {
        c.out << "error: --expected needs a number\n";
        return std::nullopt;
      }
    } else {
      c.out << "error: unknown option \"" << args[i] << "\"\n";
      return std::nullopt;
    }
  }
  return options;
}

// Answers the command's questions as its options say, and restores the console's defaults.
class AnswerScope {
 public:
  AnswerScope(ConsoleContext& c, const CommandOptions& options) : c_(c) {
    if (options.yes) c_.prompts.SetDefaultAnswer(*options.yes);
    if (options.expected) c_.prompts.SetDefaultNumber(*options.expected);
  }
  ~AnswerScope() {
    c_.prompts.SetDefaultAnswer(c_.options.default_yes);
    c_.prompts.SetDefaultNumber(c_.options.number);
  }

 private:
  ConsoleContext& c_;
};

bool Unavailable(ConsoleContext& c, ToolbarButton button, std::string_view why) {
  c.out << "error: \"" << kToolbarButtons[static_cast<std::size_t>(button)].caption
        << "\" is not available" << why << '\n';
  return false;
}

bool AllowLoginCommand(ConsoleContext& c, const Args& args) {
  const auto options = ParseOptions(c, args, true);
  if (!options) return false;
  c.runtime.Sitting().SyncReady();
  if (!c.runtime.Sitting().Toolbar().Enabled(ToolbarButton::kLogin)) {
    return Unavailable(c, ToolbarButton::kLogin, " (load the tests and import the roster first)");
  }
  AnswerScope scope(c, *options);
  if (!c.runtime.Sitting().AllowLogin()) return false;
  c.out << "login allowed; http port " << c.runtime.HttpPort() << ", ftp port "
        << c.runtime.FtpPort() << '\n';
  return true;
}

bool StartCommand(ConsoleContext& c, const Args& args) {
  const auto options = ParseOptions(c, args, false);
  if (!options) return false;
  if (!c.runtime.Sitting().Toolbar().Enabled(ToolbarButton::kStart)) {
    return Unavailable(c, ToolbarButton::kStart, " (allow login first)");
  }
  AnswerScope scope(c, *options);
  if (!c.runtime.Sitting().Start()) return false;
  c.out << "exam started\n";
  return true;
}

void PrintZip(ConsoleContext& c, const EndOutcome& outcome) {
  c.out << "packed: " << outcome.zip_file.string() << '\n';
  try {
    const std::string password = outcome.pack.password_used ? outcome.pack.id.password : "";
    ZipReader reader(outcome.zip_file, password);
    for (const ZipEntry& entry : reader.Entries()) {
      c.out << "  " << entry.name << " (" << entry.uncompressed_size << " bytes)\n";
    }
  } catch (const std::exception& error) {
    c.out << "  (cannot list: " << error.what() << ")\n";
  }
  for (const SkippedFile& skipped : outcome.pack.skipped) {
    c.out << "skipped: " << skipped.path.string() << ": " << skipped.reason << '\n';
  }
}

bool EndCommand(ConsoleContext& c, const Args& args) {
  const auto options = ParseOptions(c, args, false);
  if (!options) return false;
  if (!c.runtime.Sitting().Toolbar().Enabled(ToolbarButton::kOver)) {
    return Unavailable(c, ToolbarButton::kOver, " (start the exam first)");
  }
  AnswerScope scope(c, *options);
  const auto ended = c.runtime.Sitting().End();
  if (!ended) {
    c.out << "error: " << ended.cause() << '\n';
    return false;
  }
  const EndOutcome& outcome = *ended;
  switch (outcome.result) {
    case EndOutcome::Result::kCancelled:
      c.out << "the sitting goes on\n";
      return false;
    case EndOutcome::Result::kPackedWaiting:
      PrintZip(c, outcome);
      c.out << "the record-fail window stays open; \"record-fail-close\" ends the sitting\n";
      return true;
    case EndOutcome::Result::kPacked:
      PrintZip(c, outcome);
      return true;
  }
  return false;
}

bool RecordFailCloseCommand(ConsoleContext& c, const Args&) {
  if (!c.runtime.Sitting().FinishEnd()) {
    c.out << "error: no record-fail window is open\n";
    return false;
  }
  c.out << "sitting ended\n";
  return true;
}

bool NextCommand(ConsoleContext& c, const Args& args) {
  const auto options = ParseOptions(c, args, false);
  if (!options) return false;
  if (!c.runtime.Sitting().Toolbar().NextVisible() ||
      !c.runtime.Sitting().Toolbar().Enabled(ToolbarButton::kNext)) {
    return Unavailable(c, ToolbarButton::kNext, " (needs [Kelvale] Next and an ended sitting)");
  }
  AnswerScope scope(c, *options);
  const bool reused = c.runtime.Sitting().NextSitting();
  c.out << (reused ? "next sitting: same tests and roster; " + c.core.status.Text(0)
                   : std::string("next sitting: load tests and import a roster"))
        << '\n';
  return reused;
}

bool RosterPadCommand(ConsoleContext& c, const Args&) {
  const LaunchResult result = c.runtime.Sitting().LaunchRosterPad();
  if (result.ok()) c.out << "started " << kRosterPadProgram << '\n';
  return result.ok();
}

bool ToolbarCommand(ConsoleContext& c, const Args&) {
  c.runtime.Sitting().SyncReady();
  const ToolbarState& toolbar = c.runtime.Sitting().Toolbar();
  for (std::size_t i = 0; i < kToolbarButtonCount; ++i) {
    const auto button = static_cast<ToolbarButton>(i);
    if (button == ToolbarButton::kNext && !toolbar.NextVisible()) continue;
    c.out << kToolbarButtons[i].caption << (toolbar.Enabled(button) ? " on" : " off") << '\n';
  }
  c.out << toolbar.PauseCaption() << (toolbar.PauseEnabled() ? " on" : " off") << '\n';
  return true;
}

}  // namespace

void AddSittingCommands(ConsoleCommandTable& table) {
  table.Add({"allow-login", "allow-login [--yes|--no] [--expected N]",
             "allow the candidates to log in (starts HTTP and FTP)", AllowLoginCommand});
  table.Add({"start", "start [--yes|--no]", "start the exam", StartCommand});
  table.Add({"end", "end [--yes|--no]", "end the sitting, pack the answers and print the zip",
             EndCommand});
  table.Add({"record-fail-close", "record-fail-close",
             "close the record-fail window with OK and finish the end", RecordFailCloseCommand});
  table.Add({"next", "next [--yes|--no]", "use the same tests and roster for the next sitting",
             NextCommand});
  table.Add({"rosterpad", "rosterpad", "start the roster editor", RosterPadCommand});
  table.Add({"toolbar", "toolbar", "print the toolbar's state", ToolbarCommand});
}

}  // namespace lumora::server
