#include "workspace/classic/classic_outline_controller.h"

#include <filesystem>
#include <mutex>

#include "common/base64.h"
#include "common/logger.h"
#include "common/text.h"
#include "core/damaged_file.h"
#include "core/soap_services.h"
#include "platform/atomic_file.h"
#include "workspace/classic/classic_outline_recovery.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/leftovers.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/package/project_settings.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/tree_salvage.h"
#include "workspace/package/workspace_routines.h"

namespace fs = std::filesystem;

namespace quenby {

ClassicOutlineController::ClassicOutlineController(IClassicWorkspaceView& view, MainWindowState& state,
                                                   const ProgramPaths& paths, Session& session, ServerPolicy& policy,
                                                   THttpInteract& http, IPackageShell& shell,
                                                   ISigningFrameSetup& frames, IOutlineSelection& outline,
                                                   std::function<void(std::string_view)> log)
    : view_(view),
      w_(state),
      paths_(paths),
      session_(session),
      policy_(policy),
      http_(http),
      shell_(shell),
      frames_(frames),
      outline_(outline),
      log_(std::move(log)) {
  if (!log_) log_ = common::programLog;
}

void ClassicOutlineController::log(std::string_view text) const { log_(text); }

fs::path ClassicOutlineController::workingFile(WorkingFile file) const { return w_.package.workingFile(file); }

// ---- entering the workspace -----------------------------------------------------------------

bool ClassicOutlineController::btnBidMngClick() {
  shell_.clearPackageWorkspace();
  std::error_code ec;
  const std::string root = paths_.bidDocumentRoot.string();
  if (root.empty() || !fs::is_directory(root, ec)) {
    view_.showMessage(std::string(kBidFolderInvalidPrefix) + root + std::string(kBidFolderInvalidSuffix));
    shell_.openSettings();
    return false;
  }
  const ProjectRow* selected = shell_.selectedRow();
  if (!selected) {
    view_.showMessage(std::string(kNoProjectSelectedMessage));
    return false;
  }
  const ProjectRow row = *selected;  // the list may be refilled while we work

  if (!checkCaVersion(row)) return false;
  copyRow(row);

  // Quotation page.
  w_.FUrl = serverBaseFromServiceUrl(session_.tenderFileUrl);
  w_.priceurl = withPortParameter(w_.FUrl + "/quote/qryQuote/" + w_.package.packageId() + "/" + session_.supplierId,
                                  w_.priceport);
  view_.loadPriceUrl(w_.priceurl);

  if (!prepareFrame()) return false;

  // Bid folder. The package name comes from the server: only a plain folder name is used.
  if (!isSafeFileName(w_.package.packageName())) {
    view_.showMessage(std::string(kUnsafePackageMessage));
    return false;
  }
  w_.package.setBidFolder(paths_.bidDocumentRoot.string() + "/" + w_.package.packageName());
  ensureBidFolder();
  // An import killed after its list named the copy ends here, before the cleanup would take
  // the copy for a leftover; the list as the recovery below reads it (kept aside by one that
  // was stopped). The cleanup leaves what a list it cannot read may still name.
  const fs::path fileList = workingFile(WorkingFile::FileList);
  FinishedImports finished = finishInterruptedImports(
      unfinishedRecoveryAside(fileList, UnmarkedAside::Counts).value_or(fileList), w_.package.bidFolder());
  for (const FinishedImport& m : finished.moved)
    log("info:import finished: " + m.from.string() + " -> " + m.to.string());
  for (const std::string& failure : finished.failures) log("error:" + failure);
  for (const std::string& kept :
       removeLeftoversOfPackage(w_.package.bidFolder(), w_.package.dataFolder(), fileList, log_))
    view_.showMessage(kept);
  shell_.sayWhereDocumentsAre();

  view_.setControlVisible(ClassicControl::ButtonEllipse, false);
  view_.setControlVisible(ClassicControl::imgEncrypt, false);
  w_.package.setEncrypted(false);
  view_.setControlEnabled(ClassicControl::Pricesave, false);
  view_.setControlEnabled(ClassicControl::PriceSeal, false);
  view_.setControlEnabled(ClassicControl::btnPreview, true);

  restoreFileList();

  w_.tv.Tag = 1;
  w_.isnopsx.clear();
  reloadOrBuildOutline();
  if (terminatedByCheck_) return false;

  w_.curpcval = 1;
  view_.showPage(MainPage::Workspace);
  view_.placeSigningHost(MainPage::Workspace);
  view_.showDocumentPage("doc");
  view_.setControlVisible(ClassicControl::pnlJM_Saas, false);
  shell_.showGuide();
  return true;
}

bool ClassicOutlineController::checkCaVersion(const ProjectRow& row) {
  switch (quenby::checkCaVersion(row, session_, w_)) {
    case CaVersionVerdict::Pass: return true;
    case CaVersionVerdict::Warn: view_.showMessage(row[siCaVersionTipsTitle]); return true;
    case CaVersionVerdict::Refuse: break;
  }
  view_.showPage(MainPage::List);
  view_.showMessage(row[siCaVersionTipsTitle]);
  return false;
}

void ClassicOutlineController::copyRow(const ProjectRow& row) {
  copyProjectSettings(row, w_, session_, policy_);
  w_.pdfConfigStatus = row[siPdfConfigStatus];
  w_.pdfCountLimit = row[siPdfCountLimit];
  w_.package.setOfferTableName(row[siOfferPdfName]);

  view_.setApplicationTitle(w_.systemName);
  w_.gNeedAttatchMent = 0;
  view_.setStepCaption(std::string(kClassicStepCaption));
  w_.Is_zgys = w_.package.packageId().find('_') != std::string::npos ? "1" : "0";
  w_.TBYL_Need_Water = 0;
  w_.FXBJ_Need_Water = 0;
  w_.price_Islosd = "0";
}

bool ClassicOutlineController::prepareFrame() {
  std::string_view failure = w_.gCA.traits().outlineLoadFailure;
  if (failure.empty()) return true;
  try {
    frames_.prepareSigningFrame(w_.gCA, w_.environmentVersion);
    return true;
  } catch (const std::exception& e) {
    if (w_.gCA.traits().logsLoadFailure) log(std::string("error:") + e.what());
  } catch (...) {
    if (w_.gCA.traits().logsLoadFailure) log("error:unknown");
  }
  view_.showMessage(std::string(failure));
  view_.requestTerminate();
  return false;
}

bool ClassicOutlineController::ensureBidFolder() {
  std::error_code ec;
  fs::path folder = w_.package.bidFolderText();
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  if (ec) {
    log("error:" + folder.string() + ": " + ec.message());
    return false;
  }
  return true;
}

void ClassicOutlineController::restoreFileList() {
  const fs::path file = workingFile(WorkingFile::FileList);
  const common::LocalTime now = common::localNow();
  std::optional<fs::path> aside;
  RestoredFileList restored;
  // Nothing removes the list on purpose: missing beside a copy kept aside, it was lost in a
  // recovery (of this build or of one that renamed first), marked or not.
  if (std::optional<fs::path> unfinished = unfinishedRecoveryAside(file, UnmarkedAside::Counts)) {
    // A recovery stopped before the list was written again: it is made from the kept copy.
    aside = unfinished;
    restored = quenby::restoreFileList(*aside, w_.package.bidFolderText(), now);
    log("error:" + file.string() + ": recovery from " + aside->string() + " was not finished" +
        (restored.damage.empty() ? std::string() : ": " + restored.damage));
    if (restored.damage.empty()) restored.damage = "recovery not finished";
  } else {
    restored = quenby::restoreFileList(file, w_.package.bidFolderText(), now);
  }
  if (!restored.damage.empty()) {
    std::string error;
    if (!aside) {
      log("error:" + file.string() + ": " + restored.damage);
      // The damaged list stays in place until the new one is written over it.
      aside = keepDamagedFileBeside(file, now, &error);
    }
    if (aside) {
      log("info:" + file.string() + " kept as " + aside->string() + "; listed again: " +
          std::to_string(restored.recovered) + " read back, " + std::to_string(restored.found) + " found");
      try {
        writeFileList(file, restored.rows);
        if (!endRecovery(file, &error)) log("error:" + error);
      } catch (const std::exception& e) {
        // The damaged list stays in place: the next opening lists again.
        log(std::string("error:") + e.what());
      }
    } else {
      log("error:" + error);
    }
    std::string instead = std::string(kFileListRebuiltPrefix) + std::to_string(restored.rows.size() - 1) +
                          std::string(kFileListRebuiltSuffix);
    if (restored.found > 0) instead += std::string(kFileListStoredNames);
    view_.showMessage(damagedFileMessage(kFileListWhat, file, aside, instead));
  }
  view_.setFileListRows(restored.rows);
  view_.setControlVisible(ClassicControl::ListView1, false);
}

void ClassicOutlineController::rebuildOutline(const std::string& message, std::span<const WorkingFile> discarded) {
  view_.showMessage(message);
  std::error_code ec;
  for (WorkingFile kind : discarded) {
    // Removed on purpose: never read as a recovery stopped half-way afterwards.
    fs::path f = workingFile(kind);
    removeWorkingFile(f, ec);
    if (ec) log("error:" + f.string() + ": " + ec.message());
  }
  LoadOutlineFromServer();
}

void ClassicOutlineController::reloadOrBuildOutline() {
  terminatedByCheck_ = false;
  std::error_code ec;
  const fs::path file = workingFile(WorkingFile::Tree);
  // A recovery stopped between keeping the damaged file aside and writing the new one (its
  // marker still there) is finished now, never taken for a first opening.
  std::optional<fs::path> unfinished;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    unfinished = unfinishedRecoveryAside(file);
    if (!unfinished) {
      LoadOutlineFromServer();
      return;
    }
  }

