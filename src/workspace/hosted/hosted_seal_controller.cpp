/*
 * Runs the hosted workflow's seal step. btnSaasGZClick checks that uploads are complete and review
 * items are marked, moves the package to the seal step, sets aside a damaged seal tree file, then
 * rebuilds that file with BuildSealTree from the upload tree and the review tree's quotation part
 * and loads it into tvgz. tvgzChange shows the selected node's document in the signing frame.
 * signaturesaas and delsignaturesaas set a node's seal state through recordSeal, which saves the
 * tree and the list of sealed request ids that BuildSealTree reads on the next rebuild.
 */
#include "workspace/hosted/hosted_seal_controller.h"

#include <mutex>
#include <system_error>

#include "common/logger.h"
#include "core/damaged_file.h"
#include "core/utils.h"
#include "platform/atomic_file.h"
#include "workspace/hosted/hosted_checks.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/sealed_ids.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAttachmentPartCaption = "附件上传";

// Nodes without a record or action type, and the two price-table nodes, keep their own state.
// Nodes needing a seal are sealed only when their id is in the sealed-id list; all others get
// kSealNotNeededState.
int sealStateOf(const TreeNode& n, const std::string& gzinfo) {
  const TRequest* r = n.request();
  if (!r || r->actionType.empty() || r->requestName == "开标一览表" || r->requestName == "分项报价表") return n.state();
  if (r->sealNeed == "1") return sealedIdListed(gzinfo, r->requestId) ? kSealedState : kSealMissingState;
  return kSealNotNeededState;
}

void copySealItem(TreeModel& into, TreeNode* parent, const TreeNode& src, const std::string& gzinfo) {
  // A source node without a record gets an empty TRequest, so every copied node has one.
  auto record = std::make_unique<TRequest>(src.request() ? *src.request() : TRequest{});
  if (record->requestName == "开标一览表预览") record->requestName = "开标一览表盖章";
  if (record->requestName == "分项报价表预览") record->requestName = "分项报价表盖章";
  int image = src.imageIndex(), selected = src.selectedIndex();
  int state = sealStateOf(src, gzinfo);
  // The indexes change only when the computed state differs, so a node that keeps its state also
  // keeps its own images.
  if (state != src.state()) image = selected = state;
  TreeNode* node = into.add(parent, src.text(), std::move(record));
  node->setIndexes(image, selected);
  // Recursion copies the whole subtree, applying the same renaming and state rules at every depth.
  for (int i = 0; i < src.count(); ++i) copySealItem(into, node, *src.child(i), gzinfo);
}

// An empty path falls back to the running executable's path.
std::string appOr(const std::string& app) { return app.empty() ? runningExecutablePath() : app; }

}  // namespace

void BuildSealTree(const MainWindowState& w, const std::string& appPath) {
  // A missing or unreadable id file reads as empty, so every node needing a seal starts as
  // missing.
  std::string gzinfo = readWholeFile(w.package.workingFile(WorkingFile::SealedIds)).value_or("");
  TreeModel built;
  const TreeModel& up = w.tvsaas;
  // Order in the seal tree: upload parts up to the first attachment part, then the review tree's
  // quotation part, then every attachment part. Non-attachment parts after the first attachment
  // part are not copied.
  for (int i = 0; i < up.topCount() && up.top(i)->text() != kAttachmentPartCaption; ++i)
    copySealItem(built, nullptr, *up.top(i), gzinfo);
  for (int i = 0; i < w.tvpsx.topCount(); ++i)
    if (w.tvpsx.top(i)->text() == kQuotationPartCaption) copySealItem(built, nullptr, *w.tvpsx.top(i), gzinfo);
  for (int i = 0; i < up.topCount(); ++i)
    if (up.top(i)->text() == kAttachmentPartCaption) copySealItem(built, nullptr, *up.top(i), gzinfo);
  saveTreeFile(w.package.workingFile(WorkingFile::SealTree), built, TreeFileKind::Seal,
               {appOr(appPath), up.Tag, w.gBidForId, 0});
}

HostedSealController::HostedSealController(IHostedWorkspaceView& view, IUploadView& uploadView, MainWindowState& state,
                                           IStepFrames& frames, IPriceHashes& hashes, std::string appPath)
    : view_(view), upload_(uploadView), w_(state), frames_(frames), hashes_(hashes), appPath_(appOr(appPath)) {}

