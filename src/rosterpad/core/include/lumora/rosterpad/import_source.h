#pragma once
// Reading the sources of a roster import into plain records, and mapping them onto the five
// roster slots. Readers take the whole source before anything is copied, so a damaged source
// fails before the edited table changes.

#include <array>
#include <bitset>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "lumora/rosterpad/roster_fields.h"
#include "lumora/rosterpad/roster_prompts.h"

namespace lumora {

// A table read from a dBase file or a roster file: field names and rows of texts.
struct NamedRecords {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
  // What the user should know of how the file was read (a dBase file's code page when the
  // file names none); empty otherwise.
  std::string notice;
};

// The first sheet of a spreadsheet from row 2 down, columns A to E, up to the first row whose
// column A is empty (row 1 is a header and is not read).
using SheetRow = std::array<std::string, kRosterSlotCount>;

// One imported record: the values of ks_h, xm, kc_h, ss_h, cc_h.
using SlotValues = std::array<std::string, kRosterSlotCount>;

// Slots taking part in an import: slot i when kSlotFields[i] is the text between "[" and "]"
// of one of the chosen items (letter case ignored). Order and repeats change nothing.
std::bitset<kRosterSlotCount> ChosenSlots(std::span<const std::string> items);

// dBase III / FoxPro 2.x table through shapelib: deleted records skipped; texts in the code
// page of the language driver byte, else GBK or UTF-8, judged on the whole file (the notice
// says which); date fields as "YYYY-MM-DD", numbers without their padding.
// Throws RosterError (kReadFailed, kBadSource, kCodePage) naming the file.
NamedRecords ReadDbfFile(const std::filesystem::path& file);
// A roster (data-packet XML) file. Throws RosterError kReadFailed naming the file.
NamedRecords ReadRosterFile(const std::filesystem::path& file);
// ".xls" through FreeXL. Throws RosterError kReadFailed / kBadSource naming the file.
std::vector<SheetRow> ReadXlsSheet(const std::filesystem::path& file);
// ".xlsx" through the zip reader and pugixml. Throws RosterError naming the file.
std::vector<SheetRow> ReadXlsxSheet(const std::filesystem::path& file);

// Records of a named source with the defaults applied: a chosen field takes its text (empty
// when empty), an empty cc_h takes "1", other fields stay empty. Throws RosterError
// kMissingField naming `file` and the first chosen field the source lacks.
std::vector<SlotValues> MapNamedRecords(const NamedRecords& source,
                                        std::bitset<kRosterSlotCount> slots,
                                        const std::filesystem::path& file);
// Sheet rows with the same defaults; column A feeds ks_h ... column E feeds cc_h.
std::vector<SlotValues> MapSheetRows(std::span<const SheetRow> rows,
                                     std::bitset<kRosterSlotCount> slots);

// Reads the file in the given format and maps it. ".xls" and ".xlsx" are told apart by the
// extension (letter case ignored). `notice`, when given, receives the source's notice.
std::vector<SlotValues> ReadImportSource(SourceFormat format, const std::filesystem::path& file,
                                         std::bitset<kRosterSlotCount> slots,
                                         std::string* notice = nullptr);

// Appends the records to the table, field by name.
void AppendSlotValues(DataPacket& table, std::span<const SlotValues> records);

}  // namespace lumora
