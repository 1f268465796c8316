#include "lumora/rosterpad/split_export.h"

#include <map>
#include <string>
#include <tuple>

#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr std::string_view kEmptySitting = "0";

std::vector<std::string_view> OrderFields(SplitMode mode) {
  switch (mode) {
    case SplitMode::kWhole:
      return {};
    case SplitMode::kByCentre:
      return {"kc_h"};
    case SplitMode::kByCentreRoom:
      return {"kc_h", "ss_h"};
    case SplitMode::kByCentreRoomSitting:
      return {"kc_h", "ss_h", "cc_h"};
  }
  return {};
}

// The parts of a record's group that the mode uses; the others stay empty.
ExportGroup GroupOf(SplitMode mode, std::string_view centre, std::string_view room,
                    std::string_view sitting) {
  ExportGroup group;
  if (mode == SplitMode::kWhole) return group;
  group.centre = std::string(TrimBlanks(centre));
  if (mode == SplitMode::kByCentre) return group;
  group.room = std::string(room);
  if (mode == SplitMode::kByCentreRoom) return group;
  group.sitting = std::string(sitting);
  return group;
}

bool UnsafeNamePart(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
         text.find("..") != std::string_view::npos;
}

std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

struct GroupKey {
  std::string centre, room, sitting;
  auto operator<=>(const GroupKey&) const = default;
};

}  // namespace

void CheckGroupNames(std::span<const ExportGroup> groups, SplitMode mode) {
  for (const ExportGroup& group : groups) {
    const std::pair<const char*, const std::string*> parts[] = {
        {"考场", &group.centre}, {"试室号", &group.room}, {"场次号", &group.sitting}};
    for (const auto& [title, text] : parts) {
      if (mode == SplitMode::kWhole || !UnsafeNamePart(*text)) continue;
      throw RosterError(RosterErrc::kUnsafeName,
                        std::string(title) + " \"" + *text +
                            "\" 含有 \"/\"、\"\\\" 或 \"..\"，不能用作文件名，没有导出任何文件");
    }
  }
}

std::vector<ExportGroup> PrepareSplit(DataPacket& table, SplitMode mode, int sitting) {
  const size_t kc = table.RequireField("kc_h");
  const size_t ss = table.RequireField("ss_h");
  const size_t cc = table.RequireField("cc_h");
  const std::string forced = sitting >= 1 ? std::to_string(sitting) : std::string();

  // Groups are worked out on the sitting numbers the records will have, and checked, before
  // the table changes.
  DataPacket ordered = table;
  ordered.OrderBy(OrderFields(mode));
  std::vector<ExportGroup> groups;
  const std::vector<size_t> visible = ordered.VisibleRows();
  for (size_t row : visible) {
    const std::string& current = ordered.GetString(row, cc);
    const std::string& new_sitting =
        !forced.empty() ? forced : (current.empty() ? std::string(kEmptySitting) : current);
    if (mode == SplitMode::kWhole) continue;
    ExportGroup group =
        GroupOf(mode, ordered.GetString(row, kc), ordered.GetString(row, ss), new_sitting);
    if (groups.empty() || !(groups.back() == group)) groups.push_back(std::move(group));
  }
  CheckGroupNames(groups, mode);

  for (size_t row : visible) {
    if (!forced.empty()) {
      ordered.SetString(row, cc, forced);
    } else if (ordered.GetString(row, cc).empty()) {
      ordered.SetString(row, cc, kEmptySitting);
    }
  }
  table = std::move(ordered);
  return groups;
}

std::filesystem::path GroupFile(const std::filesystem::path& output, SplitMode mode,
                                const ExportGroup& group) {
  switch (mode) {
    case SplitMode::kWhole:
      return output;
    case SplitMode::kByCentre:
      return output / Utf8Path(group.centre + ".xml");
    case SplitMode::kByCentreRoom:
      return output / Utf8Path(group.centre) /
             Utf8Path(group.centre + "_" + group.room + ".xml");
    case SplitMode::kByCentreRoomSitting:
      return output / Utf8Path(group.centre) / Utf8Path(group.room) /
             Utf8Path(group.centre + "_" + group.room + "_" + group.sitting + ".xml");
  }
  return output;
}

std::vector<std::filesystem::path> WriteSplitFiles(const DataPacket& table, SplitMode mode,
                                                   std::span<const ExportGroup> groups,
                                                   const std::filesystem::path& output,
                                                   const DataPacket& blank) {
  CheckGroupNames(groups, mode);
  const size_t kc = table.RequireField("kc_h");
  const size_t ss = table.RequireField("ss_h");
  const size_t cc = table.RequireField("cc_h");
  // Every record of the table belongs to the group of its texts, whatever filter is on: one
  // pass collects the rows of each group in table order.
  std::map<GroupKey, std::vector<size_t>> members;
  for (size_t row = 0; row < table.RowCount(); ++row) {
    ExportGroup g = GroupOf(mode, table.GetString(row, kc), table.GetString(row, ss),
                            table.GetString(row, cc));
    members[GroupKey{std::move(g.centre), std::move(g.room), std::move(g.sitting)}].push_back(
        row);
  }
  const size_t width = std::min(blank.Fields().size(), table.Fields().size());
  std::vector<std::filesystem::path> written;
  for (const ExportGroup& group : groups) {
    const auto it = members.find(GroupKey{group.centre, group.room, group.sitting});
    if (it == members.end() || it->second.empty()) continue;
    const std::filesystem::path file = GroupFile(output, mode, group);
    DataPacket part = blank.CopyStructure();
    for (size_t row : it->second) {
      const size_t target = part.AppendRow();
      const std::vector<std::string>& values = table.RowValues(row);
      for (size_t f = 0; f < width; ++f) part.SetString(target, f, values[f]);
    }
    try {
      std::filesystem::create_directories(file.parent_path());
      part.SaveToFile(file, PacketEncoding::kUtf8);
    } catch (const std::exception& e) {
      throw RosterError(RosterErrc::kWriteFailed,
                        "文件 \"" + PathText(file) + "\" 不能写入：" + e.what());
    }
    written.push_back(file);
  }
  return written;
}

}  // namespace lumora
