// "异常处理": rosters written from the lists (the ticked rows of the query page with "999" as
// sitting, or of the combine page with their own) and the rows read from roster files.
#include <system_error>
#include <utility>

#include "lumora/common/ascii_text.h"
#include "lumora/common/text_helpers.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {
namespace fs = std::filesystem;

namespace {

const std::string& ValueOf(const DataPacket& table, std::size_t row, std::string_view field) {
  static const std::string kEmpty;
  return table.HasField(field) ? table.GetString(row, field) : kEmpty;
}

// The export after its rows are chosen: the save dialog, the overwrite question, the roster written
// in one piece (a failed write leaves an existing file as it was). `sitting` replaces every row's
// own when given.
DealResult WriteRoster(const std::vector<DealRow>& rows, const std::string& proposed,
                       std::optional<std::string_view> sitting, const SaveFileChooser& choose,
                       Prompts& prompts) {
  const auto chosen = choose(proposed);
  if (!chosen) return {CoreErrc::kCancelled, {}, {}, {}};
  const fs::path file = *chosen;
  std::error_code ec;
  if (fs::exists(file, ec) &&
      !prompts.Ask(kCaptionWarning, "目标文件 " + file.string() + " 已经存在, 确定覆盖?        ",
                   false)) {
    return {CoreErrc::kCancelled, {}, {}, {}};
  }
  try {
    DataPacket roster = EmptyExportTable();
    for (const DealRow& row : rows) {
      if (!row.ticked) continue;
      roster.AppendRow({{"Ks_h", row.exam_number},
                        {"Xm", row.name},
                        {"Kc_h", row.centre},
                        {"Ss_h", row.room},
                        {"Cc_h", sitting ? *sitting : std::string_view(row.sitting)}});
    }
    roster.SaveToFile(file, PacketEncoding::kLocal);
  } catch (const std::exception& error) {
    std::string text = "导出信息表 " + file.string() + " 失败!      ";
    prompts.Message(kCaptionError, text);
    return {CoreErrc::kWriteFailed, std::move(text), file, error.what()};
  }
  std::string text = "信息表 " + file.string() + " 导出成功!        ";
  prompts.Message(kCaptionInfo, text);
  return {std::nullopt, std::move(text), file, {}};
}

}  // namespace

std::string ProposedQueryExportName(const DealRow& first, DealCategory category,
                                    std::string_view sitting) {
  const std::string s = Trim(sitting);
  std::string name = first.centre + "_第" + first.room + "试室_";
  if (!s.empty()) name += "第" + s + "场_";
  return name + std::string(DealCategoryCaption(category)) + ".xml";
}

DealResult ExportTickedRows(std::vector<DealRow>& rows, DealCategory category,
                            std::string_view sitting, const SaveFileChooser& choose,
                            Prompts& prompts) {
  if (rows.empty()) return {CoreErrc::kEmptyList, {}, {}, {}};
  SortDealRows(rows, DealColumn::kExamNumber);
  for (DealRow& row : rows) row.mark.clear();
  bool duplicates = false;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    DealRow& a = rows[i - 1];
    DealRow& b = rows[i];
    if (a.ticked && b.ticked && SameText(a.exam_number, b.exam_number)) {
      a.mark = b.mark = "X";
      duplicates = true;
    }
  }
  if (duplicates) {
    std::string text = "导出信息中考号重复! 已标记为红色, 请处理...      ";
    prompts.Message(kCaptionError, text);
    return {CoreErrc::kDuplicateExamNumbers, std::move(text), {}, {}};
  }
  return WriteRoster(rows, ProposedQueryExportName(rows.front(), category, sitting),
                     kExportedSitting, choose, prompts);
}

DealResult AppendRosterRows(std::vector<DealRow>& rows, std::span<const fs::path> files,
                            Prompts& prompts) {
  for (const fs::path& file : files) {
    const auto read = CatchDataPacketError([&] {
      const DataPacket roster = DataPacket::LoadFromFile(file);
      roster.RequireField("Ks_h");
      for (std::size_t r = 0; r < roster.RowCount(); ++r) {
        DealRow row;
        row.exam_number = roster.GetString(r, "Ks_h");
        row.name = ValueOf(roster, r, "Xm");
        row.centre = ValueOf(roster, r, "Kc_h");
        row.room = ValueOf(roster, r, "Ss_h");
        row.sitting = ValueOf(roster, r, "Cc_h");
        row.mark = file.filename().string();
        rows.push_back(std::move(row));
      }
    });
    if (!read) {
      std::string text = RosterNotReadableText(file);
      prompts.Message(kCaptionError, text);
      TickAll(rows, true);
      return {CoreErrc::kUnreadableFile, std::move(text), file, read.cause()};
    }
  }
  TickAll(rows, true);
  return {};
}

std::string ProposedCombineExportName(const DealRow& first, std::string_view now_text) {
  return first.centre + "_" + SafeFileName(now_text) + ".xml";
}

DealResult ExportCombinedRows(const std::vector<DealRow>& rows, std::string_view now_text,
                              const SaveFileChooser& choose, Prompts& prompts) {
  if (rows.empty()) return {CoreErrc::kEmptyList, {}, {}, {}};
  return WriteRoster(rows, ProposedCombineExportName(rows.front(), now_text), std::nullopt, choose,
                     prompts);
}

}  // namespace lumora::server
