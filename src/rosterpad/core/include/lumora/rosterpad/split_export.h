#pragma once
// "另存为": the sitting numbers of the walked records, the groups of a split and the files
// they go to. Pure functions over a table, so that the editor and the benchmarks share them.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/datapacket/data_packet.h"
#include "lumora/rosterpad/roster_prompts.h"

namespace lumora {

struct ExportGroup {
  std::string centre;  // test centre, surrounding blanks removed
  std::string room;
  std::string sitting;
  bool operator==(const ExportGroup&) const = default;
};

// Orders the table for the split (kc_h; kc_h, ss_h; kc_h, ss_h, cc_h; nothing for kWhole),
// then sets Cc_h of every visible record: to `sitting` when it is 1 or more, else to "0" where
// it is empty. Returns the groups in order of first appearance among the visible records,
// a new group each time the record's group differs from the previous record's.
// Nothing is changed when a group text would leave the output folder (see CheckGroupNames):
// RosterError kUnsafeName is thrown first.
std::vector<ExportGroup> PrepareSplit(DataPacket& table, SplitMode mode, int sitting);

// Throws RosterError kUnsafeName when a text that becomes part of a file or folder name
// contains "/", "\" or "..".
void CheckGroupNames(std::span<const ExportGroup> groups, SplitMode mode);

// The file of one group below `output`: "01.xml"; "01/01_101.xml"; "01/101/01_101_1.xml".
std::filesystem::path GroupFile(const std::filesystem::path& output, SplitMode mode,
                                const ExportGroup& group);

// Writes one file per group: the table's records of the group, in table order, copied into a
// fresh copy of `blank`, in the UTF-8 data-packet form, each file written beside and renamed
// over. Folders are created when missing. Groups without records write nothing. Returns the
// files written. Throws RosterError kWriteFailed naming the file that failed.
std::vector<std::filesystem::path> WriteSplitFiles(const DataPacket& table, SplitMode mode,
                                                   std::span<const ExportGroup> groups,
                                                   const std::filesystem::path& output,
                                                   const DataPacket& blank);

}  // namespace lumora
