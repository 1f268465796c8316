#pragma once
// The candidate list lvInspect as a Qt model over the core's CandidateList. Column 0 is the
// exam number (the row caption), column n + 1 is sub-item n.

#include <QAbstractTableModel>
#include <QColor>
#include <atomic>
#include <string>
#include <vector>

#include "lumora/server/core/candidate_list.h"

namespace lumora::server::ui {

// List colours: the background, the font of rows without a stage mark, and stage marks 1, 2, 4
// (mark 3 uses the platform's highlight colour). The rows without a mark are a dim grey that
// still reads on the green (about 4.8 : 1; the light grey 183 of old gave 1.6 : 1, which few
// could read on a classroom projector).
inline const QColor kListBackground(199, 237, 204);
inline const QColor kListFont(100, 100, 100);
inline const QColor kStage1Font(128, 0, 0);
inline const QColor kStage2Font(0, 128, 0);
inline const QColor kStage4Font(0, 0, 0);

inline constexpr int kColumnCount = kSubItemCount + 1;

class CandidateModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CandidateModel(CandidateList& list, QObject* parent = nullptr);
  ~CandidateModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row as last read from the list (the window thread's copy).
  const CandidateRow* RowAt(int row) const;
  std::string ExamNumberAt(int row) const;
  // The font colour of a row by its stage mark.
  static QColor RowColour(const CandidateRow& row);

  // Reads the list again and tells the views what changed. Called on the window thread for
  // every batch of change notifications; tests call it directly.
  void Refresh();

 private:
  // Runs on whatever thread changed the list: asks for one Refresh on the window thread, so
  // that a burst of 250 row updates costs one snapshot.
  void OnChange();
  // What a cell shows: the row's text, with the saved answers after the progress and "续考"
  // after the status of a candidate who continues on another station.
  std::string CellText(const CandidateRow& row, int column) const;

  CandidateList& list_;
  int subscription_ = 0;
  std::atomic<bool> refresh_queued_{false};
  std::vector<CandidateRow> rows_;
  int shown_expected_answers_ = 0;
};

}  // namespace lumora::server::ui
