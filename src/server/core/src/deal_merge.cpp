// "异常处理", query page: the categories and their filters, the merged roster "all.xml" and the
// query over it.
#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "lumora/common/ascii_text.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/common/file_search.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {
namespace fs = std::filesystem;

namespace {

// Ties a category to the caption shown on screen and to the word typed at the console.
struct CategoryName {
  DealCategory category;
  std::string_view caption;
  std::string_view word;  // the console's name
};
// Searched by value in both directions, so the order of the entries does not matter.
constexpr std::array<CategoryName, 5> kCategoryNames{{
    {DealCategory::kAbnormal, "异常考生", "abnormal"},
    {DealCategory::kAbsent, "缺考考生", "absent"},
    {DealCategory::kNotNormal, "非正常考生", "not-normal"},
    {DealCategory::kNormal, "正常考生", "normal"},
    {DealCategory::kAll, "全部考生", "all"},
}};

// The order is the ranking: StatusRank derives its result from the position, so moving an entry
// changes which record wins a merge.
constexpr std::array<std::string_view, 6> kRankedStatuses{"下载试题", "等待开始", "正在考试",
                                                          "上传答案", "上传完毕", "考试完毕"};

// The fields a merge overwrites (and appends with the exam number).
constexpr std::array<std::string_view, 6> kMergedFields{"Xm",   "Kc_h",  "Ss_h",
                                                        "Cc_h", "Kt_mc", "Status"};

const std::string& ValueOf(const DataPacket& table, std::size_t row, std::string_view field) {
  static const std::string kEmpty;
  return table.HasField(field) ? table.GetString(row, field) : kEmpty;
}

// Shows the message and returns the same text in the result. The message must be shown before it
// is moved from.
DealResult Failed(Prompts& prompts, CoreErrc error, std::string message,
                  std::filesystem::path file = {}, std::string cause = {}) {
  prompts.Message(kCaptionError, message);
  return {error, std::move(message), std::move(file), std::move(cause)};
}

// The "*.xml" files directly in the folder, by name so that every run merges in one order.
std::vector<fs::path> RosterFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::path& file : ListFiles(folder / "*.xml", false, 0)) {
    // Drops folders whose name happens to end in ".xml".
    if (fs::is_regular_file(file, ec)) files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Keeps one row per exam number while adding the source: an unknown number is appended, a known
// one is overwritten only by a record with a higher status rank.
void MergeRecords(const DataPacket& source, DataPacket& merged) {
  // Both tables are checked for the exam number before the first row is touched. The returned
  // index is used when a new row gets its number.
  const std::size_t key = merged.RequireField("Ks_h");
  source.RequireField("Ks_h");
  for (std::size_t row = 0; row < source.RowCount(); ++row) {
    const std::string& number = source.GetString(row, "Ks_h");
    const auto found = merged.FindRow("Ks_h", number);
    if (found) {
      // On equal ranks the record already merged stays. A source at "上传完毕" (6) replaces one at
      // "正在考试" (4), but not the reverse.
      if (StatusRank(ValueOf(source, row, "Status")) <=
          StatusRank(ValueOf(merged, *found, "Status"))) {
        continue;
      }
      for (std::string_view field : kMergedFields) {
        // The record is replaced as a unit: a field the source lacks becomes empty instead of
        // keeping the older value. Columns the merged table does not have are skipped.
        if (merged.HasField(field)) merged.SetString(*found, field, ValueOf(source, row, field));
      }
    } else {
      const std::size_t added = merged.AppendRow();
      merged.SetString(added, key, number);
      for (std::string_view field : kMergedFields) {
        if (merged.HasField(field)) merged.SetString(added, field, ValueOf(source, row, field));
      }
    }
  }
}

}  // namespace

std::string_view DealCategoryCaption(DealCategory category) {
  for (const CategoryName& name : kCategoryNames) {
    if (name.category == category) return name.caption;
  }
  return {};
}

std::optional<DealCategory> DealCategoryFromText(std::string_view text) {
  const std::string_view trimmed = TrimView(text);
  for (const CategoryName& name : kCategoryNames) {
    // The caption must match exactly, apart from blanks trimmed at the ends.
    if (trimmed == name.caption || SameText(trimmed, name.word)) return name.category;
  }
  return std::nullopt;
}

// An empty status ranks 0, an unrecognised one 1, and the listed ones 2 to 7, so any known stage
// of the exam beats a text that is not in the list.
int StatusRank(std::string_view status) {
  if (status.empty()) return 0;
  for (std::size_t i = 0; i < kRankedStatuses.size(); ++i) {
    if (status == kRankedStatuses[i]) return static_cast<int>(i) + 2;
  }
  return 1;
}

