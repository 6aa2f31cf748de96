#pragma once
// A tree view that shows one of the workspace's TreeModels: the node texts with the node's
// state as its picture, kept in step with the model (inserts, removals, resets and changed
// nodes) and the model's selection. A click selects in the model and calls the handler with
// the node, as the tree control's OnChange does; so does a selection the model makes itself.
#include <QTreeWidget>
#include <functional>
#include <unordered_map>

#include "workspace/package/tree_model.h"

namespace quenby {

class WorkspaceTreeView : public QTreeWidget, private ITreeObserver {
  Q_OBJECT
 public:
  WorkspaceTreeView(TreeModel& model, const char* name, QWidget* parent = nullptr);
  ~WorkspaceTreeView() override;

  // The tree's OnChange: runs after the user selected a node (nullptr: none).
  void setChangeHandler(std::function<void(TreeNode*)> handler) { onChange_ = std::move(handler); }
  // A click on the row already selected, which changes nothing and so runs no OnChange.
  void setReselectHandler(std::function<void(TreeNode*)> handler) { onReselect_ = std::move(handler); }
  TreeModel& model() { return model_; }
  // The item showing the node (tests click it); nullptr when none.
  QTreeWidgetItem* itemOf(const TreeNode* node) const;
  TreeNode* nodeOf(const QTreeWidgetItem* item) const;
  // The state the picture shows, as the item's data (tests read it).
  static constexpr int kStateRole = Qt::UserRole + 1;

 private:
  // ITreeObserver: any structural change rebuilds the items once the change is complete.
  void endInsert() override { rebuildLater(); }
  void endRemove() override { rebuildLater(); }
  void endReset() override { rebuildLater(); }
  void nodeChanged(const TreeNode* node) override;
  void selectionChanged(const TreeNode* node) override;

  void rebuildLater();
  void rebuild();
  void addItems(QTreeWidgetItem* parentItem, TreeNode* node);
  void showNode(QTreeWidgetItem* item, const TreeNode& node);
  void userSelected();
  void mousePressEvent(QMouseEvent* event) override;

  TreeModel& model_;
  std::function<void(TreeNode*)> onChange_;
  std::function<void(TreeNode*)> onReselect_;
  bool pressOnSelected_ = false;
  std::unordered_map<const TreeNode*, QTreeWidgetItem*> items_;
  std::unordered_map<const QTreeWidgetItem*, TreeNode*> nodes_;
  bool rebuildQueued_ = false;
  bool syncing_ = false;
};

// The picture of a node state (the image list's index).
QIcon stateIcon(int state);

}  // namespace quenby
