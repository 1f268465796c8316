#pragma once
// The folder chooser "目录选择" and the drive list shared with the load dialog. On Linux the
// "drives" are the mounted file systems (and the folders of the drive map, when one is given).

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QFileSystemModel;
class QHBoxLayout;
class QListView;
class QTreeView;
class QSortFilterProxyModel;
class QVBoxLayout;

namespace lumora::server::ui {

class FolderTreeFollower;

// Mount points of the mounted, ready file systems, "/" first.
QStringList DriveRoots();
// Whether `folder` is the root of a drive (a mount point), the Linux form of "C:\".
bool IsDriveRoot(const QString& folder);

// The drive list and the folder tree both choosers open with: the drive list goes into
// `layout`, the tree (folders only, names only) into `panes`; all are owned by `owner`. The
// follower shows a folder in the tree and keeps it in view while the tree fills.
struct DriveAndFolderPanes {
  QComboBox* drives;
  QFileSystemModel* folder_model;
  QTreeView* tree;
  FolderTreeFollower* follower;
};
DriveAndFolderPanes AddDriveAndFolderPanes(QWidget* owner, QVBoxLayout* layout, QHBoxLayout* panes);

// Drive list, folder tree and a file list filtered by `file_filters` ("*.zip"). The chosen
// folder is the tree's current folder.
class FolderChooser : public QDialog {
  Q_OBJECT

 public:
  FolderChooser(const QString& start_folder, const QStringList& file_filters,
                QWidget* parent = nullptr);
  QString ChosenFolder() const;
  void SetFolder(const QString& folder);

 private:
  void ShowDrive(const QString& root);

  QComboBox* drives_;
  QTreeView* tree_;
  FolderTreeFollower* follower_;
  QListView* files_;
  QFileSystemModel* folder_model_;
  QFileSystemModel* file_model_;
};

// Runs the chooser and applies the folder rule: a drive root is refused with
// "该目录不能指定为磁盘根目录!" (shown through `refuse`), Cancel or an empty choice gives nothing.
// The result always ends in "/".
std::optional<std::string> ChooseFolder(QWidget* parent, const QString& start_folder,
                                        const QStringList& file_filters,
                                        const std::function<void(std::string_view)>& refuse);

// The folder rule on a chosen text (used by ChooseFolder and by tests).
std::optional<std::string> AcceptFolderChoice(const QString& chosen,
                                              const std::function<void(std::string_view)>& refuse);

}  // namespace lumora::server::ui
