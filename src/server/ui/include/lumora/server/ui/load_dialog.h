#pragma once
// The load dialog "装入试题": drive list, folder tree and the "*.zip" files of the folder with
// multiple selection.

#include <QDialog>
#include <filesystem>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QListWidget;
class QTreeView;

namespace lumora::server::ui {

class FolderTreeFollower;

class LoadDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LoadDialog(const QString& start_folder, QWidget* parent = nullptr);

  void SetFolder(const QString& folder);
  // The selected files in the order the file list shows them (the core takes them from the
  // bottom upwards).
  std::vector<std::filesystem::path> Selected() const;
  // "全选".
  void SelectAll();
  // "确定" and a double-click in the file list: act only when a file is selected.
  void TryAccept();

 private:
  void ListFiles(const QString& folder);

  QComboBox* drives_;
  QTreeView* tree_;
  FolderTreeFollower* follower_;
  QFileSystemModel* folder_model_;
  QListWidget* files_;
  QString folder_;
};

}  // namespace lumora::server::ui
