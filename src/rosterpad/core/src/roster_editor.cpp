#include "lumora/rosterpad/roster_editor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "lumora/datapacket/filter.h"
#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "lumora/rosterpad/roster_fields.h"
#include "lumora/rosterpad/split_export.h"
#include "lumora/rosterpad/table_ops.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr std::string_view kInfoCaption = "提示信息";
constexpr std::string_view kErrorCaption = "错误信息";
constexpr std::string_view kRosterExt = ".xml";
// The export message puts LF CR between the text and the path.
constexpr std::string_view kExportBreak = "\n\r";

std::string_view ImportFilter(SourceFormat format) {
  switch (format) {
    case SourceFormat::kDbf:
      return "DBF files|*.dbf";
    case SourceFormat::kExcel:
      return "Excel files|*.xls;*.xlsx";
    case SourceFormat::kXml:
      return "考生信息表文件|*.xml";
  }
  return {};
}

// The extension check of the import: dBase needs ".dbf", spreadsheets ".xls" (and ".xlsx").
bool ImportExtensionFits(SourceFormat format, const std::filesystem::path& file) {
  const std::string ext = AsciiLower(PathText(file.extension()));
  switch (format) {
    case SourceFormat::kDbf:
      return ext == ".dbf";
    case SourceFormat::kExcel:
      return ext == ".xls" || ext == ".xlsx";
    case SourceFormat::kXml:
      return true;
  }
  return false;
}

// Copies beside the target and renames over it, so that a failed copy never leaves half a
// roster under the target's name.
void CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  partial += ".partial";
  std::error_code ec;
  std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (!ec) std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw std::filesystem::filesystem_error("copy", source, target, ec);
  }
}

}  // namespace

std::filesystem::path MakeTempRosterName(const std::filesystem::path& folder) {
  std::string pattern = PathText(folder / "rosXXXXXX") + std::string(kTempSuffix);
  const int fd = mkstemps(pattern.data(), static_cast<int>(kTempSuffix.size()));
  if (fd < 0) {
    throw RosterError(RosterErrc::kWriteFailed,
                      "临时文件夹 \"" + PathText(folder) + "\" 中不能建立临时文件");
  }
  ::close(fd);
  return std::filesystem::path(pattern);
}

RosterEditor::RosterEditor(RosterPrompts& prompts, std::filesystem::path program_folder,
                           std::filesystem::path temp_folder)
    : prompts_(prompts),
      program_folder_(std::move(program_folder)),
      temp_folder_(std::move(temp_folder)) {
  // The import dialog starts with every field chosen.
  for (std::string_view item : kImportItems) import_choice_.chosen.emplace_back(item);
}

void RosterEditor::ShowError(std::string_view text) { prompts_.ShowMessage(kErrorCaption, text); }

size_t RosterEditor::VisibleCount() const { return table_ ? table_->VisibleCount() : 0; }

std::string RosterEditor::CountText() const {
  return std::string(kCountPrefix) + std::to_string(VisibleCount());
}

void RosterEditor::ApplyFilterState(DataPacket& table) {
  // The filter belongs to the window, not to one file: a newly opened table is filtered too.
  if (!CatchFilterError([&] { table.SetFilter(filter_text_); })) table.ClearFilter();
}

bool RosterEditor::WriteBack() {
  if (!table_ || file_name_.empty()) return true;
  try {
    table_->SaveToFile(file_name_, PacketEncoding::kUtf8);
    return true;
  } catch (const std::exception& e) {
    ShowError(std::string("考生信息表 \"") + PathText(file_name_) + "\" 不能写入：" + e.what());
    return false;
  }
}

