// lumora-server: the proctor's console. `--headless` runs it without any window, reading
// proctor commands from standard input or a script file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/common/file_version.h"
#include "lumora/common/printable_text.h"
#include "lumora/common/version.h"
#include "lumora/server/console/console.h"
#include "lumora/server/console/headless_server.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/runtime/runtime_options.h"
#include "lumora/server/ui/run_server_window.h"

namespace {

constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: lumora-server [OPTION]...\n"
    "The proctor's console of the exam room: with windows, or with --headless without any,\n"
    "reading proctor commands from standard input or a script file.\n"
    "  --headless             run without windows; proctor commands come from standard input\n"
    "  --resume               resume the sitting a crash interrupted, from its journal\n"
    "  --home DIR             the server home (default: the program's folder when writable\n"
    "                         and not an installed one, else $XDG_DATA_HOME/lumora/server)\n"
    "  --script FILE          read the commands from FILE instead of standard input\n"
    "  --yes, --no            answer every Yes/No question (default: --no)\n"
    "  --sitting N            the sitting to choose when a roster holds several\n"
    "  --number N             the answer to number inputs\n"
    "  --help, -h             show this text and exit\n"
    "  --version              show the version and exit\n";
constexpr std::string_view kCommandsTitle =
    "\nConsole commands (with --headless; the command help lists them in the console):\n";

struct Arguments {
  bool headless = false;
  bool resume = false;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> script;
  lumora::server::ConsoleOptions console;
  lumora::server::ServerRuntimeOptions runtime;
};

// The options, then the console's commands laid out as the options are (help text in
// column 26), which is also the layout help2man makes the manual page's lists from.
void PrintUsage(std::ostream& out) {
  out << kUsage << lumora::server::RuntimeOptionsUsage() << kCommandsTitle;
  constexpr std::size_t kHelpColumn = 25;
  // All() points into the table, which therefore outlives the loop.
  const lumora::server::ConsoleCommandTable commands = lumora::server::MakeConsoleCommands();
  for (const auto* command : commands.All()) {
    out << "  " << command->usage;
    if (command->usage.size() + 4 <= kHelpColumn) {
      out << std::string(kHelpColumn - 2 - command->usage.size(), ' ');
    } else {
      out << '\n' << std::string(kHelpColumn, ' ');
    }
    out << command->help << '\n';
  }
}

// Parses the command line; nullopt (after printing why) for anything it does not know.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "lumora-server: " << name << " needs a value\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (lumora::server::IsRuntimeArgument(arg)) {
      const auto text = value(arg);
      if (!text) return std::nullopt;
      const auto applied = lumora::server::ApplyRuntimeArgument(arg, *text, parsed.runtime);
      if (!applied) {
        std::cerr << "lumora-server: " << applied.cause() << '\n';
        return std::nullopt;
      }
      continue;
    }
    if (arg == "--headless") {
      parsed.headless = true;
    } else if (arg == "--resume") {
      parsed.resume = true;
    } else if (arg == "--yes" || arg == "--no") {
      parsed.console.default_yes = arg == "--yes";
    } else if (arg == "--home" || arg == "--script" || arg == "--sitting" || arg == "--number") {
      const auto text = value(arg);
      if (!text) return std::nullopt;
      if (arg == "--home") {
        parsed.home = *text;
      } else if (arg == "--script") {
        parsed.script = *text;
      } else if (arg == "--sitting") {
        parsed.console.sitting = *text;
      } else {
        try {
          parsed.console.number = std::stoi(*text);
        } catch (const std::exception&) {
          std::cerr << "lumora-server: --number needs a whole number\n";
          return std::nullopt;
        }
      }
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "lumora-server " << LUMORA_VERSION << '\n';
      std::exit(0);
    } else {
      std::cerr << "lumora-server: unknown argument \"" << arg << "\"\n";
      PrintUsage(std::cerr);
      return std::nullopt;
    }
  }
  return parsed;
}

std::string ConsoleText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Echo(const lumora::server::ScriptedPrompts::Shown& shown) {
  using Kind = lumora::server::ScriptedPrompts::Shown::Kind;
  std::cout << '[' << shown.caption << "] " << ConsoleText(shown.text);
  if (shown.kind == Kind::kChoice) {
    std::cout << " {";
    for (std::size_t i = 0; i < shown.items.size(); ++i) {
      std::cout << (i ? ", " : "") << shown.items[i];
    }
    std::cout << '}';
  }
  if (shown.kind != Kind::kMessage) std::cout << " -> " << shown.answer;
  std::cout << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = ParseArguments(argc, argv);
  if (!args) return kExitUsage;
  if (!args->headless) {
    return lumora::server::ui::RunServerWindow(
        argc, argv, {args->home, {}, args->runtime.network, args->resume});
  }

  std::ifstream script;
  if (args->script) {
    script.open(*args->script);
    if (!script) {
      std::cerr << "lumora-server: cannot read " << args->script->string() << '\n';
      return kExitUsage;
    }
  }

  // What the console prints quotes the network (exam numbers, names, requests): the terminal
  // gets it as text, never as control sequences.
  lumora::PrintableStreamBuf printable_out(std::cout.rdbuf());
  lumora::PrintableStreamBuf printable_err(std::cerr.rdbuf());
  std::streambuf* const plain_out = std::cout.rdbuf(&printable_out);
  std::streambuf* const plain_err = std::cerr.rdbuf(&printable_err);
  struct RestoreStreams {
    std::streambuf* out;
    std::streambuf* err;
    ~RestoreStreams() {
      std::cout.rdbuf(out);
      std::cerr.rdbuf(err);
    }
  } restore{plain_out, plain_err};

  namespace server = lumora::server;
  server::ServerCoreOptions options;
  options.program_folder =
      server::ProgramFolder(args->home, lumora::ProgramFilePath().parent_path());
  server::ServerCore core(std::move(options));
  // The console has no window to hide causes behind: they show on standard error as well.
  core.Diagnostics().SetStream(&std::cerr);
  const std::filesystem::path& home = core.Paths().program_folder;
  if (const std::string problem = server::HomeWriteProblem(home); !problem.empty()) {
    core.Diagnostics().Write(server::kDiagnosticCore, problem);
    std::cerr << "lumora-server: " << server::HomeNotWritableText(home) << '\n';
  }

  server::ScriptedPrompts prompts;
  prompts.SetDefaultAnswer(args->console.default_yes);
  if (args->console.sitting) prompts.SetDefaultChoice(*args->console.sitting);
  if (args->console.number) prompts.SetDefaultNumber(*args->console.number);
  prompts.SetEcho(Echo);

  std::cout << core.Settings()->caption << " (" << core.Paths().program_folder.string() << ")\n";
  server::HeadlessServer headless(core, prompts, std::cout, args->console, args->runtime.network);
  headless.OpenUdp();
  if (!headless.ResumeAtStart(args->resume)) return 1;
  const int failed = headless.Run(args->script ? script : std::cin);
  std::cout.flush();
  return failed == 0 ? 0 : 1;
}
