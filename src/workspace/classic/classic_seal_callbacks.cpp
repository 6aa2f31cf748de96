/*
 * When the signing frame reports a seal placed or removed, the state images of every outline node
 * that uses the same document are changed, the outline is saved, and a price-table PDF's recorded
 * hash is rebuilt. The document is worked out from the selected node: its own bookMark for a
 * deviation item (a printed deviation table when unsealing), otherwise its parent's, otherwise its
 * own. signature marks nodes sealed only when the frame reports seals or the authority is Kt;
 * delsignature marks them unsealed only when the frame reports seals. delsignature refreshes the
 * hash in its own try block, so a failed unmarking does not skip it.
 */
#include "workspace/classic/classic_seal_callbacks.h"

#include "common/logger.h"
#include "core/utils.h"
#include "workspace/classic/classic_navigation.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/classic/document_import.h"
#include "workspace/price/pdf_hash.h"

namespace quenby {

namespace {

// Returns a reference to a function-local static, so a node without a request gets an empty id
// without a dangling temporary; that empty id matches none of the ids compared below.
const std::string& idOf(const TreeNode& n) {
  static const std::string none;
  return n.request() ? n.request()->requestId : none;
}
// Takes a pointer because callers pass parent(), which is null for a top-level node; null or no
// request gives empty text.
const std::string& markOf(const TreeNode* n) {
  static const std::string none;
  return n && n->request() ? n->request()->bookMark : none;
}
bool isDeviationItem(const TreeNode& n) { return idOf(n) == "9800" || idOf(n) == "9801"; }
bool isPrintedDeviation(const TreeNode& n) { return idOf(n) == "980000" || idOf(n) == "980100"; }

// The node uses the document D (a printed deviation table or a top-level part).
bool usesDocument(const TreeNode& n, const std::string& d) {
  // Matching is a substring search in the bookMark, so a node whose bookMark is the full document
  // path matches that path. Only top-level parts and printed deviation tables can match; review
  // items below a part never do.
  return (isPrintedDeviation(n) || n.level() == 0) && markOf(&n).find(d) != std::string::npos;
}

void logError(const std::exception& e) { common::programLog(std::string("error:") + e.what()); }

}  // namespace

bool ClassicSealCallbacks::signature(const std::string& APdfFile, const std::string& APriceFile) {
  OutlineFrame f = ctx_.frame();
  try {
    // Under Kt the nodes are marked even when the frame does not report seals.
    if (f.sealReporting() || ctx_.w.gCA == Authority::Kt)
      MarkSealedNodes(APdfFile, APriceFile);
    else
      // The outline's images follow the seals of the frames that can count them; a sealed
      // price table's recorded hash must follow under every authority, or encryption refuses it.
      refreshPriceHash(APdfFile, APriceFile);
  } catch (const std::exception& e) {
    logError(e);
  }
  return false;
}

void ClassicSealCallbacks::MarkSealedNodes(const std::string& APdfFile, const std::string& APriceFile) {
  TreeModel& tv = ctx_.w.tv;
  TreeNode* selected = tv.selected();
  if (selected) {
    // The selected node's state chooses the sealed image for every match: a price table or an
    // already sealed node makes them oiSealed, anything else oiReviewPartSealed.
    int s = selected->state();
    const std::string d = isDeviationItem(*selected) ? markOf(selected)
                          : selected->parent()       ? markOf(selected->parent())
                                                     : markOf(selected);
    // An empty document is in every text: nothing can be told sealed by it.
    if (!d.empty()) {
      for (TreeNode* n = tv.first(); n; n = tv.next(n)) {
        bool matches = usesDocument(*n, d);
        // The selected deviation item is neither top-level nor a printed table, so usesDocument
        // never matches it; it is marked on its own when it has a document.
        bool deviation = !matches && n == selected && isDeviationItem(*n) && !markOf(n).empty();
        if (!matches && !deviation) continue;
        // The first matched node whose document is not a readable PDF stops the loop; nodes
        // changed before it keep their new state, and the return skips the save and the hash
        // refresh.
        if (!IsReadablePdfFile(markOf(n))) {
          ctx_.view.showMessage(std::string(kCopyNotPdfMessage));
          return;
        }
        n->setState(deviation ? oiSealed : (s == oiPriceTable || s == oiSealed) ? oiSealed : oiReviewPartSealed);
      }
      ctx_.save();
    }
  }
  // Runs whether or not a node was selected or any node matched.
  refreshPriceHash(APdfFile, APriceFile);
}

bool ClassicSealCallbacks::delsignature(const std::string& APdfFile, const std::string& APriceFile) {
  OutlineFrame f = ctx_.frame();
  try {
    if (f.sealReporting()) markUnsealed(f);
  } catch (const std::exception& e) {
    logError(e);
  }
  try {
    refreshPriceHash(APdfFile, APriceFile);
  } catch (const std::exception& e) {
    logError(e);
  }
  return false;
}

void ClassicSealCallbacks::markUnsealed(OutlineFrame& f) {
  TreeModel& tv = ctx_.w.tv;
  TreeNode* selected = tv.selected();
  if (!selected) return;
  int s = selected->state();
  const std::string d = isPrintedDeviation(*selected) ? markOf(selected)
                        : selected->parent()          ? markOf(selected->parent())
                                                      : markOf(selected);
  // A shown document that still carries a seal is left as it is, so the images stay sealed.
  if (d.empty() || f.isSignNoclose(d)) return;
  for (TreeNode* n = tv.first(); n; n = tv.next(n)) {
    if (usesDocument(*n, d)) {
      // Matches go back to the imported image: oiPriceTable when the selection was a price table
      // or sealed, otherwise oiReviewPartImported.
      n->setState(s == oiPriceTable || s == oiSealed ? oiPriceTable : oiReviewPartImported);
    } else if (n == selected && isDeviationItem(*n) && !markOf(n).empty()) {
      // Here n is the selection, so s is its own state: under Hrpt it becomes filled; otherwise a
      // filled item returns to oiDeviationItem only when its parent has a document.
      if (f.ca() == Authority::Hrpt)
        n->setState(oiDeviationItemFilled);
      else if (!markOf(n->parent()).empty() && s == oiDeviationItemFilled)
        n->setState(oiDeviationItem);
    }
  }
  ctx_.save();
}

void ClassicSealCallbacks::refreshPriceHash(const std::string& APdfFile, const std::string& APriceFile) {
  if (APdfFile.empty() || APriceFile.empty()) return;
  // Only a PDF path containing the itemised or summary table name has a recorded hash to rebuild.
  if (APdfFile.find(kItemisedTablePdf) == std::string::npos && APdfFile.find(kSummaryTablePdf) == std::string::npos)
    return;
  BuildPdfHash(APdfFile, APriceFile, ctx_.priceUi);
}

}  // namespace quenby
