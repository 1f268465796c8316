#include "lumora/server/ui/candidate_model.h"

#include <QApplication>
#include <QPalette>

#include "qt_text.h"
#include "state_icons.h"

namespace lumora::server::ui {

CandidateModel::CandidateModel(CandidateList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
  rows_ = list_.Snapshot();
  subscription_ = list_.Subscribe([this](const ListChange&) { OnChange(); });
}

CandidateModel::~CandidateModel() { list_.Unsubscribe(subscription_); }

void CandidateModel::OnChange() {
  if (refresh_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &CandidateModel::Refresh, Qt::QueuedConnection);
}

void CandidateModel::Refresh() {
  refresh_queued_.store(false);
  std::vector<CandidateRow> next = list_.Snapshot();
  bool same_rows = next.size() == rows_.size();
  for (std::size_t i = 0; same_rows && i < next.size(); ++i) {
    same_rows = next[i].caption == rows_[i].caption;
  }
  const int expected = list_.ExpectedAnswers();
  if (!same_rows) {
    beginResetModel();
    rows_ = std::move(next);
    shown_expected_answers_ = expected;
    endResetModel();
    return;
  }
  // Neighbouring changed rows go out as one range, so a busy sitting repaints in few strokes.
  int first = -1;
  for (std::size_t i = 0; i <= next.size(); ++i) {
    const bool changed =
        i < next.size() &&
        (next[i].sub_items != rows_[i].sub_items || next[i].icon != rows_[i].icon ||
         next[i].saved_answers.size() != rows_[i].saved_answers.size() ||
         next[i].continued != rows_[i].continued || expected != shown_expected_answers_);
    if (changed) {
      rows_[i] = std::move(next[i]);
      if (first < 0) first = static_cast<int>(i);
    } else if (first >= 0) {
      emit dataChanged(index(first, 0), index(static_cast<int>(i) - 1, kColumnCount - 1));
      first = -1;
    }
  }
  shown_expected_answers_ = expected;
}

std::string CandidateModel::CellText(const CandidateRow& row, int column) const {
  if (column == 0) return row.caption;
  const int sub = column - 1;
  std::string text = row.sub_items[static_cast<std::size_t>(sub)];
  // The answers saved as they were made, and the candidate who continues on another station,
  // beside what the booth reports.
  std::string extra;
  if (sub == kSubStatus && row.ShowsContinued()) extra = std::string(kContinuedMark);
  if (sub == kSubProgress) extra = row.SavedAnswersText(shown_expected_answers_);
  if (!extra.empty()) text += (text.empty() || text == " " ? "" : " ") + extra;
  return text;
}

int CandidateModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CandidateModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

const CandidateRow* CandidateModel::RowAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

std::string CandidateModel::ExamNumberAt(int row) const {
  const CandidateRow* found = RowAt(row);
  return found ? found->caption : std::string();
}

QColor CandidateModel::RowColour(const CandidateRow& row) {
  const std::string& mark = row.StageMark();
  if (mark == kStageLoggedIn) return kStage1Font;
  if (mark == kStageWaiting) return kStage2Font;
  if (mark == kStageWorking) return QApplication::palette().color(QPalette::Highlight);
  if (mark == kStageFinished) return kStage4Font;
  return kListFont;
}

QVariant CandidateModel::data(const QModelIndex& index, int role) const {
  const CandidateRow* row = RowAt(index.row());
  if (!row || index.column() < 0 || index.column() >= kColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return Qs(CellText(*row, index.column()));
    case Qt::DecorationRole:
      if (index.column() == 0) return StateIcon(row->icon);
      return {};
    case Qt::ForegroundRole:
      return RowColour(*row);
    default:
      return {};
  }
}

QVariant CandidateModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= kColumnCount) return {};
  return Qs(kColumnCaptions[static_cast<std::size_t>(section)]);
}

}  // namespace lumora::server::ui
