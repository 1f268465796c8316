// The exception console "异常处理" without its window: the query over every sitting's roster,
// the export of its rows, the combined roster and the merged record-fail logs.
#include <ostream>
#include <vector>

#include "command_groups.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

void PrintRows(ConsoleContext& c, const std::vector<DealRow>& rows) {
  for (const DealRow& row : rows) {
    c.out << "row\t" << row.exam_number << '\t' << row.name << '\t' << row.centre << '\t'
          << row.room << '\t' << row.sitting << '\t' << row.test_name << '\t' << row.status << '\t'
          << row.mark << '\n';
  }
}

// As the window opens (the merge) and "查询" is pressed with the category and sitting.
bool RunQuery(ConsoleContext& c, DealCategory category, std::string_view sitting,
              std::vector<DealRow>& rows) {
  const fs::path& folder = c.core.Paths().roster_copies;
  DiagnosticLog& log = c.core.Diagnostics();
  if (!LogDealCause(BuildMergedRoster(folder, c.prompts), log).ok()) return false;
  if (!LogDealCause(QueryMergedRoster(folder, category, sitting, rows, c.prompts), log).ok()) {
    return false;
  }
  PrintRows(c, rows);
  c.out << kCountLabel << rows.size() << '\n';
  return true;
}

SaveFileChooser ChosenFile(const fs::path& file) {
  return [file](const std::string&) { return std::optional<fs::path>(file); };
}

// deal-query CATEGORY [SITTING]
bool DealQueryCommand(ConsoleContext& c, const Args& args) {
  constexpr std::string_view kUsage = "deal-query abnormal|absent|not-normal|normal|all [SITTING]";
  if (args.empty() || args.size() > 2) return Usage(c, kUsage);
  const auto category = DealCategoryFromText(args[0]);
  if (!category) return Usage(c, kUsage);
  std::vector<DealRow> rows;
  return RunQuery(c, *category, args.size() > 1 ? args[1] : std::string(), rows);
}

// deal-export FILE CATEGORY [SITTING] [--yes|--no]: the query's rows, all ticked, exported.
bool DealExportCommand(ConsoleContext& c, const Args& words) {
  constexpr std::string_view kUsage =
      "deal-export FILE abnormal|absent|not-normal|normal|all [SITTING] [--yes|--no]";
  const Args args = TakeAnswer(c, words);
  if (args.size() < 2 || args.size() > 3) return Usage(c, kUsage);
  const auto category = DealCategoryFromText(args[1]);
  if (!category) return Usage(c, kUsage);
  const std::string sitting = args.size() > 2 ? args[2] : std::string();
  std::vector<DealRow> rows;
  if (!RunQuery(c, *category, sitting, rows)) return false;
  const DealResult result =
      LogDealCause(ExportTickedRows(rows, *category, sitting, ChosenFile(args[0]), c.prompts),
                   c.core.Diagnostics());
  if (result.error == CoreErrc::kDuplicateExamNumbers) PrintRows(c, rows);
  if (result.ok()) c.out << "exported " << result.file.string() << '\n';
  return result.ok();
}

// deal-combine FILE ROSTER... [--yes|--no]: the combine page with the named rosters added.
bool DealCombineCommand(ConsoleContext& c, const Args& words) {
  const Args args = TakeAnswer(c, words);
  if (args.size() < 2) return Usage(c, "deal-combine FILE ROSTER... [--yes|--no]");
  std::vector<DealRow> rows;
  const std::vector<fs::path> files(args.begin() + 1, args.end());
  if (!LogDealCause(AppendRosterRows(rows, files, c.prompts), c.core.Diagnostics()).ok()) {
    return false;
  }
  PrintRows(c, rows);
  const DealResult result =
      LogDealCause(ExportCombinedRows(rows, DefaultDateTimeText(), ChosenFile(args[0]), c.prompts),
                   c.core.Diagnostics());
  if (result.ok()) c.out << "exported " << result.file.string() << '\n';
  return result.ok();
}

// deal-incidents [LOG...]: the incident page with the named logs (every listed one when none
// is named) chosen; the merged table is written to the work folder.
bool DealIncidentsCommand(ConsoleContext& c, const Args& args) {
  const ServerPaths& paths = c.core.Paths();
  const std::vector<fs::path> listed = IncidentLogFiles(paths.speech_check);
  for (const fs::path& log : listed) c.out << "log " << log.string() << '\n';
  const std::vector<fs::path> chosen =
      args.empty() ? listed : std::vector<fs::path>(args.begin(), args.end());
  const DealResult result =
      LogDealCause(MergeIncidentLogs(paths.record_fail_xml, chosen,
                                     paths.program_folder / kMergedIncidentsName, c.prompts),
                   c.core.Diagnostics());
  if (result.ok()) c.out << "merged " << result.file.string() << '\n';
  return result.ok();
}

}  // namespace

void AddDealCommands(ConsoleCommandTable& table) {
  table.Add({"deal-query", "deal-query CATEGORY [SITTING]",
             "merge every roster into all.xml and list the candidates of a category "
             "(abnormal, absent, not-normal, normal, all)",
             DealQueryCommand});
  table.Add({"deal-export", "deal-export FILE CATEGORY [SITTING] [--yes|--no]",
             "export the candidates of a category as a new roster (sitting 999)",
             DealExportCommand});
  table.Add({"deal-combine", "deal-combine FILE ROSTER... [--yes|--no]",
             "gather the candidates of roster files into one roster", DealCombineCommand});
  table.Add({"deal-incidents", "deal-incidents [LOG...]",
             "merge record-fail logs into recordfailall.xml (all when none named)",
             DealIncidentsCommand});
}

}  // namespace lumora::server
