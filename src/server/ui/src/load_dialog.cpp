/*
 * Lets the user pick one or more zip files out of a single folder. The drive box, the folder tree
 * and the start folder all lead to ListFiles, which records the folder and refills the file list
 * from it. TryAccept closes the dialog only when something is selected. Selected then joins the
 * recorded folder with the selected names, so it is read after the dialog has been accepted.
 */
#include "lumora/server/ui/load_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "folder_chooser.h"
#include "folder_tree_follower.h"
#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {

LoadDialog::LoadDialog(const QString& start_folder, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLoadTest"));
  setWindowTitle(QStringLiteral("装入试题"));
  auto* layout = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  const DriveAndFolderPanes shared = AddDriveAndFolderPanes(this, layout, panes);
  drives_ = shared.drives;
  folder_model_ = shared.folder_model;
  tree_ = shared.tree;
  follower_ = shared.follower;
  files_ = new QListWidget(this);
  files_->setObjectName(QStringLiteral("FileListBox"));
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  panes->addWidget(files_, 2);
  layout->addLayout(panes);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(Qs(kButtonOk), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Qs(kButtonCancel), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* all = new QPushButton(QStringLiteral("全选"), this);
  all->setObjectName(QStringLiteral("btnSelectAll"));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(all);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &LoadDialog::TryAccept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(all, &QPushButton::clicked, this, &LoadDialog::SelectAll);
  connect(files_, &QListWidget::itemDoubleClicked, this, [this] { TryAccept(); });
  connect(drives_, &QComboBox::currentTextChanged, this, [this](const QString& root) {
    tree_->setRootIndex(folder_model_->index(root));
    SetFolder(root);
  });
  // This signal belongs to the tree's present selection model; giving the tree another model later
  // would leave the connection on the old one.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ListFiles(folder_model_->filePath(current)); });
  resize(600, 420);
  SetFolder(start_folder.isEmpty() ? QDir::homePath() : start_folder);
}

void LoadDialog::SetFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  follower_->Show(clean);
  // Listed directly as well, because the tree reports only a change of its current index, not a
  // folder that is current already.
  ListFiles(clean);
}

void LoadDialog::ListFiles(const QString& folder) {
  // The list holds bare file names, so folder_ must change together with it: Selected builds its
  // paths from both.
  folder_ = folder;
  files_->clear();
  const QDir dir(folder);
  files_->addItems(
      dir.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void LoadDialog::SelectAll() { files_->selectAll(); }

void LoadDialog::TryAccept() {
  if (!files_->selectedItems().isEmpty()) accept();
}

std::vector<std::filesystem::path> LoadDialog::Selected() const {
  std::vector<std::filesystem::path> chosen;
  const QDir dir(folder_);
  // Walking the rows gives the paths in the order shown, by name, rather than in the order they
  // were clicked.
  for (int i = 0; i < files_->count(); ++i) {
    const QListWidgetItem* item = files_->item(i);
    if (item->isSelected()) chosen.push_back(TextPath(dir.absoluteFilePath(item->text())));
  }
  return chosen;
}

}  // namespace lumora::server::ui
