/*
 * Turns console text into handler calls and counts the failures. RunConsole feeds lines one at a
 * time to RunConsoleLine, which splits each, looks its first word up in the context's table and
 * passes the remaining words to the handler. The handlers share one mutable context, so a quit
 * flag set by one of them ends the loop before another line is read.
 */
#include "lumora/server/console/console.h"

#include <istream>
#include <ostream>

#include "command_groups.h"

namespace lumora::server {

bool ConsoleCommandTable::Add(ConsoleCommand command) {
  // The key is copied out first because the same call moves the command into the map. With a name
  // already present, emplace keeps the old entry and yields false.
  const std::string name = command.name;
  return commands_.emplace(name, std::move(command)).second;
}

const ConsoleCommand* ConsoleCommandTable::Find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const ConsoleCommand*> ConsoleCommandTable::All() const {
  std::vector<const ConsoleCommand*> all;
  for (const auto& [name, command] : commands_) all.push_back(&command);
  return all;
}

ConsoleCommandTable MakeConsoleCommands() {
  ConsoleCommandTable table;
  AddCoreCommands(table);
  AddNetworkCommands(table);
  AddSittingCommands(table);
  AddPostExamCommands(table);
  AddDealCommands(table);
  return table;
}

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      // Set at the opening quote rather than at the first character, so that "" gives an empty
      // word instead of none.
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool RunConsoleLine(ConsoleContext& context, std::string_view line) {
  const auto words = SplitCommandLine(line);
  if (!words) {
    context.out << "error: unclosed quote\n";
    return false;
  }
  if (words->empty() || words->front().starts_with('#')) return true;
  const ConsoleCommand* command = context.commands.Find(words->front());
  if (command == nullptr) {
    context.out << "error: unknown command \"" << words->front() << "\" (try \"help\")\n";
    return false;
  }
  const std::vector<std::string> args(words->begin() + 1, words->end());
  // A handler that throws, as std::stoi does on a word that is no number, costs one failed line;
  // RunConsole then goes on with the next.
  try {
    return command->run(context, args);
  } catch (const std::exception& e) {
    context.out << "error: " << command->name << ": " << e.what() << "\n";
    return false;
  }
}

int RunConsole(ConsoleContext& context, std::istream& in) {
  int failed = 0;
  std::string line;
  while (!context.quit_requested && std::getline(in, line)) {
    if (!RunConsoleLine(context, line)) ++failed;
    context.out.flush();
  }
  return failed;
}

}  // namespace lumora::server
