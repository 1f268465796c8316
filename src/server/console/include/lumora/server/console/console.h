#pragma once
// The headless console: proctor commands read one per line, looked up in one command table
// built once (MakeConsoleCommands) and run on the collaborators the console was wired with.

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/core/proctor_parts.h"

namespace lumora::server {

class ConsoleCommandTable;
class ScriptedPrompts;
class ServerRuntime;

struct ConsoleOptions {
  bool default_yes = false;            // --yes / --no
  std::optional<std::string> sitting;  // --sitting N
  std::optional<int> number;           // --number N: answer to number inputs
};

// What the commands act on: the core's parts of the proctor, and the server runtime for the
// sitting, the clients and the post-exam tools. HeadlessServer hands them in here; a command
// reaches nothing else.
struct ConsoleContext {
  ProctorParts core;
  ScriptedPrompts& prompts;
  std::ostream& out;  // everything the windows would show, and command output
  ConsoleOptions options;
  ServerRuntime& runtime;
  const ConsoleCommandTable& commands;
  // Set by "quit".
  bool quit_requested = false;
};

// A command returns true on success; on failure it has printed why.
using ConsoleHandler =
    std::function<bool(ConsoleContext& context, const std::vector<std::string>& args)>;

struct ConsoleCommand {
  std::string name;   // the first word of the line
  std::string usage;  // for example "load-tests FILE..."
  std::string help;   // one line
  ConsoleHandler run;
};

class ConsoleCommandTable {
 public:
  // A second command of the same name replaces nothing: it is refused (returns false).
  bool Add(ConsoleCommand command);
  const ConsoleCommand* Find(std::string_view name) const;
  std::vector<const ConsoleCommand*> All() const;  // sorted by name

 private:
  std::map<std::string, ConsoleCommand, std::less<>> commands_;
};

// Every command of the console: the core's (tests, roster, list, settings), the network's
// (client control, broadcast) and the sitting's (allow login to next sitting).
ConsoleCommandTable MakeConsoleCommands();

// Splits a command line into words: blanks separate, double quotes group ("a b"), a backslash
// inside quotes escapes the next character. nullopt for an unclosed quote.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// Runs one line; blank lines and lines starting with "#" do nothing. Returns false when the
// command failed or is unknown.
bool RunConsoleLine(ConsoleContext& context, std::string_view line);

// Runs every line of `in` until the end or "quit". Returns the number of failed commands.
int RunConsole(ConsoleContext& context, std::istream& in);

}  // namespace lumora::server
