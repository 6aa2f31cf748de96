#pragma once
// The attachment upload window: the review items of the open classic package that need an
// attachment, under their review parts, read from the outline file ".tree" on its own; nothing
// is changed. The upload area beside the tree is enabled only while a review item is selected.
#include <string>

#include "core/open_package.h"
#include "core/ui.h"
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
  // package: the open package, whose outline file the window shows.
  UploadAttachController(IUploadAttachView& view, IUi& ui, const OpenPackage& package);

  std::string treeFile() const;
  // Showing the window: loads the tree. A missing or malformed outline file shows a message
  // and returns false: the window then does not open. A file without any node shows "nil".
  bool FormShow();
  void tvChange(TreeNode* node);

  TreeModel& tree() { return tv_; }

 private:
  IUploadAttachView& view_;
  IUi& ui_;
  const OpenPackage& package_;
  TreeModel tv_;
};

}  // namespace quenby
