#include "gui/folder_tree.h"

#include <QFileSystemModel>
#include <QHeaderView>

namespace quenby {

FolderTree::FolderTree(const QString& root, QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath(root.isEmpty() ? QString("/") : root);
  setModel(model_);
  if (!root.isEmpty()) setRootIndex(model_->index(root));
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
}

bool FolderTree::selectFolder(const std::string& folder) {
  QModelIndex index = model_->index(QString::fromStdString(folder));
  if (!index.isValid()) return false;
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

std::string FolderTree::selectedFolder() const {
  QModelIndex index = currentIndex();
  return index.isValid() ? model_->filePath(index).toStdString() : std::string();
}

}  // namespace quenby
