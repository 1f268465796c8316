#include "lumora/server/console.h"

#include <istream>
#include <ostream>

#include "lumora/server/client_reset.h"
#include "lumora/server/scripted_prompts.h"

namespace lumora::server {
namespace {

// Used until the network services install theirs: no client can be reached.
class NoNetworkResetter : public ClientResetter {
 public:
  bool ResetClient(const std::string&, const std::string&) override { return false; }
};

std::vector<ConsoleStartupHook>& StartupHooks() {
  static std::vector<ConsoleStartupHook> hooks;
  return hooks;
}

}  // namespace

ConsoleContext::ConsoleContext(ServerCore& core_in, ScriptedPrompts& prompts_in,
                               std::ostream& out_in, ConsoleOptions options_in)
    : core(core_in), prompts(prompts_in), out(out_in), options(std::move(options_in)) {}

ConsoleContext::~ConsoleContext() {
  // Later extensions may use earlier ones, so they go first.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) extensions_.erase(*it);
}

ClientResetter& ConsoleContext::Resetter() {
  static NoNetworkResetter no_network;
  return resetter_ != nullptr ? *resetter_ : no_network;
}

ConsoleRegistry& ConsoleRegistry::Instance() {
  static ConsoleRegistry registry;
  return registry;
}

bool ConsoleRegistry::Add(ConsoleCommand command) {
  const std::string name = command.name;
  return commands_.emplace(name, std::move(command)).second;
}

const ConsoleCommand* ConsoleRegistry::Find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const ConsoleCommand*> ConsoleRegistry::All() const {
  std::vector<const ConsoleCommand*> all;
  for (const auto& [name, command] : commands_) all.push_back(&command);
  return all;
}

ConsoleCommandRegistration::ConsoleCommandRegistration(ConsoleCommand command) {
  ConsoleRegistry::Instance().Add(std::move(command));
}

ConsoleStartupRegistration::ConsoleStartupRegistration(ConsoleStartupHook hook) {
  StartupHooks().push_back(std::move(hook));
}

void RunConsoleStartupHooks(ConsoleContext& context) {
  for (const ConsoleStartupHook& hook : StartupHooks()) hook(context);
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
  const ConsoleCommand* command = ConsoleRegistry::Instance().Find(words->front());
  if (command == nullptr) {
    context.out << "error: unknown command \"" << words->front() << "\" (try \"help\")\n";
    return false;
  }
  const std::vector<std::string> args(words->begin() + 1, words->end());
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
