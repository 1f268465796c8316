#pragma once
// The roster editor's view of a roster table: the five fields the grid shows and imports
// fill, with their titles, and the tables the editor starts from.

#include <array>
#include <filesystem>
#include <string_view>

#include "lumora/datapacket/data_packet.h"

namespace lumora {

// The five importable fields in slot order (spreadsheet columns A to E).
inline constexpr int kRosterSlotCount = 5;
inline constexpr std::array<std::string_view, kRosterSlotCount> kSlotFields = {
    "ks_h", "xm", "kc_h", "ss_h", "cc_h"};
// Titles of the grid's five columns.
inline constexpr std::array<std::string_view, kRosterSlotCount> kGridTitles = {
    "考号", "考生姓名", "考场", "试室号", "场次号"};

inline constexpr std::string_view kBlankFileName = "blank.xml";
inline constexpr std::string_view kBackupSuffix = ".bak";
inline constexpr std::string_view kTempSuffix = ".tmp";

// The built-in "ks" table: the roster fields Ks_h ... Status, no rows.
DataPacket BuiltinRosterTable();

// "blank.xml" read from the program's folder. Throws RosterError kBlankTable when it is missing,
// unreadable or its field names differ (in order, letter case ignored) from `like`'s.
DataPacket LoadBlankTable(const std::filesystem::path& program_folder, const DataPacket& like);

// True when both tables have the same field names in the same order (letter case ignored).
bool SameFieldNames(const DataPacket& a, const DataPacket& b);

}  // namespace lumora