bool RosterEditor::Adopt(const std::filesystem::path& file) {
  try {
    DataPacket table = DataPacket::LoadFromFile(file);
    if (!WriteBack()) return false;
    ApplyFilterState(table);
    table_ = std::move(table);
    file_name_ = file;
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

bool RosterEditor::New() {
  try {
    const std::filesystem::path file = MakeTempRosterName(temp_folder_);
    BuiltinRosterTable().SaveToFile(file, PacketEncoding::kUtf8);
    if (Adopt(file)) return true;
    std::filesystem::remove(file);
    return false;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

bool RosterEditor::Open() {
  const auto file = prompts_.AskOpenFile(kOpenFileFilter);
  return file && OpenFile(*file);
}

bool RosterEditor::OpenFile(const std::filesystem::path& file) { return Adopt(file); }

bool RosterEditor::Close() {
  if (!table_) return false;
  if (!WriteBack()) return false;
  Discard();
  return true;
}

void RosterEditor::Discard() {
  table_.reset();
  file_name_.clear();
}

bool RosterEditor::Save() {
  if (!table_) return false;
  const std::filesystem::path previous = file_name_;
  if (file_name_.empty()) {
    auto chosen = prompts_.AskSaveFile(kRosterFileFilter, kRosterExt);
    if (!chosen) return false;
    if (!chosen->has_extension()) chosen->replace_extension(kRosterExt);
    file_name_ = *chosen;
  }
  const bool saved =
      EndsWithIgnoreCase(PathText(file_name_), kTempSuffix) ? SaveTemporary() : SaveNamed();
  if (!saved && previous.empty()) file_name_.clear();
  return saved;
}

bool RosterEditor::SaveNamed() {
  std::filesystem::path backup = file_name_;
  backup += kBackupSuffix;
  try {
    table_->SaveToFile(backup, PacketEncoding::kUtf8);
    table_->SaveToFile(file_name_, PacketEncoding::kUtf8);
    // Read back from the file, as reopening the table does, so the grid shows what is stored.
    DataPacket stored = DataPacket::LoadFromFile(file_name_);
    ApplyFilterState(stored);
    table_ = std::move(stored);
    return true;
  } catch (const std::exception& e) {
    ShowError(std::string("考生信息表 \"") + PathText(file_name_) + "\" 不能保存：" + e.what());
    return false;
  }
}

bool RosterEditor::SaveTemporary() {
  const std::filesystem::path temp = file_name_;
  if (!WriteBack()) return false;
  auto target = prompts_.AskSaveFile(kRosterFileFilter, kRosterExt);
  // On cancel the table stays open under its temporary name: nothing is lost.
  if (!target) return false;
  if (!target->has_extension()) target->replace_extension(kRosterExt);
  try {
    CopyFileReplacing(temp, *target);
    DataPacket stored = DataPacket::LoadFromFile(*target);
    ApplyFilterState(stored);
    table_ = std::move(stored);
    file_name_ = *target;
  } catch (const std::exception& e) {
    ShowError(std::string("考生信息表 \"") + PathText(*target) + "\" 不能保存：" + e.what());
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return true;
}

bool RosterEditor::Filter() {
  FilterChoice choice = filter_choice_;
  if (!prompts_.AskFilter(choice)) return false;
  const std::string text = BuildFilterText(choice);
  if (table_) {
    const auto applied = CatchFilterError([&] { table_->SetFilter(text); });
    if (!applied) {
      ShowError(applied.cause());
      return false;
    }
  }
  filter_choice_ = choice;
  filter_text_ = text;
  return true;
}

bool RosterEditor::FillSample(std::string_view count_text) {
  if (!table_) return false;
  const std::optional<int> count = ParseWholeNumber(count_text);
  if (!count) return false;
  try {
    FillSampleRecords(*table_, *count);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  return true;
}

bool RosterEditor::SaveAs() {
  if (!table_) return false;
  PartitionChoice choice = partition_choice_;
  if (!prompts_.AskPartition(choice)) return false;
  partition_choice_ = choice;
  int sitting = -1;
  if (choice.set_sitting) {
    const std::optional<int> number = ParseSittingNumber(choice.sitting_text);
    if (!number) {
      prompts_.ShowMessage(kInfoCaption, kSittingNotIntegerText);
      return false;
    }
    sitting = *number;
  }
  return choice.mode == SplitMode::kWhole ? ExportWhole(sitting)
                                          : ExportSplit(choice.mode, sitting);
}

bool RosterEditor::ExportWhole(int sitting) {
  auto target = prompts_.AskSaveFile(kRosterFileFilter, kRosterExt);
  if (!target) return false;
  if (!target->has_extension()) target->replace_extension(kRosterExt);
  try {
    PrepareSplit(*table_, SplitMode::kWhole, sitting);
    // Written whole: the filter does not limit the file.
    table_->SaveToFile(*target, PacketEncoding::kUtf8);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  prompts_.ShowMessage(
      kInfoCaption, std::string(kExportDoneText) + std::string(kExportBreak) + PathText(*target));
  return true;
}

bool RosterEditor::ExportSplit(SplitMode mode, int sitting) {
  const auto output = prompts_.AskFolder(kExportFolderTitle);
  if (!output) return false;
  try {
    // Read before anything changes, so a missing "blank.xml" leaves the table as it was.
    const DataPacket blank = LoadBlankTable(program_folder_, *table_);
    const std::vector<ExportGroup> groups = PrepareSplit(*table_, mode, sitting);
    WriteSplitFiles(*table_, mode, groups, *output, blank);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  std::string folder = PathText(*output);
  if (folder.empty() || folder.back() != '/') folder += '/';
  prompts_.ShowMessage(kInfoCaption,
                       std::string(kExportDoneText) + std::string(kExportBreak) + folder);
  return true;
}

bool RosterEditor::Import() {
  ImportChoice choice = import_choice_;
  if (!prompts_.AskImport(choice)) return false;
  import_choice_ = choice;
  const std::bitset<kRosterSlotCount> slots = ChosenSlots(choice.chosen);
  if (slots.none()) {
    prompts_.ShowMessage(kInfoCaption, kNoFieldChosenText);
    return false;
  }
  const auto file = prompts_.AskOpenFile(ImportFilter(choice.format));
  if (!file || !ImportExtensionFits(choice.format, *file)) return false;
  try {
    // The whole source is read first: a damaged source changes nothing.
    std::string notice;
    const std::vector<SlotValues> records = ReadImportSource(choice.format, *file, slots, &notice);
    if (choice.mode == ImportMode::kReplace || !table_) {
      DataPacket blank = LoadBlankTable(program_folder_, BuiltinRosterTable());
      if (!WriteBack()) return false;
      ApplyFilterState(blank);
      table_ = std::move(blank);
      // The result has to be saved under a new name.
      file_name_.clear();
    }
    DataPacket updated = *table_;
    AppendSlotValues(updated, records);
    table_ = std::move(updated);
    if (!notice.empty()) prompts_.ShowMessage(kInfoCaption, notice);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  return true;
}

}  // namespace lumora
