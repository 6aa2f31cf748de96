#pragma once
// The workspace's trees without widgets: nodes with a text, an image index (the node's state;
// the selected index always set with it) and the TRequest record the node owns. The Qt tree
// views show a TreeModel through an ITreeObserver; the workspace reads and changes the model.
//
// Ownership: a node owns its children and its record; removing a node or clearing the tree
// releases them. Pointers to a removed node are dangling, as with any tree control.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workspace/package/request.h"

namespace quenby {

class TreeModel;

class TreeNode {
 public:
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  const std::string& text() const { return text_; }
  void setText(std::string text);

  int imageIndex() const { return image_; }
  int selectedIndex() const { return selected_; }
  // The node's state as the workspace reads it (the selected index).
  int state() const { return selected_; }
  // Image and selected index together: the only way the workspace changes a state.
  void setState(int index) { setIndexes(index, index); }
  // Both as a tree file stores them.
  void setIndexes(int image, int selected);

  TRequest* request() { return request_.get(); }
  const TRequest* request() const { return request_.get(); }
  void setRequest(std::unique_ptr<TRequest> record) { request_ = std::move(record); }

  TreeNode* parent() const { return parent_; }  // nullptr at the top level
  int level() const;                            // 0 at the top level
  int index() const;                            // position among its siblings
  int count() const { return static_cast<int>(children_.size()); }
  TreeNode* child(int i) const { return children_.at(static_cast<size_t>(i)).get(); }
  TreeNode* nextSibling() const;
  TreeModel& model() const { return *model_; }

 private:
  friend class TreeModel;
  TreeNode(TreeModel* model, TreeNode* parent) : model_(model), parent_(parent) {}
  const std::vector<std::unique_ptr<TreeNode>>& siblings() const;

  TreeModel* model_;
  TreeNode* parent_;
  std::string text_;
  int image_ = 0;
  int selected_ = 0;
  std::unique_ptr<TRequest> request_;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

// What a view needs to follow the model. Calls come in pairs around each change.
class ITreeObserver {
 public:
  virtual ~ITreeObserver() = default;
  virtual void beginInsert(const TreeNode* parent, int row) { (void)parent, (void)row; }
  virtual void endInsert() {}
  virtual void beginRemove(const TreeNode* parent, int row) { (void)parent, (void)row; }
  virtual void endRemove() {}
  virtual void beginReset() {}
  virtual void endReset() {}
  virtual void nodeChanged(const TreeNode* node) { (void)node; }
  virtual void selectionChanged(const TreeNode* node) { (void)node; }
};

class TreeModel {
 public:
  TreeModel();
  ~TreeModel();
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;

  // The tree control's Tag: the package state of the outline and the upload tree
  // (1 while editing, 3 once encrypted).
  int Tag = 0;

  int topCount() const { return root_->count(); }
  TreeNode* top(int i) const { return root_->child(i); }
  bool empty() const { return root_->children_.empty(); }
  // Every node, at any depth.
  std::size_t size() const;

  // Adds a node as the last child of parent (at the top level when parent is nullptr) with
  // state 0. The node takes the record.
  TreeNode* add(TreeNode* parent, std::string text, std::unique_ptr<TRequest> record = nullptr);
  // Removes the node with its children and records; clears the selection inside it.
  void remove(TreeNode* node);
  // Removes every node.
  void clear();

  TreeNode* selected() const { return selected_; }
  void select(TreeNode* node);

  // Depth-first order: a node, then its children, then its next sibling.
  TreeNode* first() const { return empty() ? nullptr : top(0); }
  TreeNode* next(const TreeNode* node) const;
  void forEach(const std::function<void(TreeNode&)>& visit) const;

  void setObserver(ITreeObserver* observer) { observer_ = observer; }

 private:
  friend class TreeNode;
  void changed(const TreeNode* node);
  bool contains(const TreeNode* ancestor, const TreeNode* node) const;

  std::unique_ptr<TreeNode> root_;  // invisible; its children are the top-level nodes
  TreeNode* selected_ = nullptr;
  ITreeObserver* observer_ = nullptr;
};

// Releases the node's record and clears the node's data (the trees' deletion handler).
inline void FreeNodeRequest(TreeNode* node) {
  if (node) node->setRequest(nullptr);
}

}  // namespace quenby
