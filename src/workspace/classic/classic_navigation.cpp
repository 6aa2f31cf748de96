/*
 * Decides what the classic workspace shows when an outline node is selected: tvChange resets the
 * shared controls and page marks, then hands the node to one handler chosen by its state and
 * request id. documentNode covers review parts, price tables, sealed nodes and deviation items;
 * pricePart switches to the quotation page; deviationPart disables the price and list controls;
 * reviewItem shows the document of the item's parent part. The frame from the context may be
 * absent, so each frame step first checks present(). Price tables and deviation items keep the PDF
 * they show in the node's bookMark, saved through the context.
 */
#include "workspace/classic/classic_navigation.h"

#include <filesystem>

#include "workspace/classic/classic_outline.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/pdf_hash.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// Linear scan, used to test a node state against a few outline image constants.
bool isOneOf(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (v == x) return true;
  return false;
}

// Joins the name onto the bid folder's text with "/" instead of going through
// std::filesystem::path.
std::string bidFile(const OpenPackage& package, std::string_view name) {
  return package.bidFolderText() + "/" + std::string(name);
}

std::string priceFile(const OpenPackage& package) { return package.workingFile(WorkingFile::Price).string(); }

}  // namespace

// Holds references only, so the context and marks must outlive this object.
ClassicNavigation::ClassicNavigation(ClassicContext& ctx, PageMarks& marks) : ctx_(ctx), marks_(marks) {}

// Selecting in the tree model and then calling tvChange directly makes the workspace follow a
// selection made from code.
void ClassicNavigation::selectOutlineNode(TreeNode* node) {
  ctx_.w.tv.select(node);
  tvChange();
}

void ClassicNavigation::saveOutline() { ctx_.save(); }

void ClassicNavigation::tvChange() {
  IClassicOutlineView& v = ctx_.view;
  TreeNode* node = ctx_.w.tv.selected();
  OutlineFrame f = ctx_.frame();
  // A start mark taken on the previous node does not carry over to the new selection.
  marks_.forgetPendingStart();
  // No selection or a node without a request empties the frame and leaves the controls as the
  // previous node left them.
  if (!node || !node->request()) {
    f.closeAndForget();
    return;
  }
  const TRequest& r = *node->request();

  // The common state every branch starts from: attachment panel and upload buttons hidden, price
  // panel shown, this node's marks and requirement, list enabled, mark and price buttons disabled.
  // The handlers below change only what differs.
  v.setControlVisible(ClassicControl::pnlAttachment, false);
  v.setControlVisible(ClassicControl::saasinpdf, false);
  v.setControlVisible(ClassicControl::saasdelpdf, false);
  v.setControlVisible(ClassicControl::pnlBj, true);
  marks_.FillPageMarks(r.bookMark);
  v.showRequirement(r.requestTitle);
  v.setControlVisible(ClassicControl::ListView1, true);
  v.setControlEnabled(ClassicControl::ListView1, true);
  v.setControlEnabled(ClassicControl::BitBtn1, false);
  v.setControlEnabled(ClassicControl::Pricesave, false);
  v.setControlEnabled(ClassicControl::PriceSeal, false);
  if (f.present()) f.enableSealTools(true);
  // No branch below re-enables the seal tools or the document list, so an encrypted package keeps
  // both disabled whatever the node.
  if (ctx_.encrypted()) {
    if (f.present()) f.enableSealTools(false);
    v.setControlEnabled(ClassicControl::ListView1, false);
  }

  int s = node->state();
  // Order matters: deviation items match this first set, so only a deviation header whose id is
  // "98" reaches deviationPart; any other state, review items included, falls through to
  // reviewItem.
  if (isOneOf(s, {oiReviewPart, oiReviewPartImported, oiPriceTable, oiReviewPartSealed, oiSealed, oiDeviationItem,
                  oiDeviationItemFilled}))
    documentNode(*node);
  else if (s == oiPricePart || s == oiPricePartSaved)
    pricePart(*node);
  else if (r.requestId == "98" && (s == oiDeviationPart || s == oiDeviationPartFilled))
    deviationPart();
  else
    reviewItem(*node);
}

void ClassicNavigation::reshowSelection() {
  OutlineFrame f = ctx_.frame();
  // Returns only when the frame shows a document: present, with a hint and a non-zero page count.
  // A missing frame does not return, so tvChange runs again.
  if (!ctx_.w.tv.selected() || (f.present() && !f.hint().empty() && f.pageCount() != 0)) return;
  tvChange();
}

