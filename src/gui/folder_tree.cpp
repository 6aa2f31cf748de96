/*
 * A single-column tree of folders over a QFileSystemModel that keeps a folder chosen by code
 * centred while the model loads directories in the background. selectFolder records the chosen
 * path. The model's load, layout and insert signals re-centre that path. Any press, wheel turn,
 * key press or scrollbar drag by the user clears it, so the user's own scrolling is not undone.
 */
#include "gui/folder_tree.h"

#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>

namespace quenby {

FolderTree::FolderTree(const QString& root, QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  // An empty root watches "/" and leaves the root index unset, so the tree starts from the model's
  // top.
  model_->setRootPath(root.isEmpty() ? QString("/") : root);
  setModel(model_);
  if (!root.isEmpty()) setRootIndex(model_->index(root));
  // Only column 0 (the name) stays visible; the model's other columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A drag on the scrollbar is a user touch, like the mouse and key events below, so centring
  // stops.
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { chosen_.clear(); });
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] { keepChosenInView(); });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { keepChosenInView(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { keepChosenInView(); });
}

bool FolderTree::selectFolder(const std::string& folder) {
  QModelIndex index = model_->index(QString::fromStdString(folder));
  if (!index.isValid()) return false;
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::PositionAtCenter);  // its subfolders in view too, not at the bottom edge
  chosen_ = model_->filePath(index);
  return true;
}

bool FolderTree::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel) chosen_.clear();
  return QTreeView::viewportEvent(e);
}

void FolderTree::keyPressEvent(QKeyEvent* e) {
  chosen_.clear();
  QTreeView::keyPressEvent(e);
}

void FolderTree::keepChosenInView() {
  if (chosen_.isEmpty()) return;
  QModelIndex index = currentIndex();
  // If the current row is no longer the chosen path, following stops for good instead of centring
  // some other row.
  if (!index.isValid() || model_->filePath(index) != chosen_) {
    chosen_.clear();
    return;
  }
  scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::string FolderTree::selectedFolder() const {
  QModelIndex index = currentIndex();
  return index.isValid() ? model_->filePath(index).toStdString() : std::string();
}

}  // namespace quenby
