/*
 * Loads the package's outline file into the controller's tree, prunes it to the items that need an
 * attachment, and switches the upload area with the selection. FormShow must run first: it fills
 * tv_ through loadShownTree, then keepItemsNeedingAttachment trims it. tvChange then enables the
 * area only for a node that has a parent.
 */
#include "workspace/classic/upload_attach_controller.h"

#include <filesystem>
#include <vector>

#include "common/logger.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace quenby {
namespace fs = std::filesystem;

namespace {

void dropItemsWithoutAttachment(TreeModel& tree, TreeNode* node) {
  // Walks the children from the last index down, so removing one does not shift the indices still
  // to visit.
  for (int i = node->count() - 1; i >= 0; --i) {
    TreeNode* child = node->child(i);
    // A child without a request record counts as needing no attachment. It is removed together
    // with its subtree, which is never visited.
    if (!child->request() || child->request()->needAttach == 0) {
      tree.remove(child);
    } else {
      dropItemsWithoutAttachment(tree, child);
    }
  }
}

}  // namespace

void keepItemsNeedingAttachment(TreeModel& tree) {
  for (int i = tree.topCount() - 1; i >= 0; --i) {
    TreeNode* top = tree.top(i);
    const std::string id = top->request() ? top->request()->requestId : std::string();
    if (id == "98" || id == "99") {
      tree.remove(top);
      continue;
    }
    dropItemsWithoutAttachment(tree, top);
    // Tested after pruning, so a part whose children were all dropped goes too.
    if (top->count() == 0) tree.remove(top);
  }
}

UploadAttachController::UploadAttachController(IUploadAttachView& view, IUi& ui, const OpenPackage& package,
                                               IOpenTrees* open)
    : view_(view), ui_(ui), package_(package), open_(open) {}

std::string UploadAttachController::treeFile() const { return package_.workingFile(WorkingFile::Tree).string(); }

bool UploadAttachController::FormShow() {
  ShownTree shown;
  try {
    shown = loadShownTree(fs::path(treeFile()), TreeFileKind::Outline, tv_, open_, "标书目录文件");
  } catch (const std::exception& e) {
    // Clears whatever loadShownTree may have filled before throwing, so no half-read outline is
    // left in the view.
    tv_.clear();
    common::programLog(std::string("error:上传附件:") + e.what());
    ui_.showMessage("标书目录文件无法读取，不能上传附件：" + treeFile());
    return false;
  }
  if (!shown.message.empty()) ui_.showMessage(shown.message);
  if (!shown.shown) return false;
  keepItemsNeedingAttachment(tv_);
  // Nothing is selected right after loading, so the area starts disabled.
  view_.setUploadAreaEnabled(false);
  return true;
}

void UploadAttachController::tvChange(TreeNode* node) {
  if (!node) return;
  view_.setUploadAreaEnabled(node->parent() != nullptr);
}

}  // namespace quenby
