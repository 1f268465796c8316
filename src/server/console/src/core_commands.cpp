// The proctor commands of the core: tests, roster, list and settings.
#include <algorithm>
#include <ostream>

#include "command_groups.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/client_reset.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/proctor_parts.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/runtime/server_runtime.h"

namespace lumora::server {
namespace {

using Args = std::vector<std::string>;

// Checks only for a minimum: words beyond count pass and are left to the handler. Handlers that
// index args[0] must call this first, because a line with just the command name leaves args empty.
bool NeedArgs(ConsoleContext& c, const Args& args, std::size_t count, std::string_view usage) {
  if (args.size() >= count) return true;
  c.out << "error: usage: " << usage << "\n";
  return false;
}

// Flags print as 1 or 0 in both the settings and the state output.
std::string YesNo(bool value) { return value ? "1" : "0"; }

// One tab-separated line: caption first, icon last. An empty sub-item still gets its tab, so the
// columns after it keep their position.
void PrintRow(std::ostream& out, const CandidateRow& row) {
  out << row.caption;
  for (const std::string& sub : row.sub_items) out << '\t' << sub;
  out << '\t' << row.icon << '\n';
}

// Load's result is the command's result. Nothing is printed here on failure, so the messages have
// to come through the prompts handed to the loader.
bool LoadTestsCommand(ConsoleContext& c, const Args& args) {
  if (!NeedArgs(c, args, 1, "load-tests FILE...")) return false;
  std::vector<std::filesystem::path> files(args.begin(), args.end());
  const auto keys = c.core.test_loader.DefaultKeyStore();
  // The loader asks for its files through a callback. Here the callback answers at once with the
  // words of the line, and it always returns a filled optional, so the choice of files is never
  // cancelled from the console.
  const bool loaded =
      c.core.test_loader.Load([&] { return std::optional(files); }, *keys, c.prompts);
  if (loaded) {
    // Lists what the test store holds after the load, not the paths that were typed.
    for (const LoadedTest& test : *c.core.tests.Get()) {
      c.out << "loaded " << test.file_name << ' ' << test.test_id << '\n';
    }
  }
  return loaded;
}

// Only the first word is used as the path, so a path with blanks must be in double quotes;
// otherwise the rest of it is ignored.
bool ImportRosterCommand(ConsoleContext& c, const Args& args) {
  if (!NeedArgs(c, args, 1, "import-roster FILE")) return false;
  if (!c.core.roster.Import(args[0], c.prompts)) return false;
  // The count is the size of the candidate list after the import, not the number of lines read
  // from the file.
  c.out << "imported " << c.core.candidates.Size() << " rows; " << c.core.status.Text(0) << '\n';
  return true;
}

bool RowsCommand(ConsoleContext& c, const Args&) {
  for (const CandidateRow& row : c.core.candidates.Snapshot()) PrintRow(c.out, row);
  return true;
}

bool SearchCommand(ConsoleContext& c, const Args& args) {
  if (!NeedArgs(c, args, 1, "search TEXT")) return false;
  std::string entry;
  // Joins the words again with single blanks, so "search ab 12" looks for "ab 12". Several blanks
  // in a row survive only inside quotes, because the line was already split into words.
  for (const std::string& word : args) entry += (entry.empty() ? "" : " ") + word;
  const auto outcome = c.core.list.Search(entry, c.prompts);
  if (outcome && outcome->hit) {
    // The hit is a zero-based row index and is printed one higher, so hit 0 shows as "found 1".
    // The row is fetched separately, and if there is none at that index nothing is printed.
    if (const auto row = c.core.candidates.RowAt(*outcome->hit)) {
      c.out << "found " << *outcome->hit + 1 << ' ' << row->caption << '\n';
    }
  }
  // A search without a hit still counts as a successful command; only a missing argument fails it.
  return true;
}

// The argument is the x position of the double-click, as an integer. A hit is reported in the same
// form as by SearchCommand.
bool StatusBarSearchCommand(ConsoleContext& c, const Args& args) {
  if (!NeedArgs(c, args, 1, "statusbar-search X")) return false;
  const auto outcome = c.core.list.StatusBarSearch(std::stoi(args[0]), c.prompts);
  if (outcome && outcome->hit) {
    if (const auto row = c.core.candidates.RowAt(*outcome->hit)) {
      c.out << "found " << *outcome->hit + 1 << ' ' << row->caption << '\n';
    }
  }
  return true;
}

bool StatusCommand(ConsoleContext& c, const Args&) {
  // Recount first: the texts read next are the stored ones, and without this step they could lag
  // behind the candidate list.
  c.core.list.RecountStatusBar();
  const auto texts = c.core.status.Texts();
  for (std::size_t i = 0; i < texts.size(); ++i) c.out << "panel " << i << ": " << texts[i] << '\n';
  return true;
}

bool InitSelectedCommand(ConsoleContext& c, const Args& words) {
  // The answer is taken out before the words are counted, so "init-selected --yes" has zero exam
  // numbers and gets the usage error.
  const Args args = TakeAnswer(c, words);
  if (!NeedArgs(c, args, 1, "init-selected [--yes|--no] EXAMNO...")) return false;
  c.core.list.InitSelectRows(args, c.runtime.Resetter(), c.prompts);
  // Succeeds whatever the answer to the question was, since the outcome of InitSelectRows is not
  // passed on.
  return true;
}

bool ContinueElsewhereCommand(ConsoleContext& c, const Args& words) {
  const Args args = TakeAnswer(c, words);
  if (!NeedArgs(c, args, 1, "continue-elsewhere [--yes|--no] EXAMNO...")) return false;
  // Every number is checked before anything is changed. With one known and one unknown number, the
  // command fails at the unknown one and the known candidate stays untouched.
  for (const std::string& number : args) {
    if (!c.core.candidates.FindRow(number)) {
      c.out << "error: no candidate " << number << '\n';
      return false;
    }
  }
  c.core.list.ContinueOnAnotherStation(args, c.runtime.Resetter(), c.prompts);
  // Rows are read again after the call, and the continued flag decides what is reported. A
  // candidate who already had the flag before this command is listed too.
  for (const std::string& number : args) {
    const auto row = c.core.candidates.Row(number);
    if (row && row->continued) {
      c.out << "continued " << row->caption << " saved " << row->saved_answers.size() << '\n';
    }
  }
  return true;
}

// The answers saved as they were made: one line per candidate that has any or continues on
// another station (exam number, the row's "已存" text, "续考" once logged in there, and the
// files with their digests), then one line per file.
bool SavedCommand(ConsoleContext& c, const Args& args) {
  const int expected = c.core.candidates.ExpectedAnswers();
  for (const CandidateRow& row : c.core.candidates.Snapshot()) {
    if (row.saved_answers.empty() && !row.continued) continue;
    // With exam numbers given, only rows whose caption matches one exactly are printed. A number
    // that matches no row gives no output and no error.
    if (!args.empty() && std::find(args.begin(), args.end(), row.caption) == args.end()) continue;
    // The last column has three states: the continued mark when the row shows it, "待续考" when the
    // row is marked as continued but does not show it yet, and empty for other rows.
    c.out << row.caption << '\t' << row.SavedAnswersText(expected) << '\t'
          << (row.ShowsContinued() ? kContinuedMark : (row.continued ? "待续考" : "")) << '\n';
    // File lines start with two blanks, which tells them apart from the candidate lines.
    for (const SavedAnswer& answer : row.saved_answers) {
      c.out << "  " << answer.file << '\t' << answer.md5 << '\t' << answer.item << '\t'
            << answer.sub << '\t' << answer.size << '\n';
    }
  }
  return true;
}

bool InitAllCommand(ConsoleContext& c, const Args& words) {
  // Called only to queue the answer; the remaining words are dropped. "init-all 101" therefore
  // still applies to all candidates, not just to 101.
  TakeAnswer(c, words);
  c.core.list.InitAllRows(c.runtime.Resetter(), c.prompts);
  return true;
}

// The admin password is replaced by a fixed text, and any secret added to the settings needs the
// same treatment. Password and PkgPassword go through YesNo, so they show only 1 or 0.
// ProgramFolder comes from the core's paths, not from the settings.
bool SettingsCommand(ConsoleContext& c, const Args&) {
  const auto s = c.core.settings.Get();
  std::ostream& o = c.out;
  o << "Caption=" << s->caption << '\n'
    << "ProgramFolder=" << c.core.paths.program_folder.string() << '\n'
    << "[Server] HttpPort=" << s->http_port << " FtpPort=" << s->ftp_port
    << " FileServer=" << s->file_server << " UDPActive=" << YesNo(s->udp_active)
    << " UDPSendTQ=" << YesNo(s->udp_send_tq) << " title=" << s->title
    << " AllServerResponse=" << YesNo(s->all_server_response)
    << " RewriteXml=" << YesNo(s->rewrite_xml) << " AdminPassword=(hidden)\n"
    << "[version] version=" << s->version << " [Version] Client=" << s->client_version << '\n'
    << "[Client] WorkDisk=" << s->work_disk << " Rewrite=" << YesNo(s->rewrite)
    << " Replay=" << YesNo(s->replay) << " Usemp3format=" << YesNo(s->usemp3format)
    << " NoSoundRate=" << s->no_sound_rate << " SampleRate=" << s->sample_rate
    << " ConvertFormat=" << s->convert_format << " MICPosition=" << s->mic_position
    << " CheckMode=" << s->check_mode << '\n'
    << "[Setting] PackTo=" << s->pack_to.string() << " Photo=" << s->photo.string() << '\n'
    << "[Official] Password=" << YesNo(s->password) << " PkgPassword=" << YesNo(s->pkg_password)
    << " TestQuestions=" << s->test_questions << " Random=" << s->random
    << " ClearDate=" << s->clear_date << '\n'
    << "[Upload] CheckWave=" << s->check_wave << " CheckList=" << s->check_list
    << " CheckSize=" << s->check_size << " CheckZipSize=" << s->check_zip_size
    << " Mode=" << s->upload_mode << " Interval=" << s->upload_interval << '\n'
    << "[UDPSendTQ] QueryInterval=" << s->query_interval << " SendDelay=" << s->send_delay
    << " SendRate=" << s->send_rate << '\n'
    << "[Kelvale] Next=" << YesNo(s->next) << " [ostria] ClientXuanti=" << s->client_xuanti
    << " [Debug] Switch=" << YesNo(s->debug) << " [Testing] On=" << YesNo(s->testing) << '\n'
    << "[ColumnWidth] Value=" << s->column_width << '\n';
  return true;
}

// SittingClosed and ViewChanges come from the candidate list, the other values from the sitting
// state. Each is read by its own call, so the line is not one joint snapshot.
bool StateCommand(ConsoleContext& c, const Args&) {
  SittingState& st = c.core.state;
  c.out << "TestsLoaded=" << YesNo(st.TestsLoaded())
        << " RosterImported=" << YesNo(st.RosterImported())
        << " ServicesStarted=" << YesNo(st.ServicesStarted())
        << " ExamStarted=" << YesNo(st.ExamStarted())
        << " SittingClosed=" << YesNo(c.core.candidates.SittingClosed())
        << " LoginCount=" << st.LoginCount() << " ExpectedCount=" << st.ExpectedCount()
        << " ViewChanges=" << c.core.candidates.ViewChanges() << '\n';
  return true;
}

bool HelpCommand(ConsoleContext& c, const Args&) {
  // Reads the table the console runs on, so commands added by the other groups are listed as well,
  // sorted by name.
  for (const ConsoleCommand* command : c.commands.All()) {
    c.out << command->usage << "  -  " << command->help << '\n';
  }
  return true;
}

}  // namespace

// A name must be unique across all command groups, because Add refuses a second one and its result
// is not looked at here. The usage texts of commands that need arguments are repeated in their
// handlers' NeedArgs calls, so change both together.
void AddCoreCommands(ConsoleCommandTable& table) {
  table.Add({"load-tests", "load-tests FILE...",
             "load test packages (listed as the load dialog shows them)", LoadTestsCommand});
  table.Add({"import-roster", "import-roster FILE", "import a roster and choose the sitting",
             ImportRosterCommand});
  table.Add({"rows", "rows", "print the candidate list: exam number, 16 sub-items, icon (tabs)",
             RowsCommand});
  table.Add({"search", "search TEXT", "find an exam number or a status", SearchCommand});
  table.Add({"statusbar-search", "statusbar-search X", "double-click on the status bar at x",
             StatusBarSearchCommand});
  table.Add({"status", "status", "recount and print the status bar", StatusCommand});
  table.Add({"state", "state", "print the sitting's flags and counters", StateCommand});
  table.Add({"init-selected", "init-selected [--yes|--no] EXAMNO...",
             "initialise the given candidates", InitSelectedCommand});
  table.Add({"init-all", "init-all [--yes|--no]", "initialise all candidates", InitAllCommand});
  table.Add({"continue-elsewhere", "continue-elsewhere [--yes|--no] EXAMNO...",
             "换机续考: the candidates continue on another station with their saved answers",
             ContinueElsewhereCommand});
  table.Add({"saved", "saved [EXAMNO...]",
             "print the answers saved as they were made (已存, 续考, files with md5)",
             SavedCommand});
  table.Add(
      {"settings", "settings", "print the running settings (without secrets)", SettingsCommand});
  table.Add({"help", "help", "list the commands", HelpCommand});
}

}  // namespace lumora::server