  PackageCheck check;
  try {
    check = shell_.checkProjectVersion();
  } catch (const std::exception& e) {
    // The server cannot be asked now: say so, and keep the outline the user has worked on.
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kOutlineServiceFailureMessage));
    check = PackageCheck{};
  }
  if (check.verdict == PackageVerdict::Restart) {
    terminatedByCheck_ = true;
    return;
  }
  if (check.verdict == PackageVerdict::Discard) {
    rebuildOutline(std::string(kPackageChangedMessage), kDiscardedOnChange);
    return;
  }
  if (unfinished) {
    log("error:" + file.string() + ": recovery from " + unfinished->string() + " was not finished");
    recoverDamagedOutline(unfinished);
    return;
  }

  OutlineLoad loaded;
  std::string damage;
  try {
    loaded = LoadOutlineTree(w_);
    if (loaded.nil) damage = "the outline file holds no element";
  } catch (const std::exception& e) {
    damage = e.what();
  }
  if (!damage.empty()) {
    // The parser's words are for the log; the user is told which file, where it went and what
    // came back. The damaged file stays in place until the new outline is written over it.
    log("error:" + file.string() + ": " + damage);
    std::string error;
    std::optional<fs::path> aside = keepDamagedFileBeside(file, common::localNow(), &error);
    log(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);
    recoverDamagedOutline(aside);
    return;
  }
  // A run killed after it wrote the recovered file, before its marker went.
  if (std::string error; !endRecovery(file, &error)) log("error:" + error);
  if (loaded.started) view_.highlightButton(ClassicControl::btnBidMng);
  if (loaded.encrypted) showEncrypted();
  if (loaded.attachmentEnabled) view_.setControlEnabled(ClassicControl::btnUploadAttach, true);
  selectFirstPartWithDocument();
}

