/*
 * Runs the workspace's price buttons over the shared MainWindowState. The save asks the page
 * through QuotationBridge for its "result" and "head" globals and stores them as working files. It
 * marks the selected price part as saved and re-runs the seal step when an itemised PDF exists.
 * The seal builds the classic tables, then adds or reuses the outline's price-table nodes and
 * saves the outline. The timer waits for the page server's flag, builds the hosted table, extends
 * the review tree, drops the stale sealed id and saves the tree.
 */
#include "workspace/price_actions.h"

#include <filesystem>
#include <vector>

#include "workspace/classic/classic_outline.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/review_marking_controller.h"  // the encrypted-bid message
#include "workspace/hosted/sealed_ids.h"
#include "workspace/package/outline_tree.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/price_files.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// The page may answer "nil" for missing data; it counts the same as no answer.
bool noData(const std::string& text) { return text.empty() || text == "nil"; }

// The flattened order of first/next; the seal step takes its last two entries as the itemised and
// summary nodes.
std::vector<TreeNode*> nodesInOrder(const TreeModel& tree) {
  std::vector<TreeNode*> nodes;
  for (TreeNode* n = tree.first(); n; n = tree.next(n)) nodes.push_back(n);
  return nodes;
}

}  // namespace

// It descends from the last top node to its last child repeatedly. For example, with top nodes A
// and B, where B has children B1 and B2 and B2 has none, the result is B2.
TreeNode* LastOutlineNode(const TreeModel& tree) {
  if (tree.empty()) return nullptr;
  TreeNode* n = tree.top(tree.topCount() - 1);
  while (n->count() > 0) n = n->child(n->count() - 1);
  return n;
}

PriceActions::PriceActions(MainWindowState& state, const Session& session, const ServerPolicy& policy,
                           const ProgramPaths& paths, QuotationBridge& page, IPriceUi& ui,
                           const IWorkspaceWindow& window, const IPackageShell& shell, IFrameDocuments& frames,
                           QrCodeQuery qrQuery, RandomBelow random)
    : w_(state),
      session_(session),
      policy_(policy),
      paths_(paths),
      page_(page),
      ui_(ui),
      window_(window),
      shell_(shell),
      frames_(frames),
      qrQuery_(std::move(qrQuery)),
      random_(std::move(random)) {}

