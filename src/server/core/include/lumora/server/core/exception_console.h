#pragma once
// "异常处理": finds the candidates who did not finish normally over every sitting's roster,
// lists, ticks and exports them as a new roster; gathers candidates from roster files into
// one roster; merges the record-fail logs chosen for the incident page.
//
// The window keeps the rows (DealRow) and calls these functions; the headless console does
// the same without a window. Everything that asks or tells the proctor goes through Prompts,
// the save dialog through a SaveFileChooser.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/server/core/core_error.h"

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class Prompts;

inline constexpr std::string_view kMergedRosterName = "all.xml";
inline constexpr std::string_view kMergedIncidentsName = "recordfailall.xml";
inline constexpr std::string_view kDealCaption = "异常处理";
inline constexpr std::string_view kFindCaption = "查找考生";
inline constexpr std::string_view kFindPrompt = "请输入要查找的考生的考号:";
inline constexpr std::string_view kCountLabel = "符合条件的人数: ";
// The sitting that rosters exported from the query page carry for every candidate.
inline constexpr std::string_view kExportedSitting = "999";

enum class DealCategory { kAbnormal, kAbsent, kNotNormal, kNormal, kAll };
inline constexpr DealCategory kDealCategories[] = {DealCategory::kAbnormal, DealCategory::kAbsent,
                                                   DealCategory::kNotNormal, DealCategory::kNormal,
                                                   DealCategory::kAll};

// "异常考生", "缺考考生", "非正常考生", "正常考生", "全部考生".
std::string_view DealCategoryCaption(DealCategory category);
// The category of a caption, or of the console's words "abnormal", "absent", "not-normal",
// "normal", "all" (letter case ignored).
std::optional<DealCategory> DealCategoryFromText(std::string_view text);

// The rank of a status text in the merge: empty 0, unknown 1, "下载试题" 2 ... "考试完毕" 7.
int StatusRank(std::string_view status);

// The filter of the query for a category and a sitting text (trimmed here; empty means every
// sitting). Empty for "全部考生" without a sitting.
std::string DealFilterText(DealCategory category, std::string_view sitting);

// What went wrong; the message shown to the proctor is in DealResult::message.
// Messages of files that do not load or cannot be written; the system's own words behind them
// are in DealResult::cause, for the diagnostic log.
inline constexpr std::string_view kMergedRosterNotReadable = "考生信息汇总表不能读取！";
inline constexpr std::string_view kMergedRosterNotSaved = "考生信息汇总表不能保存！";
inline constexpr std::string_view kIncidentLogNotReadable = "录音失败记录不能读取！";
inline constexpr std::string_view kMergedIncidentsNotSaved = "录音失败记录汇总表不能保存！";
inline constexpr std::string_view kMergedIncidentsNotReadable = "录音失败记录汇总表不能读取！";

// "考生信息表 <name> 不能读取！": the file's name only, the folder is the roster folder.
std::string RosterNotReadableText(const std::filesystem::path& file);

// What a step of exception handling did. A failure has its code: kNoRosterFiles,
// kUnreadableFile, kMergedRosterMissing, kDuplicateExamNumbers (the rows are marked "X"),
// kEmptyList, kCancelled or kWriteFailed.
struct DealResult {
  std::optional<CoreErrc> error;  // nothing on success
  std::string message;            // as shown; empty when nothing was shown
  std::filesystem::path file;     // the file written, or the one that failed
  std::string cause;              // the system's reason of a failure, not shown
  bool ok() const { return !error.has_value(); }
};

// Writes the cause of a failed result, with the file it concerns, to `log` (category
// post-exam); nothing for a result without one. Returns `result`.
const DealResult& LogDealCause(const DealResult& result, DiagnosticLog& log);

