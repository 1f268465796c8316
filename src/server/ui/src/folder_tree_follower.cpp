#include "folder_tree_follower.h"

#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTreeView>

namespace lumora::server::ui {

FolderTreeFollower::FolderTreeFollower(QTreeView* tree, QFileSystemModel* model)
    : QObject(tree), tree_(tree), model_(model) {
  // Rows arrive one folder at a time and are sorted a moment later; both move the folder.
  connect(model_, &QFileSystemModel::rowsInserted, this, [this] { Keep(); });
  connect(model_, &QFileSystemModel::layoutChanged, this, [this] { Keep(); });
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] { Keep(); });
  // A click, a key or the wheel in the tree is the proctor taking over; actionTriggered comes
  // only from the proctor's use of a scroll bar, never from scrollTo.
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  for (QScrollBar* bar : {tree_->verticalScrollBar(), tree_->horizontalScrollBar()}) {
    connect(bar, &QScrollBar::actionTriggered, this, [this] { following_ = false; });
  }
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!selecting_ && model_->filePath(current) != folder_) following_ = false;
          });
}

bool FolderTreeFollower::Show(const QString& folder) {
  folder_ = QDir::cleanPath(folder);
  const QModelIndex index = model_->index(folder_);
  following_ = index.isValid();
  if (!following_) return false;
  selecting_ = true;
  tree_->setCurrentIndex(index);
  selecting_ = false;
  Keep();
  return true;
}

bool FolderTreeFollower::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
      following_ = false;
      break;
    case QEvent::Resize:
      // The dialog is laid out after the folder was chosen: the middle moved.
      if (watched == tree_->viewport()) Keep();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FolderTreeFollower::Keep() {
  if (!following_) return;
  const QModelIndex index = model_->index(folder_);
  if (!index.isValid()) return;
  // The middle of the view leaves the folder's neighbours visible on both sides.
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

}  // namespace lumora::server::ui
