#include "folder_chooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "folder_tree_follower.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {

QStringList DriveRoots() {
  QStringList roots{QStringLiteral("/")};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    if (!roots.contains(root)) roots << root;
  }
  return roots;
}

bool IsDriveRoot(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  for (const QString& root : DriveRoots()) {
    if (QDir::cleanPath(root) == clean) return true;
  }
  return false;
}

DriveAndFolderPanes AddDriveAndFolderPanes(QWidget* owner, QVBoxLayout* layout,
                                           QHBoxLayout* panes) {
  DriveAndFolderPanes made{};
  made.drives = new QComboBox(owner);
  made.drives->setObjectName(QStringLiteral("DriveComboBox"));
  made.drives->addItems(DriveRoots());
  layout->addWidget(made.drives);

  made.folder_model = new QFileSystemModel(owner);
  made.folder_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  made.folder_model->setRootPath(QStringLiteral("/"));
  made.tree = new QTreeView(owner);
  made.tree->setObjectName(QStringLiteral("DirectoryListBox"));
  made.tree->setModel(made.folder_model);
  for (int column = 1; column < made.folder_model->columnCount(); ++column) {
    made.tree->hideColumn(column);
  }
  made.tree->header()->hide();
  made.follower = new FolderTreeFollower(made.tree, made.folder_model);
  panes->addWidget(made.tree, 3);
  return made;
}

FolderChooser::FolderChooser(const QString& start_folder, const QStringList& file_filters,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelectDir"));
  setWindowTitle(QStringLiteral("目录选择"));
  auto* layout = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  const DriveAndFolderPanes shared = AddDriveAndFolderPanes(this, layout, panes);
  drives_ = shared.drives;
  folder_model_ = shared.folder_model;
  tree_ = shared.tree;
  follower_ = shared.follower;

  file_model_ = new QFileSystemModel(this);
  file_model_->setFilter(QDir::Files);
  file_model_->setNameFilters(file_filters);
  file_model_->setNameFilterDisables(false);
  files_ = new QListView(this);
  files_->setObjectName(QStringLiteral("FileListBox"));
  files_->setModel(file_model_);
  files_->setSelectionMode(QAbstractItemView::NoSelection);
  panes->addWidget(files_, 2);
  layout->addLayout(panes);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Qs(kButtonOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs(kButtonCancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(drives_, &QComboBox::currentTextChanged, this, &FolderChooser::ShowDrive);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QString folder = folder_model_->filePath(current);
            files_->setRootIndex(file_model_->setRootPath(folder));
          });
  resize(560, 400);
  SetFolder(start_folder.isEmpty() ? QDir::homePath() : start_folder);
}

void FolderChooser::ShowDrive(const QString& root) {
  tree_->setRootIndex(folder_model_->index(root));
  SetFolder(root);
}

void FolderChooser::SetFolder(const QString& folder) {
  if (!follower_->Show(folder)) return;
  files_->setRootIndex(file_model_->setRootPath(QDir::cleanPath(folder)));
}

QString FolderChooser::ChosenFolder() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? folder_model_->filePath(current) : QString();
}

std::optional<std::string> AcceptFolderChoice(const QString& chosen,
                                              const std::function<void(std::string_view)>& refuse) {
  if (chosen.trimmed().isEmpty()) return std::nullopt;
  auto accepted = AcceptChosenFolder(Us(chosen));
  if (!accepted || IsDriveRoot(chosen)) {
    refuse(kDriveRootRefused);
    return std::nullopt;
  }
  return accepted;
}

std::optional<std::string> ChooseFolder(QWidget* parent, const QString& start_folder,
                                        const QStringList& file_filters,
                                        const std::function<void(std::string_view)>& refuse) {
  FolderChooser chooser(start_folder, file_filters, parent);
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return AcceptFolderChoice(chooser.ChosenFolder(), refuse);
}

}  // namespace lumora::server::ui