void PriceActions::PricesaveClick() {
  // Without an open package there is no file to save into either.
  if (window_.activePage() != MainPage::Workspace || w_.package.packageKey().empty()) {
    ui_.ShowMessage(std::string(kPriceSaveNotInWorkspace));
    return;
  }
  // The status is reset only past the workspace check. It becomes 1 as soon as ".price" is
  // written, even when ".head" then fails.
  w_.PriceSave_status = 0;
  if (encrypted()) {
    ui_.ShowMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  // The click may come right after the last key: the page must have it before it is asked.
  page_.SettleInput();
  // The page is asked to publish its data first; its globals are read afterwards.
  page_.RunPageScript(std::string(kBorrowJsonScript));
  // A value of 2000 UTF-16 units or fewer comes back empty and is refused below as no data.
  const std::string result = page_.EvalPageScript("result", kMinQuotationLength);
  const std::string head = page_.EvalPageScript("head", 0);
  if (noData(result)) {
    ui_.ShowMessage(std::string(kPriceSaveFailed));
    return;
  }
  fs::create_directories(w_.package.dataFolder());
  StorePriceLine(w_.package.workingFile(WorkingFile::Price), result);
  w_.PriceSave_status = 1;
  if (noData(head)) {
    ui_.ShowMessage(std::string(kPriceHeadSaveFailed));
    return;
  }
  StorePriceLine(w_.package.workingFile(WorkingFile::PriceHead), head);
  // Only a selected node in the price-part state is marked as saved.
  if (TreeNode* node = w_.tv.selected(); node && node->selectedIndex() == oiPricePart) {
    node->setState(oiPricePartSaved);
    SaveOutlineTree(w_);
  }
  // Afterwards, when the itemised PDF exists and Is_zgys is not "1", the seal step runs again. An
  // error while checking for the file counts as no file.
  ui_.ShowMessage(std::string(kPriceSaveDone));
  std::error_code ec;
  // Tables made before are made again from the new data.
  if (fs::exists(PriceFxbjbPdfPath(w_.package), ec) && w_.Is_zgys != "1") PriceSealClick();
}

void PriceActions::PriceSealClick() {
  if (encrypted()) {
    ui_.ShowMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  // Without a selected project row, the project type and the multiple-price field stay empty.
  ClassicPriceRow row;
  if (const ProjectRow* selected = shell_.selectedRow()) {
    row.projectType = (*selected)[siProjectType];
    row.severalPrices = (*selected)[siMultiplePrice];
  }
  row.pdfConfigStatus = w_.pdfConfigStatus;
  // On failure the outline stays as it was.
  if (!BuildClassicPriceTables(
          FoliosetLibraryPath(paths_), w_.package, row, session_.supplierId, qrQuery_,
          [this] { closeFrameDocuments(); }, priceTableTexts(session_, policy_), ui_))
    return;

  TreeModel& tv = w_.tv;
  TreeNode* last = LastOutlineNode(tv);
  // Config "01" needs only the itemised node; any other value needs a summary node named after the
  // offer table plus an itemised node.
  if (w_.pdfConfigStatus == "01") {
    if (!last || last->text() != kItemisedSealNode) {
      const std::string name(kItemisedSealNode);
      tv.select(AddOutlineNode(tv, "101", name, "", 0, "", "", "", nullptr, name, "0"));
    } else {
      // An itemised node that is already last is reused with the watermark flag set, instead of
      // being added again.
      w_.FXBJ_Need_Water = 1;
      last->setState(oiPriceTable);
      tv.select(last);
    }
  } else {
    // Reached after the tables were built; the outline is then neither changed nor saved.
    if (w_.package.offerTableName().empty()) {
      ui_.ShowMessage(std::string(kPriceSealNodeNameInvalid));
      return;
    }
    // Either name counts as an existing itemised node.
    if (!last || (last->text() != kItemisedSealNode && last->text() != kItemisedSealNodeShort)) {
      const std::string summary = w_.package.offerTableName() + "盖章";
      const std::string itemised(kItemisedSealNodeShort);
      AddOutlineNode(tv, "100", summary, "", 0, "", "", "", nullptr, summary, "0");
      AddOutlineNode(tv, "101", itemised, "", 0, "", "", "", nullptr, itemised, "0");
    } else {
      w_.TBYL_Need_Water = 1;
      w_.FXBJ_Need_Water = 1;
    }
    // Each table is opened once (and watermarked there), the summary last.
    std::vector<TreeNode*> nodes = nodesInOrder(tv);
    // The tree is never empty here, since nodes were just added or an existing last node was
    // found. When nodes are added, the summary directly precedes the itemised node.
    TreeNode* itemisedNode = nodes.back();
    TreeNode* summaryNode = nodes.size() > 1 ? nodes[nodes.size() - 2] : nullptr;
    itemisedNode->setState(oiPriceTable);
    if (summaryNode) summaryNode->setState(oiPriceTable);
    tv.select(itemisedNode);
    if (summaryNode) tv.select(summaryNode);
  }
  SaveOutlineTree(w_);
}

void PriceActions::Timer1Timer() {
  // The flag is cleared only after the encryption-run check, so a busy run makes the next tick try
  // again.
  if (w_.saasbjpdfstatus != "1") return;
  // An encryption run reads the price PDFs and the hashes in the quotation files: new data
  // waits for its end.
  if (encryptionRunActive()) return;
  w_.saasbjpdfstatus = "0";
  // The flag is already cleared, so this refusal is shown once per hand-over.
  if (encrypted()) {
    ui_.ShowMessage(std::string(kHostedPriceRefused));
    return;
  }
  if (w_.gCA.traits().sealReports) closeFrameDocuments();
  TreeModel& tree = w_.tvpsx;
  TreeNode* node = tree.selected();
  // Only a child of the hosted quotation node may be built.
  if (!node || !node->parent() || node->parent()->text() != kHostedQuotationNode) {
    ui_.ShowMessage(std::string(kHostedPriceWrongNode));
    return;
  }
  const std::string text = node->text();
  if (!BuildHostedPriceTable(FoliosetLibraryPath(paths_), w_.package, text, w_.pdfConfigStatus,
                             priceTableTexts(session_, policy_), ui_))
    return;
  // A node with children gets its watermark flag and its first child selected. A leaf instead gets
  // a new preview child.
  if (node->count() > 0) {
    if (text == kHostedSummaryNode) w_.TBYL_Need_Water = 1;
    if (text == kHostedItemisedNode) w_.FXBJ_Need_Water = 1;
    tree.select(node->child(0));
  } else {
    node->setState(kReviewPriceBuilt);
    node->parent()->setState(kReviewPricePartBuilt);
    const bool noSeal = node->request() && node->request()->sealNeed == "0";
    // The id is "90" followed by a number below 1,000,000; for example, 42 gives "9042".
    const unsigned n = random_(1000000);
    const std::string name = text + "预览";
    TreeNode* preview = AddReviewTreeNode(tree, "90" + std::to_string(n), name, "0", "1", noSeal ? "0" : "1", name,
                                          node);
    preview->setState(noSeal ? kReviewPreviewNoSeal : kReviewPreviewSeal);
    tree.select(preview);
  }
  // The rebuilt table must be sealed again.
  if (TreeNode* selected = tree.selected(); selected && selected->request())
    RemoveSealedId(w_.package.workingFile(WorkingFile::SealedIds), selected->request()->requestId);
  // The review tree is saved after every successful build.
  saveTreeFile(w_.package.workingFile(WorkingFile::ReviewTree), tree, TreeFileKind::Review,
               {runningExecutablePath(), 0, w_.gBidForId, 0});
}

}  // namespace quenby