// Builds the filter that QueryMergedRoster sets on the merged roster. A blank sitting leaves only
// the status condition, and kAll without a sitting gives an empty filter.
std::string DealFilterText(DealCategory category, std::string_view sitting) {
  const std::string_view s = TrimView(sitting);
  if (s.empty()) {
    switch (category) {
      case DealCategory::kAbnormal:
        return "Status<>'考试完毕' and Status<>''";
      case DealCategory::kAbsent:
        return "Status='' or Status=Null";
      case DealCategory::kNotNormal:
        // Covers the abnormal and the absent candidates together, since an empty status also
        // differs from "考试完毕".
        return "Status<>'考试完毕' or Status=Null";
      case DealCategory::kNormal:
        return "Status='考试完毕'";
      case DealCategory::kAll:
        return "";
    }
    return "";
  }
  std::string filter = "Cc_h=" + QuoteFilterLiteral(s);
  switch (category) {
    case DealCategory::kAbnormal:
      return filter + " and (Status<>'考试完毕' and Status<>'')";
    case DealCategory::kAbsent:
      // The parentheses make the sitting apply to both halves of the "or". Sitting 2 yields the
      // sitting condition joined by "and" to (Status='' or Status=Null).
      return filter + " and (Status='' or Status=Null)";
    case DealCategory::kNotNormal:
      return filter + " and (Status<>'考试完毕' or Status=Null)";
    case DealCategory::kNormal:
      return filter + " and Status='考试完毕'";
    case DealCategory::kAll:
      return filter;
  }
  return filter;
}

const DealResult& LogDealCause(const DealResult& result, DiagnosticLog& log) {
  // Results without a cause, such as an empty list or a missing roster, are not logged.
  if (result.error && !result.cause.empty()) {
    log.Write(kDiagnosticPostExam, "exception handling: " + std::string(ErrcText(*result.error)) +
                                       ": " + result.file.string() + ": " + result.cause);
  }
  // Hands back the argument itself so that the call can be wrapped around a result; the reference
  // is valid only as long as that result lives.
  return result;
}

std::string RosterNotReadableText(const fs::path& file) {
  return "考生信息表 " + file.filename().string() + " 不能读取！";
}

// Reads every roster in the folder into one table in memory and writes it only after all have been
// read, so an unreadable roster leaves the previous merged file untouched.
DealResult BuildMergedRoster(const fs::path& roster_folder, Prompts& prompts) {
  const std::vector<fs::path> files = RosterFiles(roster_folder);
  if (files.empty()) {
    std::string text = "目录 " + roster_folder.string() + " 中, 找不到要搜索的xml文件!      ";
    return Failed(prompts, CoreErrc::kNoRosterFiles, std::move(text));
  }
  const fs::path merged_file = roster_folder / kMergedRosterName;
  std::error_code ec;
  // Decides where the table's columns come from: the existing merged file, or else the first
  // roster by name.
  const bool had_merged = fs::exists(merged_file, ec);
  DataPacket merged;
  // Follows the file being loaded, so that the failure message below names the right one.
  fs::path reading = merged_file;
  const auto read = CatchDataPacketError([&] {
    if (had_merged) {
      // Emptied in memory only: the old file is one of the listed ones, so the candidates of
      // rosters removed since stay in it.
      merged = DataPacket::LoadFromFile(merged_file).CopyStructure();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      reading = files[i];
      // Without a merged file the first roster is taken over whole, rows and columns alike. Its
      // exam number field is checked here because MergeRecords does not see this file.
      if (i == 0 && !had_merged) {
        merged = DataPacket::LoadFromFile(files[i]);
        merged.RequireField("Ks_h");
        continue;
      }
      MergeRecords(DataPacket::LoadFromFile(files[i]), merged);
    }
  });
  if (!read) {
    return Failed(prompts, CoreErrc::kUnreadableFile, RosterNotReadableText(reading), reading,
                  read.cause());
  }
  // Saving is kept apart from reading so that its failure is reported as a write error with its
  // own message.
  try {
    merged.SaveToFile(merged_file, PacketEncoding::kUtf8);
  } catch (const std::exception& error) {
    return Failed(prompts, CoreErrc::kWriteFailed, std::string(kMergedRosterNotSaved), merged_file,
                  error.what());
  }
  return {std::nullopt, {}, merged_file, {}};
}

DealResult QueryMergedRoster(const fs::path& roster_folder, DealCategory category,
                             std::string_view sitting, std::vector<DealRow>& rows,
                             Prompts& prompts) {
  // Cleared before any check, so a failed query leaves no rows of the previous one.
  rows.clear();
  const fs::path merged_file = roster_folder / kMergedRosterName;
  std::error_code ec;
  if (!fs::is_regular_file(merged_file, ec)) {
    return Failed(prompts, CoreErrc::kMergedRosterMissing, "没找到xml表!");
  }
  const auto read = CatchDataPacketError([&] {
    DataPacket merged = DataPacket::LoadFromFile(merged_file);
    // The filter must be set before VisibleRows is asked for the matching row numbers, which then
    // index the full table.
    merged.SetFilter(DealFilterText(category, sitting));
    for (std::size_t row : merged.VisibleRows()) {
      DealRow line;
      line.exam_number = ValueOf(merged, row, "Ks_h");
      line.name = ValueOf(merged, row, "Xm");
      line.centre = ValueOf(merged, row, "Kc_h");
      line.room = ValueOf(merged, row, "Ss_h");
      line.sitting = ValueOf(merged, row, "Cc_h");
      line.test_name = ValueOf(merged, row, "Kt_mc");
      line.status = ValueOf(merged, row, "Status");
      // Every row found starts ticked, so an export takes them all unless some are unticked first.
      line.ticked = true;
      rows.push_back(std::move(line));
    }
  });
  if (!read) {
    // The failure may come after some rows were added; a partial list is not left behind.
    rows.clear();
    return Failed(prompts, CoreErrc::kUnreadableFile, std::string(kMergedRosterNotReadable),
                  merged_file, read.cause());
  }
  SortDealRows(rows, DealColumn::kStatus);
  return {std::nullopt, {}, merged_file, {}};
}

}  // namespace lumora::server