void ClassicNavigation::clearWorkspace() {
  IClassicOutlineView& v = ctx_.view;
  marks_.clear();
  for (ClassicControl c :
       {ClassicControl::lvPages, ClassicControl::BitBtn3, ClassicControl::BitBtn1, ClassicControl::BitBtn2,
        ClassicControl::ListView1, ClassicControl::saasinpdf, ClassicControl::saasdelpdf})
    v.setControlVisible(c, false);
  v.setControlEnabled(ClassicControl::BitBtn3, true);
  v.setControlEnabled(ClassicControl::BitBtn1, false);
  v.setControlEnabled(ClassicControl::ListView1, true);
  v.setControlEnabled(ClassicControl::Pricesave, false);
  v.setControlEnabled(ClassicControl::PriceSeal, false);
  // Captions, requirement, file list and highlights go back to empty, with the document page
  // shown.
  v.setImportCaption("导入");
  v.setDocumentCaption("");
  v.showRequirement("");
  v.setFileListRows({});
  v.showDocumentPage("doc");
  v.clearHighlights();
}

void ClassicNavigation::documentNode(TreeNode& node) {
  IClassicOutlineView& v = ctx_.view;
  v.showDocumentPage("doc");
  v.setControlVisible(ClassicControl::BitBtn2, false);
  v.setImportCaption("导入" + node.text());
  v.selectFileListRow(0);
  v.setControlVisible(ClassicControl::BitBtn1, false);
  v.setControlVisible(ClassicControl::BitBtn3, false);
  v.setControlVisible(ClassicControl::lvPages, false);
  v.setDocumentCaption(node.text());

  OutlineFrame f = ctx_.frame();
  if (!f.present()) return;
  int s = node.state();
  TRequest& r = *node.request();
  // A review part has no document of its own, so the frame is emptied.
  if (s == oiReviewPart) {
    f.closeAndForget();
    return;
  }
  // Every authority takes its deviation document through the deviation header: encryption
  // requires the item's document whatever the frame.
  if (isOneOf(s, {oiPriceTable, oiSealed, oiDeviationItem, oiDeviationItemFilled}) &&
      (r.requestId == "9800" || r.requestId == "9801")) {
    deviationItem(node, f);
    return;
  }
  if (s == oiPriceTable || s == oiSealed) {
    v.setControlEnabled(ClassicControl::ListView1, false);
    const std::string offerNode = ctx_.w.package.offerTableName() + "盖章";
    // The summary table's node is named after the server's table title; every authority
    // opens it.
    const bool summary = node.text() == kSummaryTableNode || node.text() == offerNode;
    const bool itemised = node.text() == kItemisedTableNode || node.text() == kItemisedTableNodeShort;
    if (summary || itemised) {
      // The stored PDF follows the kind of table: summary gives price_tbylb.pdf, itemised gives
      // price_fxbjb.pdf. Other price-table nodes skip this block and only reach the reopen at the
      // end.
      const std::string file = bidFile(ctx_.w.package, summary ? kSummaryTablePdf : kItemisedTablePdf);
      if (f.sealReporting()) {
        // The flag is the context's member for that table, passed by reference, so priceTable's
        // reset to 0 lasts until the next opening. When a step stops, the final reopen is skipped.
        if (!priceTable(node, f, file, summary ? ctx_.w.TBYL_Need_Water : ctx_.w.FXBJ_Need_Water)) return;
      } else {
        // "BJCA" and "FJCA" neither check the hash nor watermark; their seal reports refresh it.
        f.setPriceFile(priceFile(ctx_.w.package));
        // Only an empty bookMark is filled and saved, so a path recorded earlier is kept.
        if (r.bookMark.empty()) {
          r.bookMark = file;
          ctx_.save();
        }
      }
    }
  }
  // Reopening only when the path differs avoids reloading a document the frame already shows.
  if (r.bookMark != f.hint()) f.reopen(r.bookMark);
}

void ClassicNavigation::deviationItem(TreeNode& node, OutlineFrame& f) {
  IClassicOutlineView& v = ctx_.view;
  TRequest& r = *node.request();
  v.setControlEnabled(ClassicControl::Pricesave, false);
  v.setControlEnabled(ClassicControl::PriceSeal, false);
  v.setControlEnabled(ClassicControl::ListView1, false);
  v.setControlVisible(ClassicControl::ListView1, false);
  v.setControlVisible(ClassicControl::pnlAttachment, true);
  v.setControlVisible(ClassicControl::saasinpdf, true);
  v.setControlVisible(ClassicControl::saasdelpdf, true);
  v.setControlVisible(ClassicControl::pnlBj, false);
  // "9800" uploads as a technical deviation; every other id reaching here ("9801") uploads as a
  // bid deviation.
  v.setUploadAttactment(r.requestId == "9800" ? TUploadAttactment::uaTechDeviation : TUploadAttactment::uaBidDeviation);
  // The frame is always emptied first, so a missing document cannot leave the previous node's PDF
  // on screen.
  f.closeAndForget();
  std::error_code ec;
  // A deviation item without its document leaves the frame empty.
  if (r.bookMark.empty() || !fs::is_regular_file(r.bookMark, ec)) return;
  f.reopen(r.bookMark);
}

