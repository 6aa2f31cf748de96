/*
 * Implements the node and tree operations behind the workspace's trees. Each node keeps back
 * pointers to its model and parent, and the model owns an invisible root whose children are the
 * top-level nodes. Every structural change is wrapped in a matching begin/end observer pair, so a
 * view can follow it. Setters report to the observer through the model's changed hook, and only
 * when a value really differs. Removing and clearing drop the selection first when it lies inside
 * what goes. Traversal is depth-first, either by forEach with a callback or by stepping with first
 * and next.
 */
#include "workspace/package/tree_model.h"

#include <algorithm>
#include <stdexcept>

namespace quenby {

void TreeNode::setText(std::string text) {
  // Skipping equal text means that setting the same text again raises no nodeChanged.
  if (text_ == text) return;
  text_ = std::move(text);
  model_->changed(this);
}

void TreeNode::setIndexes(int image, int selected) {
  if (image_ == image && selected_ == selected) return;
  image_ = image;
  selected_ = selected;
  model_->changed(this);
}

int TreeNode::level() const {
  int n = 0;
  // Counts parent links. Top-level nodes keep parent_ null even though the root holds them, so
  // they are level 0 and a grandchild of one is level 2.
  for (const TreeNode* p = parent_; p; p = p->parent_) ++n;
  return n;
}

const std::vector<std::unique_ptr<TreeNode>>& TreeNode::siblings() const {
  // A top-level node has no parent_, so its siblings are the invisible root's children.
  return parent_ ? parent_->children_ : model_->root_->children_;
}

int TreeNode::index() const {
  const auto& s = siblings();
  // A linear search by address, so the cost grows with the number of siblings.
  auto it = std::find_if(s.begin(), s.end(), [this](const auto& n) { return n.get() == this; });
  return static_cast<int>(it - s.begin());
}

TreeNode* TreeNode::nextSibling() const {
  const auto& s = siblings();
  // For the third of three siblings, i is 3, which is not below 3, so the result is nullptr.
  size_t i = static_cast<size_t>(index()) + 1;
  return i < s.size() ? s[i].get() : nullptr;
}

TreeModel::TreeModel() : root_(new TreeNode(this, nullptr)) {}

TreeModel::~TreeModel() = default;

std::size_t TreeModel::size() const {
  std::size_t n = 0;
  forEach([&n](TreeNode&) { ++n; });
  return n;
}

TreeNode* TreeModel::add(TreeNode* parent, std::string text, std::unique_ptr<TRequest> record) {
  if (parent && &parent->model() != this) throw std::logic_error("parent node of another tree");
  TreeNode* holder = parent ? parent : root_.get();
  // The row passed is the current child count, which is the position the new node gets once it is
  // appended below.
  if (observer_) observer_->beginInsert(parent, holder->count());
  auto node = std::unique_ptr<TreeNode>(new TreeNode(this, parent));
  node->text_ = std::move(text);
  node->request_ = std::move(record);
  TreeNode* raw = node.get();
  holder->children_.push_back(std::move(node));
  if (observer_) observer_->endInsert();
  return raw;
}

bool TreeModel::contains(const TreeNode* ancestor, const TreeNode* node) const {
  for (const TreeNode* p = node; p; p = p->parent_)
    if (p == ancestor) return true;
  return false;
}

void TreeModel::remove(TreeNode* node) {
  if (!node) return;
  if (&node->model() != this) throw std::logic_error("node of another tree");
  // The selection is dropped before the observer hears of the removal, so selected_ never points
  // into the released subtree.
  if (selected_ && contains(node, selected_)) select(nullptr);
  TreeNode* holder = node->parent_ ? node->parent_ : root_.get();
  // The row must be taken before the erase, while the node is still among its siblings.
  int row = node->index();
  if (observer_) observer_->beginRemove(node->parent_, row);
  auto owned = std::move(holder->children_[static_cast<size_t>(row)]);
  holder->children_.erase(holder->children_.begin() + row);
  // The subtree and its records are destroyed only after the holder's vector no longer lists the
  // node, and before endRemove.
  owned.reset();
  if (observer_) observer_->endRemove();
}

void TreeModel::clear() {
  // Dropping the selection first reports selectionChanged(nullptr) outside the reset pair.
  if (selected_) select(nullptr);
  if (observer_) observer_->beginReset();
  root_->children_.clear();
  if (observer_) observer_->endReset();
}

void TreeModel::select(TreeNode* node) {
  if (node && &node->model() != this) throw std::logic_error("node of another tree");
  if (selected_ == node) return;
  selected_ = node;
  if (observer_) observer_->selectionChanged(node);
}

TreeNode* TreeModel::next(const TreeNode* node) const {
  if (!node) return nullptr;
  // First child if there is one. Otherwise the climb takes the nearest next sibling of the node or
  // of an ancestor. For A(B), C: next(B) finds no child and no sibling of B, so it returns A's
  // sibling C.
  if (node->count() > 0) return node->child(0);
  for (const TreeNode* p = node; p; p = p->parent_)
    if (TreeNode* s = p->nextSibling()) return s;
  return nullptr;
}

namespace {

// Preorder recursion: the node, then each child's whole subtree in order.
void visitAll(TreeNode& node, const std::function<void(TreeNode&)>& visit) {
  visit(node);
  for (int i = 0; i < node.count(); ++i) visitAll(*node.child(i), visit);
}

}  // namespace

void TreeModel::forEach(const std::function<void(TreeNode&)>& visit) const {
  // Starting from the top-level nodes keeps the invisible root out of every visit and every count.
  for (int i = 0; i < topCount(); ++i) visitAll(*top(i), visit);
}

void TreeModel::changed(const TreeNode* node) {
  if (observer_) observer_->nodeChanged(node);
}

}  // namespace quenby
