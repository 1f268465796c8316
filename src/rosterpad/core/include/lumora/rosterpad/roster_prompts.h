#pragma once
// Everything the roster editor asks the user, as an interface: the Qt layer shows dialogs and
// message boxes, tests answer from a script. Dialog choices are plain records so that the core
// keeps them between calls (the partition and import dialogs remember their last state).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// TfrmFilter: the three edits and "不过滤".
struct FilterChoice {
  std::string centre;   // "考场："
  std::string room;     // "试室号："
  std::string sitting;  // "场次号："
  bool no_filter = false;
};

// The split choices of TfrmPartition, in the order of its drop-down list.
enum class SplitMode { kWhole, kByCentre, kByCentreRoom, kByCentreRoomSitting };

// TfrmPartition. `sitting_text` is only read when `set_sitting` is ticked.
struct PartitionChoice {
  SplitMode mode = SplitMode::kWhole;
  bool set_sitting = false;
  std::string sitting_text;
};

enum class SourceFormat { kDbf, kExcel, kXml };
enum class ImportMode { kReplace, kAppend };

// TfrmDefInFmat. `chosen` holds item texts such as "考号[ks_h]"; only the set of field names
// between the brackets matters.
struct ImportChoice {
  std::vector<std::string> chosen;
  SourceFormat format = SourceFormat::kDbf;
  ImportMode mode = ImportMode::kReplace;
};

class RosterPrompts {
 public:
  virtual ~RosterPrompts() = default;

  // Filters are given in the "description|pattern|description|pattern" form.
  virtual std::optional<std::filesystem::path> AskOpenFile(std::string_view filter) = 0;
  virtual std::optional<std::filesystem::path> AskSaveFile(std::string_view filter,
                                                           std::string_view default_ext) = 0;
  virtual std::optional<std::filesystem::path> AskFolder(std::string_view title) = 0;
  // A modal box; `caption` is "提示信息", "警告信息" or "错误信息".
  virtual void ShowMessage(std::string_view caption, std::string_view text) = 0;
  // A Yes/No question with No preselected.
  virtual bool Confirm(std::string_view caption, std::string_view text) = 0;

  // The dialogs: false on "取消"; the choice is updated in place on "确定".
  virtual bool AskFilter(FilterChoice& choice) = 0;
  virtual bool AskPartition(PartitionChoice& choice) = 0;
  virtual bool AskImport(ImportChoice& choice) = 0;
};

}  // namespace lumora