void HostedSealController::btnSaasGZClick(bool projectSelected) {
  if (!projectSelected) {
    view_.showMessage(std::string(kNoProjectSelectedMessage));
    return;
  }
  if (view_.activePage() == MainPage::List || w_.curpcval == 0) {
    view_.showMessage(std::string(kSealBeforeUploadMessage));
    return;
  }
  if (std::string missing = FindMissingUpload(w_.tvsaas); !missing.empty()) {
    view_.showMessage(std::string(kSealUploadIncompletePrefix) + missing + "!");
    return;
  }
  // The review check runs only when the review tree file exists; an error from exists() counts as
  // absent and skips it.
  std::error_code ec;
  if (fs::exists(w_.package.workingFile(WorkingFile::ReviewTree), ec)) {
    if (std::string unmarked = FindUnmarkedReviewItem(w_.tvpsx); !unmarked.empty()) {
      view_.showMessage(std::string(kSealUnmarkedPrefix) + unmarked + "!");
      return;
    }
  }
  w_.package.setHostedStep(HostedStep::Seal);
  view_.setStepCaption(std::string(kSealStepCaption));
  view_.setControlEnabled(MainControl::fcShapeBtn9, true);
  if (w_.gCA.traits().sealReports) frames_.prepareProjectFrame(w_.gCA);
  // Set before the rebuild, marking the seal step as reached for later clicks.
  w_.curpcval = 1;
  view_.showSealWorkspace();
  // Moved aside before BuildSealTree overwrites the file, so the damaged contents survive under
  // another name.
  keepDamagedSealTreeAside();
  BuildSealTree(w_, appPath_);
  LoadSealTree();
  view_.restoreBrowserPanel();
  for (auto b : {UploadButton::saasinpdf, UploadButton::saasdelpdf, UploadButton::affixup, UploadButton::affixdel})
    upload_.setButtonVisible(b, false);
  upload_.refresh();
}

void HostedSealController::keepDamagedSealTreeAside() {
  const fs::path file = w_.package.workingFile(WorkingFile::SealTree);
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as damage; a status error reads as
  // absent and nothing happens.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return;
  std::string damage;
  if (!fs::is_regular_file(status)) {
    damage = "not a regular file";
  } else {
    TreeModel kept;
    try {
      // A file that loads but holds no node is damage too; a load exception's text becomes the
      // reason.
      if (loadTreeFile(file, TreeFileKind::Seal, kept).nil) damage = "the seal tree file holds no node";
    } catch (const std::exception& e) {
      damage = e.what();
    }
  }
  if (damage.empty()) return;
  // The seal states live in ".gzinfo"; the tree itself is made from the other two each time.
  common::programLog("error:" + file.string() + ": " + damage);
  std::string error;
  std::optional<fs::path> aside = keepDamagedFileAside(file, common::localNow(), &error);
  common::programLog(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);
  view_.showMessage(damagedFileMessage(kSealTreeFileWhat, file, aside, kSealTreeRebuilt));
}

void HostedSealController::LoadSealTree() {
  LoadedTreeFile f = loadTreeFile(w_.package.workingFile(WorkingFile::SealTree), TreeFileKind::Seal, w_.tvgz);
  // On nil, tvgz's Tag is not updated from the file.
  if (f.nil) {
    view_.showMessage("nil");
    return;
  }
  w_.tvgz.Tag = f.state;
}

void HostedSealController::SaveSealTree() {
  saveTreeFile(w_.package.workingFile(WorkingFile::SealTree), w_.tvgz, TreeFileKind::Seal,
               {appPath_, w_.tvgz.Tag, w_.gBidForId, 0});
  // Each id on a node imaged kSealedState is followed by a comma and the list ends in "\r\n", e.g.
  // "12,15,\r\n"; sealStateOf looks ids up in this text.
  std::string ids;
  w_.tvgz.forEach([&](TreeNode& n) {
    if (n.imageIndex() == kSealedState && n.request()) ids += n.request()->requestId + ",";
  });
  writeFileAtomically(w_.package.workingFile(WorkingFile::SealedIds), ids + "\r\n");
}

