#include "lumora/rosterpad/roster_fields.h"

#include <string>

#include "lumora/datapacket/builtin_tables.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {

DataPacket BuiltinRosterTable() { return EmptyRosterTable(); }

bool SameFieldNames(const DataPacket& a, const DataPacket& b) {
  if (a.Fields().size() != b.Fields().size()) return false;
  for (size_t i = 0; i < a.Fields().size(); ++i) {
    if (!SameTextIgnoreCase(a.Fields()[i].name, b.Fields()[i].name)) return false;
  }
  return true;
}

DataPacket LoadBlankTable(const std::filesystem::path& program_folder, const DataPacket& like) {
  const std::filesystem::path file = program_folder / kBlankFileName;
  auto loaded = CatchDataPacketError([&] { return DataPacket::LoadFromFile(file); });
  if (!loaded) {
    throw RosterError(RosterErrc::kBlankTable,
                      "空表 \"" + PathText(file) + "\" 不能读取：" + loaded.cause());
  }
  DataPacket blank = std::move(loaded).value();
  // Records are copied into it by position, so a different field order would put texts
  // into the wrong columns.
  if (!SameFieldNames(blank, like)) {
    throw RosterError(RosterErrc::kBlankTable,
                      "空表 \"" + PathText(file) + "\" 的字段与考生信息表的字段不一致");
  }
  blank.EmptyTable();
  blank.ClearFilter();
  return blank;
}

}  // namespace lumora
