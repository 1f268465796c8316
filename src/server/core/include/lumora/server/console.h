#pragma once
// The headless console: proctor commands read one per line. Commands are registered in a
// table that any source of the server may add to, so each part of the server brings its own
// commands (see LUMORA_CONSOLE_COMMAND below).

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace lumora::server {

class ClientResetter;
class ServerCore;
class ScriptedPrompts;

struct ConsoleOptions {
  bool default_yes = false;            // --yes / --no
  std::optional<std::string> sitting;  // --sitting N
  std::optional<int> number;           // --number N: answer to number inputs
};

class ConsoleContext {
 public:
  ConsoleContext(ServerCore& core, ScriptedPrompts& prompts, std::ostream& out,
                 ConsoleOptions options);
  ~ConsoleContext();

  ServerCore& core;
  ScriptedPrompts& prompts;
  std::ostream& out;  // everything the windows would show, and command output
  ConsoleOptions options;

  // Objects a part of the server keeps for the console's lifetime (its services, for
  // example), created on first use with T(ConsoleContext&) and destroyed in reverse order of
  // creation when the console ends.
  template <typename T>
  T& Extension() {
    auto it = extensions_.find(std::type_index(typeid(T)));
    if (it == extensions_.end()) {
      auto holder = std::make_unique<Holder<T>>(*this);
      T& object = holder->object;
      order_.push_back(std::type_index(typeid(T)));
      extensions_.emplace(order_.back(), std::move(holder));
      return object;
    }
    return static_cast<Holder<T>&>(*it->second).object;
  }

  // The TCP reset of clients: the network services install theirs; until then every reset
  // fails (there is no service that could reach a client).
  ClientResetter& Resetter();
  void SetResetter(ClientResetter* resetter) { resetter_ = resetter; }

  // Set by "quit".
  bool quit_requested = false;

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <typename T>
  struct Holder : HolderBase {
    explicit Holder(ConsoleContext& context) : object(context) {}
    T object;
  };
  std::map<std::type_index, std::unique_ptr<HolderBase>> extensions_;
  std::vector<std::type_index> order_;
  ClientResetter* resetter_ = nullptr;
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

// The command table, built once before main runs from every registration.
class ConsoleRegistry {
 public:
  static ConsoleRegistry& Instance();
  // A second command of the same name replaces nothing: it is refused (returns false).
  bool Add(ConsoleCommand command);
  const ConsoleCommand* Find(std::string_view name) const;
  std::vector<const ConsoleCommand*> All() const;  // sorted by name

 private:
  std::map<std::string, ConsoleCommand, std::less<>> commands_;
};

struct ConsoleCommandRegistration {
  explicit ConsoleCommandRegistration(ConsoleCommand command);
};

// Start-up hooks run once when a console context is created, in registration order (a part
// of the server creates its services there and installs, for example, its client resetter).
using ConsoleStartupHook = std::function<void(ConsoleContext& context)>;
struct ConsoleStartupRegistration {
  explicit ConsoleStartupRegistration(ConsoleStartupHook hook);
};
// Runs the registered start-up hooks on `context` (RunConsole's callers do this once).
void RunConsoleStartupHooks(ConsoleContext& context);

// Registers a command from any source file linked into lumora-server:
//   LUMORA_CONSOLE_COMMAND(allow_login, "allow-login", "allow-login", "Allow login",
//                          [](ConsoleContext& c, const std::vector<std::string>& a) {...});
// lumora-server links lumora_server_core whole, so registrations in its sources are kept.
#define LUMORA_CONSOLE_COMMAND(id, name, usage, help, handler)                           \
  static const ::lumora::server::ConsoleCommandRegistration lumora_console_command_##id( \
      ::lumora::server::ConsoleCommand{name, usage, help, handler})

#define LUMORA_CONSOLE_STARTUP(id, hook) \
  static const ::lumora::server::ConsoleStartupRegistration lumora_console_startup_##id(hook)

// Splits a command line into words: blanks separate, double quotes group ("a b"), a backslash
// inside quotes escapes the next character. nullopt for an unclosed quote.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// Runs one line; blank lines and lines starting with "#" do nothing. Returns false when the
// command failed or is unknown.
bool RunConsoleLine(ConsoleContext& context, std::string_view line);

// Runs every line of `in` until the end or "quit". Returns the number of failed commands.
int RunConsole(ConsoleContext& context, std::istream& in);

}  // namespace lumora::server
