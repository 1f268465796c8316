#include "lumora/rosterpad/ui/roster_model.h"

#include <algorithm>

#include "lumora/rosterpad/roster_fields.h"

namespace lumora {
namespace {

// Characters of a UTF-8 text (widths count characters, not bytes).
size_t CharacterCount(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

RosterTableModel::RosterTableModel(RosterEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), editor_(editor) {
  Recompute();
}

void RosterTableModel::Recompute() {
  const DataPacket* table = editor_.Table();
  rows_ = table ? table->VisibleRows() : std::vector<size_t>{};
}

int RosterTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RosterTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !editor_.IsOpen() ? 0 : kRosterSlotCount;
}

QVariant RosterTableModel::data(const QModelIndex& index, int role) const {
  const DataPacket* table = editor_.Table();
  if (!table || !index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  // While an operation replaces the table, a repaint may ask for rows that are gone.
  const size_t row = rows_[static_cast<size_t>(index.row())];
  const size_t field = static_cast<size_t>(index.column());
  if (row >= table->RowCount() || field >= table->Fields().size()) return {};
  return QString::fromStdString(table->GetString(row, field));
}

bool RosterTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  DataPacket* table = editor_.MutableTable();
  if (!table || role != Qt::EditRole || !index.isValid() ||
      static_cast<size_t>(index.row()) >= rows_.size()) {
    return false;
  }
  const size_t row = rows_[static_cast<size_t>(index.row())];
  const size_t field = static_cast<size_t>(index.column());
  const std::string text = value.toString().toStdString();
  const int width = table->Fields()[field].width;
  if (width > 0 && CharacterCount(text) > static_cast<size_t>(width)) return false;
  if (text == table->GetString(row, field)) return true;
  Remember(row);
  // A text the field cannot hold is refused.
  if (!CatchDataPacketError([&] { table->SetString(row, field, text); })) return false;
  emit dataChanged(index, index);
  emit CountChanged();
  return true;
}

void RosterTableModel::Remember(size_t table_row) {
  if (pending_row_ == table_row) return;
  Post();
  pending_row_ = table_row;
  pending_inserted_ = false;
  pending_values_ = editor_.Table()->RowValues(table_row);
}

QVariant RosterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= kRosterSlotCount) return {};
  const std::string_view title = kGridTitles[static_cast<size_t>(section)];
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

Qt::ItemFlags RosterTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void RosterTableModel::BeginChange() {
  Post();
  beginResetModel();
}

void RosterTableModel::EndChange() {
  Recompute();
  endResetModel();
  emit CountChanged();
}

int RosterTableModel::InsertRecord() {
  DataPacket* table = editor_.MutableTable();
  if (!table) return -1;
  Post();
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  // The new record stays in the grid until the next refresh, whatever the filter says.
  rows_.push_back(table->AppendRow());
  endInsertRows();
  pending_row_ = rows_.back();
  pending_inserted_ = true;
  pending_values_.clear();
  emit CountChanged();
  return row;
}

bool RosterTableModel::DeleteRecord(int row) {
  DataPacket* table = editor_.MutableTable();
  if (!table || row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  const size_t table_row = rows_[static_cast<size_t>(row)];
  if (pending_row_ == table_row) pending_row_.reset();
  beginRemoveRows({}, row, row);
  table->DeleteRow(table_row);
  rows_.erase(rows_.begin() + row);
  for (size_t& r : rows_) {
    if (r > table_row) --r;
  }
  if (pending_row_ && *pending_row_ > table_row) --*pending_row_;
  endRemoveRows();
  emit CountChanged();
  return true;
}

void RosterTableModel::Post() {
  pending_row_.reset();
  pending_inserted_ = false;
  pending_values_.clear();
}

void RosterTableModel::Cancel() {
  DataPacket* table = editor_.MutableTable();
  if (!table || !pending_row_) return;
  const size_t table_row = *pending_row_;
  const auto it = std::find(rows_.begin(), rows_.end(), table_row);
  if (pending_inserted_) {
    if (it != rows_.end()) {
      DeleteRecord(static_cast<int>(it - rows_.begin()));
    } else {
      table->DeleteRow(table_row);
    }
    Post();
    return;
  }
  for (size_t f = 0; f < pending_values_.size(); ++f) {
    table->SetString(table_row, f, pending_values_[f]);
  }
  Post();
  if (it != rows_.end()) {
    const int row = static_cast<int>(it - rows_.begin());
    emit dataChanged(index(row, 0), index(row, kRosterSlotCount - 1));
  }
  emit CountChanged();
}

}  // namespace lumora