bool ClassicNavigation::priceTable(TreeNode& node, OutlineFrame& f, const std::string& file, int& flag) {
  TRequest& r = *node.request();
  const std::string price = priceFile(ctx_.w.package);
  f.setPriceFile(price);
  // A flag of 1 forces the first-opening path even when a bookMark was recorded, so the table is
  // hash-checked and watermarked again.
  if (flag == 1) r.bookMark.clear();
  // For a recorded table nothing is checked here; the caller reopens it if the frame shows
  // something else.
  if (!r.bookMark.empty()) return true;
  r.bookMark = file;
  f.open(file);
  // Order: the recorded hash is checked on the file before the watermark changes it, and
  // BuildPdfHash then records the hash of the changed file.
  if (!CheckPdfHash(file, price, ctx_.priceUi)) return false;
  common::LocalTime now = common::localNow();
  // Both watermark texts are built with the same time, one from the context's watermarking text
  // and one from the session's organisation name. Any result other than 1 counts as failure.
  if (f.waterMark(file, watermarkText(ctx_.w.watermarking, now), watermarkText(ctx_.session.orgName, now)) != 1) {
    f.closeAndForget();
    ctx_.view.showMessage(std::string(kWatermarkFailureMessage));
    return false;
  }
  if (!BuildPdfHash(file, price, ctx_.priceUi)) return false;
  // Clearing the flag marks the watermark as done, so the next selection takes the recorded path.
  flag = 0;
  ctx_.save();
  return true;
}

void ClassicNavigation::pricePart(TreeNode& node) {
  IClassicOutlineView& v = ctx_.view;
  v.setControlEnabled(ClassicControl::Pricesave, true);
  // Sealing the price is offered unless Is_zgys is "1"; encryption then disables both price
  // buttons.
  v.setControlEnabled(ClassicControl::PriceSeal, ctx_.w.Is_zgys != "1");
  if (ctx_.encrypted()) {
    v.setControlEnabled(ClassicControl::Pricesave, false);
    v.setControlEnabled(ClassicControl::PriceSeal, false);
  }
  v.setDocumentCaption(node.text());
  v.setControlVisible(ClassicControl::ListView1, false);
  v.setControlVisible(ClassicControl::BitBtn2, false);
  v.showDocumentPage("price");
  // The price part's bookMark always points to the package's price working file; it is set in
  // memory and not saved here.
  node.request()->bookMark = priceFile(ctx_.w.package);
  v.showQuotationPage(ctx_.w.priceurl);
}

void ClassicNavigation::deviationPart() {
  IClassicOutlineView& v = ctx_.view;
  v.setControlEnabled(ClassicControl::Pricesave, false);
  v.setControlEnabled(ClassicControl::PriceSeal, false);
  v.setControlEnabled(ClassicControl::ListView1, false);
  v.setControlVisible(ClassicControl::ListView1, false);
}

void ClassicNavigation::reviewItem(TreeNode& node) {
  IClassicOutlineView& v = ctx_.view;
  // A review item shows its parent part's document. Without a parent, the node's own text serves
  // as the caption.
  TreeNode* part = node.parent();
  v.showDocumentPage("doc");
  v.setDocumentCaption(part ? part->text() : node.text());
  OutlineFrame f = ctx_.frame();
  // Only an imported or sealed part has a document to show; otherwise the workspace offers an
  // import into that part.
  bool hasDocument = part && part->request() &&
                     (part->state() == oiReviewPartImported || part->state() == oiReviewPartSealed);
  if (!hasDocument) {
    v.selectFileListRow(0);
    v.setControlVisible(ClassicControl::BitBtn2, false);
    v.setImportCaption("导入" + (part ? part->text() : node.text()));
    v.setControlVisible(ClassicControl::BitBtn1, false);
    v.setControlVisible(ClassicControl::BitBtn3, false);
    v.setControlVisible(ClassicControl::lvPages, false);
    f.closeAndForget();
    return;
  }
  v.setControlEnabled(ClassicControl::ListView1, false);
  v.setControlVisible(ClassicControl::BitBtn2, false);
  v.setControlVisible(ClassicControl::BitBtn3, true);
  v.setControlEnabled(ClassicControl::BitBtn3, true);
  v.setControlVisible(ClassicControl::BitBtn1, true);
  v.setControlVisible(ClassicControl::lvPages, true);
  const std::string document = part->request()->bookMark;
  if (!f.present()) return;
  // Kept when the frame still shows it (a frame that cannot count pages is trusted).
  bool shown = document == f.hint() && f.pageCount() != 0;
  if (!shown) f.reopen(document);
  // When the authority's traits ask for it, the frame jumps to the first of the page marks filled
  // in tvChange.
  if (f.ca().traits().showsFirstMark && !marks_.entries().empty()) f.goTo(marks_.entries().front().position);
}

}  // namespace quenby