void ClassicOutlineController::recoverDamagedOutline(const std::optional<fs::path>& aside) {
  const fs::path file = workingFile(WorkingFile::Tree);
  // What the damaged file still says, read where it is kept (it may be gone from its place), or
  // in its place when it could not be kept aside.
  SalvagedTree kept;
  std::error_code ec;
  const fs::path source = aside ? *aside : file;
  if (fs::is_regular_file(fs::symlink_status(source, ec)))
    if (auto bytes = readWholeFile(source)) kept = salvageTreeFile(*bytes);
  std::string instead(kOutlineRefetched);
  if (LoadOutlineFromServer()) {
    const bool quotationKept = fs::is_regular_file(workingFile(WorkingFile::Price), ec);
    OutlineRecovery back = recoverOutline(w_.tv, kept, w_.package.bidFolder(), quotationKept);
    log("info:" + file.string() + ": outline made again; kept items read: " + std::to_string(kept.items.size()) +
        ", documents " + std::to_string(back.documents) + ", marks " + std::to_string(back.marked) + ", deviations " +
        std::to_string(back.deviations) + ", tables " + std::to_string(back.tables) +
        (back.encrypted ? ", encrypted" : ""));
    instead += outlineRecoveryText(back);
    if (back.started) view_.highlightButton(ClassicControl::btnBidMng);
    if (back.encrypted) showEncrypted();
    // Written at once: the recovery is over, and the damaged file is replaced only now. One
    // that could not be kept aside is not written over unseen: it stays until the supplier
    // changes the outline, and the next opening recovers from it again.
    std::string error;
    if (aside && saveOutline() && !endRecovery(file, &error)) log("error:" + error);
    selectFirstPartWithDocument();
  } else {
    instead += std::string(kOutlineNotFetched);
  }
  view_.showMessage(damagedFileMessage(kOutlineFileWhat, file, aside, instead));
}