void HostedSealController::tvgzChange(TreeNode* node) {
  IUploadFrame* f = frame();
  // No selection closes whatever frame is open and touches no buttons.
  if (!node) {
    frames_.closeAnyFrame(w_.gCA);
    return;
  }
  bool encrypted = upload_.encryptedMarkerShown();
  // Seal tools stay off once the encrypted marker is shown.
  if (f) f->enableSealTools(!encrypted);
  TRequest empty;
  const TRequest& r = node->request() ? *node->request() : empty;
  bool sealStep = w_.package.hostedStep() == HostedStep::Seal;
  // The seal-needed suffix is added only in the seal step.
  upload_.setNodeText(sealStep && r.sealNeed == "1" ? node->text() + std::string(kNeedsSealSuffix) : node->text());
  for (auto b : {UploadButton::saasinpdf, UploadButton::saasdelpdf, UploadButton::affixup, UploadButton::affixdel})
    upload_.setButtonVisible(b, false);
  upload_.refresh();

  auto open = [&] {
    // The hint names the document shown, so selecting a node whose file is already open does not
    // reopen it.
    if (!f || r.bookMark == f->hint()) return;
    f->closeDocuments();
    f->open(r.bookMark);
    f->setHint(r.bookMark);
  };
  auto close = [&] {
    if (!f) return;
    f->closeDocuments();
    f->setHint("");
  };
  // The upload buttons only appear in the upload step of a package not yet encrypted.
  bool uploadStep = w_.package.hostedStep() == HostedStep::Upload && !encrypted;
  if (r.actionType == "0") {
    upload_.showUploadPage(UploadPage::doc);
    if (uploadStep) {
      upload_.setButtonVisible(UploadButton::saasinpdf, true);
      upload_.setButtonVisible(UploadButton::saasdelpdf, true);
    }
    int s = node->state();
    // Only these states carry a document; any other state closes what is shown.
    if (s == 3 || (s >= 10 && s <= 13)) {
      open();
      if (f && r.sealNeed == "0") f->enableSealTools(false);
    } else {
      close();
    }
  } else if (r.actionType == "1") {
    upload_.setDocCaption(node->text());
    // A child of the quotation part gets its caption only; the document page and the frame are
    // left as they are.
    if (node->parent() && node->parent()->text() == kQuotationPartCaption) return;
    upload_.showUploadPage(UploadPage::doc);
    if (node->text().empty()) {
      close();
      return;
    }
    open();
    if (!f) return;
    if (r.sealNeed == "0") f->enableSealTools(false);
    // The price PDFs tell the frame which working price file belongs to them.
    if (r.bookMark.find("price_fxbjb.pdf") != std::string::npos)
      f->setPriceFile(w_.package.workingFile(WorkingFile::SubPrice).string());
    else if (r.bookMark.find("price_tbylb.pdf") != std::string::npos)
      f->setPriceFile(w_.package.workingFile(WorkingFile::Price).string());
  } else if (r.actionType == "2") {
    upload_.showUploadPage(UploadPage::affix);
    if (uploadStep) {
      upload_.setButtonVisible(UploadButton::affixup, true);
      upload_.setButtonVisible(UploadButton::affixdel, true);
    }
    upload_.setAffixName(r.importedOriginalFileName);
  }
}

bool HostedSealController::recordSeal(const std::string& pdf, const std::string& priceFile, bool sealed) {
  try {
    TreeNode* node = w_.tvgz.selected();
    // The frame reports on the document it shows; the selected node normally is that one.
    if (!node || !node->request() || (!pdf.empty() && node->request()->bookMark != pdf)) {
      TreeNode* shown = nullptr;
      if (!pdf.empty())
        w_.tvgz.forEach([&](TreeNode& n) {
          if (!shown && n.request() && n.request()->bookMark == pdf) shown = &n;
        });
      if (shown) node = shown;
    }
    // No selection and no match: nothing is recorded.
    if (!node) return false;
    node->setState(sealed ? kSealedState : kSealMissingState);
    SaveSealTree();
    // A hash is built only for the two price PDFs and only when a price file is given.
    if (!pdf.empty() && !priceFile.empty() &&
        (pdf.find("price_fxbjb.pdf") != std::string::npos || pdf.find("price_tbylb.pdf") != std::string::npos))
      hashes_.buildPdfHash(pdf, priceFile);
    return true;
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
  } catch (...) {
  }
  return false;
}

bool HostedSealController::signaturesaas(const std::string& APdfFile, const std::string& APriceFile) {
  try {
    // An empty path skips the PDF test and marks the selected node.
    if (!APdfFile.empty() && !IsPdfFile(APdfFile)) {
      view_.showMessage(std::string(kSealedNotPdfMessage));
      return false;
    }
  } catch (...) {
    return false;
  }
  return recordSeal(APdfFile, APriceFile, true);
}

bool HostedSealController::delsignaturesaas(const std::string& APdfFile, const std::string& APriceFile) {
  // No PDF test here: removing a seal only sets the node back to kSealMissingState.
  return recordSeal(APdfFile, APriceFile, false);
}

}  // namespace quenby
