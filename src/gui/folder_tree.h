#pragma once
// A tree of folders (no files) over the file system, for choosing a folder.
#include <QTreeView>
#include <string>

class QFileSystemModel;

namespace quenby {

class FolderTree : public QTreeView {
  Q_OBJECT
 public:
  // root: the folder shown at the top ("" the whole computer).
  explicit FolderTree(const QString& root, QWidget* parent = nullptr);
  // Selects and shows the folder; false when the tree cannot show it.
  bool selectFolder(const std::string& folder);
  // The selected folder's path; empty when none is selected.
  std::string selectedFolder() const;

 protected:
  bool viewportEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // The model reads folders in the background and re-sorts them as they arrive, which moves
  // rows under the view: until the user touches the tree, the chosen one is kept in view.
  void keepChosenInView();

  QFileSystemModel* model_;
  QString chosen_;
};

}  // namespace quenby
