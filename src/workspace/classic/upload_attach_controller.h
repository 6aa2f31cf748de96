#pragma once
// The attachment upload window: the review items of the open classic package that need an
// attachment, under their review parts, read from the outline file ".tree" on its own; nothing
// is changed. The upload area beside the tree is enabled only while a review item is selected.
#include <string>

#include "core/open_package.h"
#include "core/ui.h"
#include "workspace/package/open_trees.h"
#include "workspace/package/tree_model.h"

namespace quenby {

class IUploadAttachView {
 public:
  virtual ~IUploadAttachView() = default;
  virtual void setUploadAreaEnabled(bool enabled) = 0;  // pnlMain
};

// Keeps of a loaded outline only what the window lists: the top-level nodes other than the
// deviation part ("98") and the price part ("99"), below them only the nodes whose
// needAttach is not 0 (a node that is dropped goes with its subtree), and in the end no
// top-level node without children.
void keepItemsNeedingAttachment(TreeModel& tree);

class UploadAttachController {
 public:
  // package: the open package, whose outline file the window shows; open: the workspace's
  // trees, which write a damaged outline file again (none: it is kept aside, nothing opens).
  UploadAttachController(IUploadAttachView& view, IUi& ui, const OpenPackage& package, IOpenTrees* open = nullptr);

  std::string treeFile() const;
  // Showing the window: loads the tree. A missing outline file shows a message and returns
  // false: the window then does not open. A damaged one (malformed, or without any node) is
  // kept aside and written again from the workspace's outline, the user told so; the window
  // opens when that could be done.
  bool FormShow();
  void tvChange(TreeNode* node);

  TreeModel& tree() { return tv_; }

 private:
  IUploadAttachView& view_;
  IUi& ui_;
  const OpenPackage& package_;
  IOpenTrees* open_;
  TreeModel tv_;
};

}  // namespace quenby
