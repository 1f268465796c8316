#pragma once
// The roster editor's window state and its menu and button handlers, without any window:
// the current table (open or closed), its file name, the filter, and the remembered choices
// of the partition and import dialogs. Everything it asks goes through RosterPrompts; every
// failure is shown there as an error box and leaves the table as it was.
//
// One thread (the user-interface thread) owns an editor.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/datapacket/data_packet.h"
#include "lumora/rosterpad/roster_prompts.h"

namespace lumora {

inline constexpr std::string_view kRosterFileFilter = "考生信息表文件(*.xml)|*.xml";
inline constexpr std::string_view kOpenFileFilter = "xml|*.xml";
inline constexpr std::string_view kExportFolderTitle = "选取考生信息表输出目录";
inline constexpr std::string_view kExportDoneText = "考生信息表已经成功导出到：";
inline constexpr std::string_view kNoFieldChosenText = "没有选中任何数据字段！";
inline constexpr std::string_view kSittingNotIntegerText = "场次号必须是整数！";
inline constexpr std::string_view kCountPrefix = "总数：";

class RosterEditor {
 public:
  // `program_folder` holds "blank.xml"; "new" tables are made in `temp_folder`.
  RosterEditor(RosterPrompts& prompts, std::filesystem::path program_folder,
               std::filesystem::path temp_folder);

  // ---- Menu and button handlers (true when they changed or wrote something) --------------
  bool New();                                         // "新建"
  bool Open();                                        // "打开"
  bool OpenFile(const std::filesystem::path& file);   // "打开" after the file dialog
  bool Save();                                        // "保存"
  bool SaveAs();                                      // "另存为" / "导出"
  bool Close();                                       // "关闭"
  bool Filter();                                      // "过滤"
  bool FillSample(std::string_view count_text);       // RzButtonEdit1's button
  bool Import();                                      // "导入"
  // Gives up the table without writing it back (exit after a failed write-back).
  void Discard();

  // ---- State ------------------------------------------------------------------------------
  bool IsOpen() const { return table_.has_value(); }
  const DataPacket* Table() const { return table_ ? &*table_ : nullptr; }
  // The grid edits the table in place through this.
  DataPacket* MutableTable() { return table_ ? &*table_ : nullptr; }
  const std::filesystem::path& FileName() const { return file_name_; }
  // Records visible under the current filter (0 without a table).
  size_t VisibleCount() const;
  // "总数：" followed by VisibleCount().
  std::string CountText() const;

  const FilterChoice& LastFilter() const { return filter_choice_; }
  const PartitionChoice& LastPartition() const { return partition_choice_; }
  const ImportChoice& LastImport() const { return import_choice_; }

 private:
  // Writes a named table to its file (XML form). False (after the error box) when that fails;
  // the table then stays open.
  bool WriteBack();
  // Loads the file, writes the current table back, and makes the file the current table.
  bool Adopt(const std::filesystem::path& file);
  void ApplyFilterState(DataPacket& table);
  bool SaveNamed();
  bool SaveTemporary();
  bool ExportWhole(int sitting);
  bool ExportSplit(SplitMode mode, int sitting);
  void ShowError(std::string_view text);

  RosterPrompts& prompts_;
  std::filesystem::path program_folder_;
  std::filesystem::path temp_folder_;
  std::optional<DataPacket> table_;
  std::filesystem::path file_name_;
  std::string filter_text_;  // empty: filtering off
  FilterChoice filter_choice_;
  PartitionChoice partition_choice_;
  ImportChoice import_choice_;
};

// The items of TfrmDefInFmat, in slot order ("考号[ks_h]" ... "场次号[cc_h]").
inline constexpr std::string_view kImportItems[] = {"考号[ks_h]", "姓名[xm]", "考场名称[kc_h]",
                                                    "试室号[ss_h]", "场次号[cc_h]"};
// The text of its link "备注说明".
inline constexpr std::string_view kImportNotesText =
    "ks_h：考号\nxm：姓名\nkc_h：考场\nss_h：试室\ncc_h：场次\n\nkc_h,ss_h可以空。";

// A fresh name "rosXXXXXX.tmp" in the folder, created empty so that nobody else takes it.
// Throws RosterError kWriteFailed.
std::filesystem::path MakeTempRosterName(const std::filesystem::path& folder);

}  // namespace lumora
