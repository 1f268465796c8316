#pragma once
// Small operations of the editor's dialogs and its sample-data edit.

#include <optional>
#include <string>
#include <string_view>

#include "lumora/datapacket/data_packet.h"
#include "lumora/rosterpad/roster_prompts.h"

namespace lumora {

// A text that reads as a whole number (surrounding blanks allowed, an optional sign), else
// nullopt; the sample-data edit takes it.
std::optional<int> ParseWholeNumber(std::string_view text);

// The sitting number typed in TfrmPartition: a whole number of 0 or more (surrounding blanks
// allowed), else nullopt ("场次号必须是整数！").
std::optional<int> ParseSittingNumber(std::string_view text);

// The filter text of TfrmFilter's choice: "kc_h='01' and ss_h='002'" from the non-empty edits;
// empty when there is no condition or "不过滤" is ticked.
std::string BuildFilterText(const FilterChoice& choice);

// Empties the table and appends `count` sample records (Algorithms 6).
void FillSampleRecords(DataPacket& table, int count);

}  // namespace lumora
