/*
 * Walks a tree in the order first() and next() give and returns the reason of the first unfinished
 * node, so a message names only the earliest gap.
 */
#include "workspace/hosted/hosted_checks.h"

#include "workspace/hosted/hosted_upload_controller.h"

namespace quenby {

namespace {

// A direct child of the quotation part; one with no children lacks its price PDF.
bool isPricePartChild(const TreeNode& n) { return n.parent() && n.parent()->text() == kQuotationPartCaption; }

}  // namespace

std::string FindMissingUpload(const TreeModel& tvsaas) {
  for (TreeNode* n = tvsaas.first(); n; n = tvsaas.next(n)) {
    const TRequest* r = n->request();
    if (r && !r->actionType.empty() && r->bookMark.empty()) return n->text();
    if (isPricePartChild(*n) && n->count() == 0) return std::string(kNoPricePdfReason);
  }
  return {};
}

std::string FindUnmarkedReviewItem(const TreeModel& tvpsx) {
  for (TreeNode* n = tvpsx.first(); n; n = tvpsx.next(n)) {
    const TRequest* r = n->request();
    // Top-level nodes are skipped; a missing file is reported before a missing mark.
    if (n->parent() && r && r->actionType == "3") {
      if (r->bookMark.empty()) return "“" + n->text() + "”未对应文件！";
      if (r->bookMark_bj.empty()) return "“" + n->text() + "”未标记！";
    }
    if (isPricePartChild(*n) && n->count() == 0) return std::string(kNoPricePdfReason);
  }
  return {};
}

}  // namespace quenby
