#pragma once
// Keeps one folder in view in a folder tree whose model fills in the background. The tree's
// model reads each folder on a thread of its own, so the rows above the folder arrive (and are
// sorted) after it was selected, and every arrival pushes it down, often out of sight. The
// follower puts the folder back at the same place after each arrival, before the tree is
// painted again, so it stays still while the tree fills; it lets go as soon as the proctor
// scrolls or moves to another folder.

#include <QObject>
#include <QString>

class QFileSystemModel;
class QTreeView;

namespace lumora::server::ui {

class FolderTreeFollower : public QObject {
 public:
  // Owned by `tree`.
  FolderTreeFollower(QTreeView* tree, QFileSystemModel* model);

  // Selects `folder` (opening its parents) and keeps it in view. False when the model does not
  // know the folder (it does not exist).
  bool Show(const QString& folder);
  // Whether the follower still keeps the folder in view.
  bool Following() const { return following_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Keep();

  QTreeView* tree_;
  QFileSystemModel* model_;
  QString folder_;
  bool following_ = false;
  bool selecting_ = false;
};

}  // namespace lumora::server::ui
