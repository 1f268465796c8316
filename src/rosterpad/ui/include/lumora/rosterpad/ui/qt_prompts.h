#pragma once
// RosterPrompts with Qt: file and folder dialogs, modal message boxes and the editor's three
// dialogs, each created once so that it keeps its state for the rest of the run.

#include <QPointer>
#include <QWidget>

#include "lumora/rosterpad/roster_prompts.h"

namespace lumora {

class TfrmDefInFmat;
class TfrmFilter;
class TfrmPartition;

class QtRosterPrompts : public RosterPrompts {
 public:
  QtRosterPrompts();
  ~QtRosterPrompts() override;
  // The window the boxes and dialogs belong to.
  void SetParent(QWidget* parent);

  std::optional<std::filesystem::path> AskOpenFile(std::string_view filter) override;
  std::optional<std::filesystem::path> AskSaveFile(std::string_view filter,
                                                   std::string_view default_ext) override;
  std::optional<std::filesystem::path> AskFolder(std::string_view title) override;
  void ShowMessage(std::string_view caption, std::string_view text) override;
  bool Confirm(std::string_view caption, std::string_view text) override;
  bool AskFilter(FilterChoice& choice) override;
  bool AskPartition(PartitionChoice& choice) override;
  bool AskImport(ImportChoice& choice) override;

  TfrmFilter* FilterDialog();
  TfrmPartition* PartitionDialog();
  TfrmDefInFmat* ImportDialog();

 private:
  QPointer<QWidget> parent_;
  QPointer<TfrmFilter> filter_;
  QPointer<TfrmPartition> partition_;
  QPointer<TfrmDefInFmat> import_;
};

// "desc|*.a;*.b|desc2|*.c" (the prompts' filter form) as a Qt file-dialog filter.
QString QtFileFilter(std::string_view filter);

}  // namespace lumora
