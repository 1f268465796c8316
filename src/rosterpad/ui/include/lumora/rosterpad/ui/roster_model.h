#pragma once
// The grid's model: the editor's table itself, shown through the rows visible under the filter
// (no copied rows). Edits write into the table at once; like the data set behind a navigator,
// the model remembers the record being edited so that "取消" can put it back, and a record
// inserted since the last post is removed again by "取消".

#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <vector>

#include "lumora/rosterpad/roster_editor.h"

namespace lumora {

class RosterTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RosterTableModel(RosterEditor& editor, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Around an editor operation that may replace or reorder the table ("detach the grid").
  void BeginChange();
  void EndChange();

  // Navigator: appends an empty record and returns its grid row (-1 without a table).
  int InsertRecord();
  // Removes the record shown at the grid row.
  bool DeleteRecord(int row);
  // Keeps the changes of the record being edited.
  void Post();
  // Puts the record being edited back as it was (an inserted one is removed).
  void Cancel();
  bool Editing() const { return pending_row_.has_value(); }

 signals:
  void CountChanged();

 private:
  void Recompute();
  void Remember(size_t table_row);

  RosterEditor& editor_;
  std::vector<size_t> rows_;  // table row of each grid row
  std::optional<size_t> pending_row_;
  bool pending_inserted_ = false;
  std::vector<std::string> pending_values_;
};

}  // namespace lumora
