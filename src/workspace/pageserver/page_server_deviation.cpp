/*
 * Maps the page kind to its PDF name, then, unless the project is encrypted or no outline item
 * with a request is selected, finds or creates the item's seal node, clears that node's bookmark,
 * prints the shown page into the bid folder and saves the outline. The steps run in this order so
 * that the outline is saved after every change to it, whether or not printing succeeds.
 */
#include "workspace/pageserver/page_server_deviation.h"

#include "common/logger.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/package/outline_tree.h"

namespace fs = std::filesystem;

namespace quenby {

std::string DeviationPdfName(std::string_view kind) {
  if (kind == "tdpdf") return "techDeviation.pdf";
  if (kind == "bdpdf") return "bidDeviation.pdf";
  return {};
}

void PrintDeviationPdf(MainWindowState& w, IDeviationPrintView& view, std::string_view kind,
                       const fs::path& bidFolder) {
  const std::string name = DeviationPdfName(kind);
  // An unknown kind returns before any message is shown or the outline is touched.
  if (name.empty()) return;
  const fs::path pdf = bidFolder / name;
  if (view.projectEncrypted()) {
    view.showMessage(std::string(kDeviationEncryptedMessage));
    return;
  }
  TreeNode* selected = w.tv.selected();
  // A page printed while no outline item is chosen has nowhere to go.
  if (!selected || !selected->request()) return;
  const TRequest& item = *selected->request();
  // The seal node's id is the item's id with "00" appended, so item "12" has seal "1200".
  const std::string sealId = item.requestId + "00";

  TreeNode* seal = nullptr;
  // The search starts at the selected node and walks forward with w.tv.next, so a matching node
  // before it is not found; the first match wins.
  for (TreeNode* n = selected; n; n = w.tv.next(n)) {
    if (n->request() && n->request()->requestId == sealId) {
      seal = n;
      break;
    }
  }
  // The item and its parent are marked filled only when the seal node is created, so a reprint
  // leaves their indexes as they are.
  if (!seal) {
    selected->setIndexes(oiDeviationItemFilled, oiDeviationItemFilled);
    TreeNode* parent = selected->parent();
    if (parent) parent->setIndexes(oiDeviationPartFilled, oiDeviationPartFilled);
    const std::string title = selected->text() + "盖章";
    seal = AddOutlineNode(w.tv, sealId, title, "", 0, "", item.sealNeed, item.actionType, parent, title, "0");
    seal->setState(oiPriceTable);
  }
  seal->request()->bookMark.clear();

  std::error_code ec;
  // An error from exists counts as no file; the message is only a warning and printing goes ahead
  // either way.
  if (fs::exists(pdf, ec)) view.showMessage(std::string(kDeviationRegenerateMessage));
  if (!view.printPageToPdf(pdf)) {
    common::programLog("error:偏离表PDF生成失败:" + pdf.string());
    view.showMessage(std::string(kDeviationPrintFailedMessage));
  }
  // The outline is saved even after a failed print, so a new seal node and its cleared bookmark
  // are kept.
  SaveOutlineTree(w);
}

}  // namespace quenby
