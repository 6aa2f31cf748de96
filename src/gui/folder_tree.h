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

 private:
  QFileSystemModel* model_;
};

}  // namespace quenby
