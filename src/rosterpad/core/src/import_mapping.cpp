// Which slots an import fills, and how source records become roster records.
#include <string>

#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr size_t kSittingSlot = 4;
constexpr std::string_view kDefaultSitting = "1";

// Empty values take "" except the sitting, which takes "1"; slots not chosen stay empty.
void ApplyDefaults(SlotValues& values, std::bitset<kRosterSlotCount> slots) {
  for (size_t i = 0; i < kRosterSlotCount; ++i) {
    if (!slots[i]) values[i].clear();
  }
  if (slots[kSittingSlot] && values[kSittingSlot].empty()) {
    values[kSittingSlot] = kDefaultSitting;
  }
}

}  // namespace

std::bitset<kRosterSlotCount> ChosenSlots(std::span<const std::string> items) {
  std::bitset<kRosterSlotCount> slots;
  for (const std::string& item : items) {
    const size_t open = item.find('[');
    const size_t close = item.find(']', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string_view field = std::string_view(item).substr(open + 1, close - open - 1);
    for (size_t i = 0; i < kRosterSlotCount; ++i) {
      if (SameTextIgnoreCase(field, kSlotFields[i])) slots.set(i);
    }
  }
  return slots;
}

std::vector<SlotValues> MapNamedRecords(const NamedRecords& source,
                                        std::bitset<kRosterSlotCount> slots,
                                        const std::filesystem::path& file) {
  // Column of each chosen slot in the source; a missing one stops the import before any
  // record is copied.
  std::array<size_t, kRosterSlotCount> columns{};
  for (size_t i = 0; i < kRosterSlotCount; ++i) {
    if (!slots[i]) continue;
    bool found = false;
    for (size_t c = 0; c < source.fields.size() && !found; ++c) {
      if (SameTextIgnoreCase(source.fields[c], kSlotFields[i])) {
        columns[i] = c;
        found = true;
      }
    }
    if (!found) {
      throw RosterError(RosterErrc::kMissingField, "文件 \"" + PathText(file) + "\" 没有字段 \"" +
                                                       std::string(kSlotFields[i]) + "\"");
    }
  }
  std::vector<SlotValues> out;
  out.reserve(source.rows.size());
  for (const std::vector<std::string>& row : source.rows) {
    SlotValues values;
    for (size_t i = 0; i < kRosterSlotCount; ++i) {
      if (slots[i] && columns[i] < row.size()) values[i] = row[columns[i]];
    }
    ApplyDefaults(values, slots);
    out.push_back(std::move(values));
  }
  return out;
}

std::vector<SlotValues> MapSheetRows(std::span<const SheetRow> rows,
                                     std::bitset<kRosterSlotCount> slots) {
  std::vector<SlotValues> out;
  out.reserve(rows.size());
  for (const SheetRow& row : rows) {
    SlotValues values = row;
    ApplyDefaults(values, slots);
    out.push_back(std::move(values));
  }
  return out;
}

NamedRecords ReadRosterFile(const std::filesystem::path& file) {
  auto loaded = CatchDataPacketError([&] { return DataPacket::LoadFromFile(file); });
  if (!loaded) {
    throw RosterError(RosterErrc::kReadFailed,
                      "文件 \"" + PathText(file) + "\" 不是可读的考生信息表：" + loaded.cause());
  }
  const DataPacket table = std::move(loaded).value();
  NamedRecords out;
  for (const FieldDef& field : table.Fields()) out.fields.push_back(field.name);
  out.rows.reserve(table.RowCount());
  for (size_t r = 0; r < table.RowCount(); ++r) out.rows.push_back(table.RowValues(r));
  return out;
}

std::vector<SlotValues> ReadImportSource(SourceFormat format, const std::filesystem::path& file,
                                         std::bitset<kRosterSlotCount> slots, std::string* notice) {
  switch (format) {
    case SourceFormat::kDbf: {
      const NamedRecords source = ReadDbfFile(file);
      if (notice) *notice = source.notice;
      return MapNamedRecords(source, slots, file);
    }
    case SourceFormat::kXml:
      return MapNamedRecords(ReadRosterFile(file), slots, file);
    case SourceFormat::kExcel: {
      const bool xlsx = EndsWithIgnoreCase(PathText(file), ".xlsx");
      const std::vector<SheetRow> rows = xlsx ? ReadXlsxSheet(file) : ReadXlsSheet(file);
      return MapSheetRows(rows, slots);
    }
  }
  return {};
}

void AppendSlotValues(DataPacket& table, std::span<const SlotValues> records) {
  std::array<size_t, kRosterSlotCount> columns{};
  for (size_t i = 0; i < kRosterSlotCount; ++i) columns[i] = table.RequireField(kSlotFields[i]);
  for (const SlotValues& values : records) {
    const size_t row = table.AppendRow();
    for (size_t i = 0; i < kRosterSlotCount; ++i) table.SetString(row, columns[i], values[i]);
  }
}

}  // namespace lumora