bool ClassicOutlineController::saveOutline() {
  try {
    SaveOutlineTree(w_);
    return true;
  } catch (const std::exception& e) {
    // What was there stays: the next opening recovers again.
    log(std::string("error:") + e.what());
    return false;
  }
}

void ClassicOutlineController::showEncrypted() {
  w_.package.setEncrypted(true);
  view_.setControlVisible(ClassicControl::imgEncrypt, true);
  view_.highlightButton(ClassicControl::RightButton1);
}

void ClassicOutlineController::selectFirstPartWithDocument() {
  if (w_.tv.empty()) return;
  TreeNode* first = w_.tv.top(0);
  if (first->state() == oiReviewPartImported || first->state() == oiReviewPartSealed) outline_.selectOutlineNode(first);
}

// ---- building the outline ---------------------------------------------------------------------

bool ClassicOutlineController::LoadOutlineFromServer() {
  w_.tv.clear();
  ensureBidFolder();

  std::string decoded;
  try {
    std::string reply = http_.getAllRequests(w_.package.packageId(), session_.supplierId, w_.updateVersion);
    auto bytes = common::base64Decode(reply);
    if (!bytes) throw std::runtime_error("outline reply is not Base64");
    decoded = std::move(*bytes);
    writeFileAtomically(workingFile(WorkingFile::ServerReply), decoded);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kOutlineServiceFailureMessage));
    return false;
  }

  common::Json reply;
  try {
    reply = common::Json::parse(common::ansiToUtf8(decoded));
  } catch (const common::JsonError& e) {
    log(std::string("error:outline reply is not JSON: ") + e.what());
    view_.showMessage(std::string(kOutlineServiceFailureMessage));
    return false;
  }

  OutlineAddress address{w_.FUrl, w_.package.packageId(), session_.supplierId, w_.priceport};
  OutlineBuild built = buildOutlineFromReply(reply, address, w_.tv);
  if (!built.ok()) {
    view_.showMessage(built.message);
    return false;
  }
  if (built.noReviewItems) w_.isnopsx = "1";
  if (built.needsAttachment) w_.gNeedAttatchMent = 1;

  if (const ProjectRow* row = shell_.selectedRow()) w_.gBidForId = (*row)[siBidforId];
  log("info: BidForId:" + w_.gBidForId);
  log("info: SupplierId:" + session_.supplierId);
  log("info: PackageId:" + w_.package.packageKey());
  return true;
}

}  // namespace quenby