// One row of the query or combine list.
struct DealRow {
  std::string exam_number;
  std::string name;       // 姓名
  std::string centre;     // 考点 Kc_h
  std::string room;       // 考场 Ss_h
  std::string sitting;    // 场次 Cc_h
  std::string test_name;  // 考题名称 Kt_mc (query list only)
  std::string address;    // IP, empty here
  std::string status;     // 状态 (query list only)
  std::string mark;       // 位置: "X" for a duplicate, the roster file's name on the combine page
  bool ticked = false;
  bool highlighted = false;
};

// Columns of the query list in display order; the combine list shows the first five and the
// mark.
enum class DealColumn {
  kExamNumber,
  kName,
  kCentre,
  kRoom,
  kSitting,
  kTestName,
  kAddress,
  kStatus,
  kMark
};
const std::string& DealCell(const DealRow& row, DealColumn column);

// ---- Query page --------------------------------------------------------------------------
// Merges every "*.xml" of the roster folder (the old "all.xml" among them) into
// "all.xml", one record per exam number, the status of the highest rank winning.
DealResult BuildMergedRoster(const std::filesystem::path& roster_folder, Prompts& prompts);

// The matching records of "all.xml", every row ticked, sorted by status.
DealResult QueryMergedRoster(const std::filesystem::path& roster_folder, DealCategory category,
                             std::string_view sitting, std::vector<DealRow>& rows,
                             Prompts& prompts);

// Sorting: exam numbers ascending, any other column descending, letter case ignored.
void SortDealRows(std::vector<DealRow>& rows, DealColumn column);

// Ticks (or unticks) every highlighted row and removes the highlight.
void TickHighlighted(std::vector<DealRow>& rows, bool tick);
void TickAll(std::vector<DealRow>& rows, bool tick);

// Asks for an exam number and highlights every row holding it. Returns the
// first highlighted row; nothing when none matched (told) or the box was cancelled.
std::optional<std::size_t> FindDealRows(std::vector<DealRow>& rows, Prompts& prompts);

// The save dialog: given the proposed name, the chosen file or nothing for Cancel.
using SaveFileChooser =
    std::function<std::optional<std::filesystem::path>(const std::string& proposed)>;

// The name proposed for an export of the query page.
std::string ProposedQueryExportName(const DealRow& first, DealCategory category,
                                    std::string_view sitting);

// The ticked rows as a new roster with "999" as sitting; duplicates of exam
// numbers among ticked rows block it and are marked "X".
DealResult ExportTickedRows(std::vector<DealRow>& rows, DealCategory category,
                            std::string_view sitting, const SaveFileChooser& choose,
                            Prompts& prompts);

// The rows the printed list holds.
std::vector<DealRow> PrintedRows(const std::vector<DealRow>& rows, bool ticked_only);
// The printed list's title: the category caption + "         打印时间：" + date and time.
std::string PrintTitle(DealCategory category, std::string_view now_text);

// ---- Combine page ------------------------------------------------------------------------
// One row per record of each file (mark = file name), then every row
// ticked. Stops at the first file that does not load (told with the data set's message).
DealResult AppendRosterRows(std::vector<DealRow>& rows,
                            std::span<const std::filesystem::path> files, Prompts& prompts);

std::string ProposedCombineExportName(const DealRow& first, std::string_view now_text);

// The ticked rows with their own sittings; no duplicate check.
DealResult ExportCombinedRows(const std::vector<DealRow>& rows, std::string_view now_text,
                              const SaveFileChooser& choose, Prompts& prompts);

// ---- Incidents page ----------------------------------------------------------------------
// Every "*.xml" below the speech-check folder, full paths.
std::vector<std::filesystem::path> IncidentLogFiles(const std::filesystem::path& speech_folder);

// The chosen logs' records, ID renumbered 1, 2, ... across them, in the
// emptied template's structure, written to `merged_file` (UTF-8).
DealResult MergeIncidentLogs(const std::filesystem::path& template_file,
                             std::span<const std::filesystem::path> logs,
                             const std::filesystem::path& merged_file, Prompts& prompts);

}  // namespace lumora::server
