/*
 * Puts back onto a freshly fetched outline what a damaged outline file still says, and words the
 * result for the user. recoverOutline walks the salvaged items in their stored order, pairing each
 * with a node of the new tree by id and title under its already-paired parent. Document links,
 * page marks, deviation fills, seals and the saved quotation come back only where their document
 * or quotation file still exists. The counts it returns feed outlineRecoveryText, and its started
 * and encrypted flags come from the kept tree state.
 */
#include "workspace/classic/classic_outline_recovery.h"

#include <map>
#include <set>
#include <vector>

#include "workspace/classic/classic_outline.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Four characters under "98": deviationItemId(3) gives "9803".
bool isDeviationItemId(const std::string& id) { return id.size() == 4 && id.starts_with("98"); }
// Six characters framed by "98" and "00", as "980300"; such ids are never deviation items.
bool isPrintedTableId(const std::string& id) { return id.size() == 6 && id.starts_with("98") && id.ends_with("00"); }

// The first node not matched yet among the siblings with the kept item's id and title.
TreeNode* sameNode(const SalvagedItem& item, const std::vector<TreeNode*>& siblings, std::set<TreeNode*>& taken) {
  const std::string id = item.text("requestId"), name = item.text("requestName");
  for (TreeNode* n : siblings) {
    if (n->request() && !taken.contains(n) && n->request()->requestId == id && n->request()->requestName == name) {
      taken.insert(n);
      return n;
    }
  }
  return nullptr;
}

std::vector<TreeNode*> childrenOf(TreeModel& tv, TreeNode* parent) {
  std::vector<TreeNode*> out;
  const int count = parent ? parent->count() : tv.topCount();
  for (int i = 0; i < count; ++i) out.push_back(parent ? parent->child(i) : tv.top(i));
  return out;
}

}  // namespace

OutlineRecovery recoverOutline(TreeModel& tv, const SalvagedTree& kept, const fs::path& bidFolder, bool quotationKept) {
  OutlineRecovery out;
  // Index k holds the fresh node paired with kept item k. A child can find its parent only if the
  // parent's item came earlier in the list.
  std::vector<TreeNode*> matched(kept.items.size(), nullptr);
  std::set<TreeNode*> taken;
  for (size_t k = 0; k < kept.items.size(); ++k) {
    const SalvagedItem& item = kept.items[k];
    const std::string id = item.text("requestId");
    // A missing index becomes -1, which no branch below accepts.
    const int image = item.number("selectedIndex").value_or(-1);
    const std::string bookMark = item.text("bookMark");
    TreeNode* parent = item.parent < 0 ? nullptr : matched[static_cast<size_t>(item.parent)];
    // A whole subtree whose root has no partner is dropped.
    if (item.parent >= 0 && !parent) continue;  // below a node the fresh outline does not have
    TreeNode* node = sameNode(item, childrenOf(tv, parent), taken);

    // Only table nodes the workspace adds itself are recreated. Any other unmatched item is
    // dropped.
    if (!node) {
      // The tables the workspace adds itself: put back when their document is still there.
      const bool priceTable = !parent && (id == "100" || id == "101");
      const bool printedTable = parent && parent->request()->requestId == "98" && isPrintedTableId(id);
      if (!priceTable && !printedTable) continue;
      if (image != oiPriceTable && image != oiSealed) continue;
      if (!bookMark.empty() && !documentInBidFolder(bidFolder, bookMark)) continue;
      // A quotation table also needs its fixed file in the bid folder: "100" needs
      // price_tbylb.pdf, "101" needs price_fxbjb.pdf.
      if (priceTable &&
          !documentInBidFolder(bidFolder, (bidFolder / (id == "100" ? "price_tbylb.pdf" : "price_fxbjb.pdf")).string()))
        continue;
      const std::string name = item.text("requestName");
      node = AddOutlineNode(tv, id, name, "", 0, "", item.text("sealNeed"), item.text("actionType"), parent,
                            item.text("requestTitle"), "0");
      // Taken at once, so a later kept duplicate cannot pair with the recreated node.
      taken.insert(node);
      node->request()->bookMark = bookMark;
      node->setState(image);
      ++out.tables;
      if (image == oiSealed) ++out.sealed;
      matched[k] = node;
      continue;
    }
    matched[k] = node;

    TRequest& r = *node->request();
    const std::string& freshId = r.requestId;
    if (!parent && freshId == "99") {
      // The saved mark without the quotation working file would claim a quotation that is gone.
      if (image == oiPricePartSaved && quotationKept) {
        node->setState(oiPricePartSaved);
        out.quotationSaved = true;
      }
    } else if (!parent && freshId != "98") {
      // A review part and its document.
      if ((image == oiReviewPartImported || image == oiReviewPartSealed) && documentInBidFolder(bidFolder, bookMark)) {
        r.bookMark = bookMark;
        node->setState(image);
        ++out.documents;
        if (image == oiReviewPartSealed) ++out.sealed;
      }
    } else if (parent && parent->request()->requestId == "98" && isDeviationItemId(freshId)) {
      if ((image == oiDeviationItemFilled || image == oiSealed) && documentInBidFolder(bidFolder, bookMark)) {
        r.bookMark = bookMark;
        node->setState(image);
        // One filled item is enough to mark its whole deviation part filled.
        parent->setState(oiDeviationPartFilled);
        ++out.deviations;
        if (image == oiSealed) ++out.sealed;
      }
    } else if (parent && !parent->parent() &&
               (parent->state() == oiReviewPartImported || parent->state() == oiReviewPartSealed)) {
      // Page marks only count in the document their part has again.
      if (image == oiReviewItemMarked && !bookMark.empty()) {
        r.bookMark = bookMark;
        node->setState(oiReviewItemMarked);
        ++out.marked;
      }
    }
  }
  // A missing state counts as 1, meaning started and not encrypted. A state of 3 gives encrypted,
  // and then Tag becomes 3.
  const int state = kept.state.value_or(1);
  out.encrypted = state > 2;
  out.started = state > 0;
  tv.Tag = out.encrypted ? 3 : 1;
  return out;
}

std::string outlineRecoveryText(const OutlineRecovery& r) {
  std::vector<std::string> back;
  if (r.documents) back.push_back(std::to_string(r.documents) + "个部分的标书文件对应");
  if (r.marked) back.push_back(std::to_string(r.marked) + "个评审项的页码标记");
  if (r.deviations) back.push_back(std::to_string(r.deviations) + "个偏离表");
  if (r.tables) back.push_back(std::to_string(r.tables) + "个报价表或偏离表盖章节点");
  if (r.sealed) back.push_back(std::to_string(r.sealed) + "个文件的已盖章状态");
  if (r.quotationSaved) back.push_back("报价保存状态");
  if (r.encrypted) back.push_back("加密状态");
  // Nothing came back, so the user is asked to redo every step.
  if (back.empty())
    return "原有的标书文件对应、页码标记、盖章和加密状态均未能恢复，请重新对应标书文件、标记页码并盖章，然后重新加密。";
  std::string text = "已按原文件中仍可读出的内容恢复";
  // Items are joined with "、". For example, documents 2 and marked 5 give two clauses after the
  // lead text.
  for (size_t i = 0; i < back.size(); ++i) text += (i ? "、" : "") + back[i];
  return text + "。未能恢复的，请重新对应标书文件、标记页码并盖章，然后重新加密。";
}

}  // namespace quenby
