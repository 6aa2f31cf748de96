/*
 * Runs the upload step of the hosted workspace, with helpers shared by the review and seal steps.
 * Selecting a node chooses the page, buttons and frame document from the item's action type and
 * the current step. A hosted import is copied under a fresh name into a staging folder, stamped,
 * named in the saved upload tree and only then moved into place; `finishInterruptedUploads`
 * completes that order after a kill. Classic deviation PDFs go straight to a fixed name, with the
 * old table renamed aside until the new one is stamped. Every change writes the upload tree's file
 * through `save`.
 */
#include "workspace/hosted/hosted_upload_controller.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "common/ascii.h"
#include "common/datetime.h"
#include "common/logger.h"
#include "common/random.h"
#include "core/utils.h"
#include "platform/disk_full.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/review_marking_controller.h"  // the encrypted-bid message
#include "workspace/hosted/sealed_ids.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/leftovers.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/workspace_routines.h"

namespace quenby {

namespace fs = std::filesystem;

std::string attachmentNotOpenedMessage(const std::string& file) {
  return "没有找到可以打开该附件的程序。附件位于：\n" + file;
}

std::string importFailedMessage(std::string_view chosen) {
  return "“" + std::string(chosen) + "”导入失败，请检查系统设置的投标文件路径是否正确，或换个路径。";
}

std::string deviationDeleteFailedMessage(std::string_view path) {
  return "无法删除偏离表PDF文件：\r\n" + std::string(path) + "\r\n" + "请检查文件是否正确！";
}

// `newGuid` gives the GUID in braces, so the first and last characters are dropped. For "{AB12-…}"
// and "Scan.PDF" the result is "AB12-….PDF". A chosen file without an extension gives the bare
// GUID.
std::string newCopyName(const fs::path& chosen) {
  std::string guid = common::newGuid();  // "{...}"
  return guid.substr(1, guid.size() - 2) + chosen.extension().string();
}

// The checks run in order: the folder must be set, `isSafeFileName` must pass, and no byte may be
// below 0x20. Then the joined path, lexically normalised, must have the folder itself as its
// parent.
std::optional<fs::path> bidFolderEntry(const fs::path& bidFolder, std::string_view name) {
  if (bidFolder.empty() || !isSafeFileName(name)) return std::nullopt;
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return std::nullopt;
  fs::path p = bidFolder / std::string(name);
  // The comparison is purely lexical and never touches the disk. For folder "D:/bid", the name
  // "a.pdf" passes because its parent is "D:/bid". Any name that normalises to another level is
  // refused.
  if (p.lexically_normal().parent_path() != bidFolder.lexically_normal()) return std::nullopt;
  return p;
}

bool attachmentTypeAccepted(std::string_view importedFileType, std::string_view extLower) {
  // This is a substring search in the item's accepted-types text. The empty extension is refused
  // first, because an empty string would be found in any text.
  return !extLower.empty() && importedFileType.find(extLower) != std::string_view::npos;
}

size_t finishInterruptedUploads(const fs::path& uploadTree, const fs::path& bidFolder,
                                const std::function<void(std::string_view)>& log) {
  std::error_code ec;
  // `symlink_status` does not follow links, so a link at the tree's path counts as no tree.
  // Nothing is brought in then.
  if (bidFolder.empty() || !fs::is_regular_file(fs::symlink_status(uploadTree, ec))) return 0;
  std::set<std::string> named;
  try {
    TreeModel tree;
    loadTreeFile(uploadTree, TreeFileKind::Upload, tree);
    // An item counts only when its `bookMark` equals the bid folder joined with its stored name. A
    // copy merely mentioned elsewhere is never moved.
    tree.forEach([&](TreeNode& n) {
      const TRequest* r = n.request();
      if (r && !r->importedFileName.empty() && fs::path(r->bookMark) == bidFolder / r->importedFileName)
        named.insert(r->importedFileName);
    });
  } catch (const std::exception& e) {
    // An unreadable tree names nothing. Returning 0 here leaves every staging folder for the
    // cleanup to keep.
    if (log) log(std::string("error:") + e.what());
    return 0;
  }
  if (named.empty()) return 0;
  // A PDF copy was stamped before the tree named it: it must read as one.
  StagedCopiesBrought done = bringStagedCopiesIntoPlace(
      bidFolder, [&](const std::string& stored) { return named.contains(stored); },
      [](const fs::path& copy) { return !isPdfAttachment(copy) || IsReadablePdfFile(copy); });
  if (log) {
    for (const BroughtIntoPlace& m : done.moved) log("info:brought an interrupted import into place: " + m.to.string());
    for (const std::string& f : done.failures) log("error:" + f);
  }
  // The count is only of copies actually moved; failures are logged and not counted.
  return done.moved.size();
}

namespace {

// The trees stay disabled while a handler runs and are enabled again on every way out.
class TreesDisabled {
 public:
  explicit TreesDisabled(IUploadView& v) : v_(v) { v_.setTreesEnabled(false); }
  ~TreesDisabled() { v_.setTreesEnabled(true); }

 private:
  IUploadView& v_;
};

// Only the import fields are cleared. The node's state, the request id and the file in the bid
// folder stay as they are.
void clearImport(TRequest& r) {
  r.bookMark.clear();
  r.importedFileName.clear();
  r.importedOriginalFileName.clear();
}

}  // namespace

HostedUploadController::HostedUploadController(IUploadView& view, MainWindowState& state, const Session& session,
                                               const ServerPolicy& policy, IStepFrames& frames, IPriceHashes& hashes,
                                               IReviewVolumes* review, IOutlineSelection* outline, IFileCopier& copier)
    : view_(view),
      w_(state),
      session_(session),
      policy_(policy),
      frames_(frames),
      hashes_(hashes),
      review_(review),
      outline_(outline),
      copier_(copier) {}

std::string HostedUploadController::watermarkText1() const {
  // The first 19 characters of the log stamp give the date and time to the second. The two
  // watermark texts differ only in what precedes that stamp.
  return w_.watermarking + " " + common::formatLogStamp(common::localNow()).substr(0, 19);
}

std::string HostedUploadController::watermarkText2() const {
  return session_.orgName + " " + common::formatLogStamp(common::localNow()).substr(0, 19);
}

void HostedUploadController::save() {
  // This always writes the `.tree` working file of the open package, whichever tree the caller
  // changed.
  saveTreeFile(w_.package.workingFile(WorkingFile::Tree), w_.tvsaas, TreeFileKind::Upload,
               {runningExecutablePath(), w_.tvsaas.Tag, w_.gBidForId, 0});
}

void openInFrame(IUploadFrame* f, const std::string& file) {
  // The hint records what the frame shows. When the same file is asked for again, nothing is
  // closed or reopened. A null frame does nothing.
  if (!f || file == f->hint()) return;
  f->closeDocuments();
  f->open(file);
  f->setHint(file);
}

void closeFrame(IUploadFrame* f) {
  if (!f) return;
  f->closeDocuments();
  f->setHint("");
}

bool preparePricePdf(TRequest& r, int& needWater, const std::string& pdf, const std::string& priceFile,
                     const PricePdfStep& step) {
  // Setting `needWater` to 1 forces the whole preparation again by discarding the stored path. Any
  // non-empty `bookMark` means the work is already done, so the frame is not touched.
  if (needWater == 1) r.bookMark.clear();
  if (!r.bookMark.empty()) return true;
  IUploadFrame* f = step.frame;
  openInFrame(f, pdf);
  // A failed check returns without a message and leaves `bookMark` empty. The next selection then
  // tries again from the start.
  if (!step.hashes.checkPdfHash(pdf, priceFile)) return false;
  // Without a frame the watermark is skipped, but the hash is still checked and built.
  if (f && f->waterMark(pdf, step.text1, step.text2) != 1) {
    f->closeDocuments();
    if (step.showMessage) step.showMessage(std::string(kWatermarkFailureMessage));
    return false;
  }
  // `needWater` is reset and the path stored only after the hash is written. A failure at any
  // earlier step leaves the PDF to be prepared again.
  if (!step.hashes.buildPdfHash(pdf, priceFile)) return false;
  needWater = 0;
  r.bookMark = pdf;
  if (step.save) step.save();
  if (f) f->setPriceFile(priceFile);
  return true;
}

bool HostedUploadController::sizeAllowed(const fs::path& chosen) {
  std::int64_t size = FileSizeOf(chosen);
  // The limit is widened to 64 bits before multiplying, so a large megabyte value cannot overflow
  // int. For 20 the limit is 20971520 bytes, and a file of exactly that size passes.
  if (size > static_cast<std::int64_t>(policy_.singleFileSizeMb) * 1048576) {
    view_.showMessage(fileTooLargeMessage(policy_.singleFileSizeMb));
    return false;
  }
  return true;
}

// ---- selecting a node --------------------------------------------------------------------

bool HostedUploadController::quotationSummary(TreeNode* node, IUploadFrame* f) {
  TRequest& r = *node->request();
  view_.showUploadPage(UploadPage::doc);
  // A node without text closes the frame and reports false. `tvsaasChange` then returns before
  // `refresh`.
  if (node->text().empty()) {
    closeFrame(f);
    return false;
  }
  PricePdfStep step{f,
                    hashes_,
                    [this] { save(); },
                    [this](const std::string& m) { view_.showMessage(m); },
                    watermarkText1(),
                    watermarkText2()};
  if (!preparePricePdf(r, w_.TBYL_Need_Water, (fs::path(w_.package.bidFolderText()) / "price_tbylb.pdf").string(),
                       w_.package.workingFile(WorkingFile::Price).string(), step))
    return false;
  // Reached both after a fresh preparation and when `bookMark` was already set. In either case the
  // stored price PDF is what the frame shows.
  openInFrame(f, r.bookMark);
  if (f && r.sealNeed == "0") f->enableSealTools(false);
  return true;
}

void HostedUploadController::tvsaasChange(TreeNode* node) {
  // With nothing selected, any step frame for `gCA` is closed and the page is left as it was.
  if (!node) {
    frames_.closeAnyFrame(w_.gCA);
    return;
  }
  IUploadFrame* f = frame();
  bool encrypted = view_.encryptedMarkerShown();
  if (f) f->enableSealTools(!encrypted);

  // The local empty record lets a node without a request still get its text and hidden buttons.
  // Its empty action type matches no branch.
  TRequest empty;
  TRequest& r = node->request() ? *node->request() : empty;
  // The import and delete buttons appear only in the upload step of an unencrypted bid. The seal
  // step only marks items needing a seal in the node text.
  bool uploadStep = w_.package.hostedStep() == HostedStep::Upload && !encrypted;
  view_.setNodeText(w_.package.hostedStep() == HostedStep::Seal && r.sealNeed == "1"
                        ? node->text() + std::string(kNeedsSealSuffix)
                        : node->text());
  // All four buttons are hidden first, so only those chosen below show.
  for (auto b : {UploadButton::saasinpdf, UploadButton::saasdelpdf, UploadButton::affixup, UploadButton::affixdel})
    view_.setButtonVisible(b, false);

  if (r.actionType == "0") {
    view_.showUploadPage(UploadPage::doc);
    if (uploadStep) {
      view_.setButtonVisible(UploadButton::saasinpdf, true);
      view_.setButtonVisible(UploadButton::saasdelpdf, true);
    }
    // Only nodes in state 3, 10 or 11 open their stored file. Any other state clears the frame.
    int s = node->state();
    if (s == 3 || s == 10 || s == 11) {
      openInFrame(f, r.bookMark);
      if (f && r.sealNeed == "0") f->enableSealTools(false);
    } else {
      closeFrame(f);
    }
  } else if (r.actionType == "1") {
    view_.setDocCaption(node->text());
    if (node->parent() && node->parent()->text() == kQuotationPartCaption) {
      view_.showUploadPage(UploadPage::price);
      std::string priceFile = w_.package.workingFile(WorkingFile::Price).string();
      // The price-part item always points at the working price file. The tree is saved only when
      // that path changed.
      if (r.bookMark != priceFile) {
        r.bookMark = priceFile;
        save();
      }
    } else if (!quotationSummary(node, f)) {
      return;
    }
  } else if (r.actionType == "2") {
    view_.showUploadPage(UploadPage::affix);
    if (uploadStep) {
      view_.setButtonVisible(UploadButton::affixup, true);
      view_.setButtonVisible(UploadButton::affixdel, true);
    }
    view_.setAffixName(r.importedOriginalFileName);
  }
  view_.refresh();
}

// ---- PDF import and deletion -------------------------------------------------------------

// The buttons stay where a user can press them (a deviation item shows them even then).
bool HostedUploadController::refusedWhileEncrypted() {
  if (!view_.encryptedMarkerShown()) return false;
  view_.showMessage(std::string(kEncryptedChangeMessage));
  return true;
}

void HostedUploadController::saasinpdfClick() {
  // `uaSaas` selects the hosted upload tree; every other attachment kind works on the classic
  // outline's selected node.
  bool hosted = w_.UploadAttactment == TUploadAttactment::uaSaas;
  TreeNode* node = hosted ? w_.tvsaas.selected() : w_.tv.selected();
  if (!node || !node->request() || refusedWhileEncrypted()) return;
  auto chosen = view_.choosePdf();
  if (!chosen) return;
  // The trees are disabled only after the file chooser returns, and stay disabled until this
  // handler leaves.
  TreesDisabled off(view_);
  const std::string chosenText = chosen->string();

  try {
    // `refusePdfImport` can throw, for instance while reading the file. The exception is logged
    // and shown as a plain import failure.
    if (auto refusal = refusePdfImport(*chosen, policy_.singleFileSizeMb)) {
      view_.showMessage(*refusal);
      return;
    }
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    view_.showMessage(importFailedMessage(chosenText));
    return;
  }

  if (hosted) {
    importIntoUploadTree(node, *chosen);
    return;
  }
  std::string name = w_.UploadAttactment == TUploadAttactment::uaTechDeviation ? "techDeviation.pdf"
                                                                               : "bidDeviation.pdf";
  auto target = bidFolderEntry(w_.package.bidFolderText(), name);
  if (!target) {
    view_.showMessage(importFailedMessage(chosenText));
    return;
  }
  std::error_code ec;
  // A table a killed run set aside goes back before anything is written under its name: the
  // new one never hides it, and no later cleanup takes it for replaced.
  if (const std::optional<NotPutBack> kept = putBackSetAside(*target)) {
    common::programLog("error:cannot put back " + kept->aside.string());
    view_.showMessage(setAsideNotPutBackMessage(*kept));
    return;
  }
  // A deviation PDF that is replaced is kept aside until the new one is stamped.
  std::optional<fs::path> backup;
  WriterLock heldAside;  // while it is aside, a start-up elsewhere leaves it be
  if (fs::exists(*target, ec)) {
    // Declining leaves the old table under its name; nothing has been renamed or locked yet.
    if (!view_.askYesNo(std::string(kDeviationReplaceQuestion))) return;
    // `heldAside` stays held until this handler returns, so the lock covers the copy, the stamp
    // and the final removal.
    backup = asideWhileReplaced(*target);
    heldAside = lockWhileSetAside(*target);
    // Never written over: a table that cannot be set aside stays, and nothing is imported.
    if (const int err = renameNoReplace(*target, *backup)) {
      common::programLog("error:cannot set aside " + target->string() + ": " + std::strerror(err));
      view_.showMessage(importFailedMessage(chosenText));
      return;
    }
  }
  // Back under its name, never over anything; where it cannot go, the supplier is told where it is.
  auto putBack = [&] {
    if (!backup) return;
    if (const int err = renameNoReplace(*backup, *target)) {
      common::programLog("error:cannot put back " + backup->string() + ": " + std::strerror(err));
      // The last argument tells the message whether the name was already taken again (EEXIST or
      // ENOTEMPTY). Other errors leave the table unmovable at its aside path.
      view_.showMessage(setAsideNotPutBackMessage({*backup, *target, err == EEXIST || err == ENOTEMPTY}));
    }
  };
  // `restore` removes the freshly copied table first. The old one can then return under its name
  // without replacing anything.
  auto restore = [&] {
    fs::remove(*target, ec);
    putBack();
  };
  try {
    copier_.copyReplacing(*chosen, *target);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    // After a failed copy only the old table is put back. A partial new file at the target would
    // make that rename fail, and the user is told where the old one lies.
    putBack();
    view_.showMessage(isDiskFull(e) ? diskFullMessage(*target) : importFailedMessage(chosenText));
    return;
  }
  // Without a frame, the copy is kept unstamped and the old table is removed.
  if (IUploadFrame* f = frame()) {
    f->open(target->string());
    if (f->waterMark(target->string(), watermarkText1(), watermarkText2()) != 1) {
      closeFrame(f);
      view_.showMessage(std::string(kWatermarkFailureMessage));
      restore();
      return;
    }
  }
  // The old table is dropped only once the new one is stamped. A failure to remove it is ignored
  // through `ec`.
  if (backup) fs::remove(*backup, ec);

  TRequest& r = *node->request();
  node->setState(17);
  if (node->parent()) node->parent()->setState(15);
  r.bookMark = target->string();
  if (outline_) outline_->saveOutline();
  // Shown through the outline, so the frame's hint names the file: the "FJCA_KT" frame
  // writes a placed seal to its hint, and the frames that cannot watermark show it too.
  if (outline_) outline_->selectOutlineNode(node);
}

// The copy is made and stamped in a staging folder of the bid folder and comes into place only
// once the upload tree's file names it: a kill leaves a staging folder (removed at the next
// opening) or a named, complete copy (brought into place at the next opening), never a copy
// that no working file names.
void HostedUploadController::importIntoUploadTree(TreeNode* node, const fs::path& chosen) {
  const std::string chosenText = chosen.string();
  // The fresh name is checked before anything is copied. A name refused by `bidFolderEntry` stops
  // the import with no file written.
  const std::string name = newCopyName(chosen);
  auto target = bidFolderEntry(w_.package.bidFolderText(), name);
  if (!target) {
    view_.showMessage(importFailedMessage(chosenText));
    return;
  }
  std::optional<StagedCopy> copy;
  try {
    copy.emplace(w_.package.bidFolder(), name, chosen, copier_);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    view_.showMessage(isDiskFull(e) ? diskFullMessage(*target) : importFailedMessage(chosenText));
    return;
  }
  reached(ImportStep::CopyMade, name);
  if (IUploadFrame* f = frame()) {
    const std::string staged = copy->file().string();
    f->open(staged);
    // The frame is closed whatever the result, so it never holds the staged path once the copy
    // moves.
    const int stamped = f->waterMark(staged, watermarkText1(), watermarkText2());
    // The frame shows the copy under its own name once it is in place.
    closeFrame(f);
    if (stamped != 1) {
      copy->discard();
      view_.showMessage(std::string(kWatermarkFailureMessage));
      return;
    }
    reached(ImportStep::CopyStamped, name);
  }

  TRequest& r = *node->request();
  // The record and state are copied before any change. `listedAndInPlace` can then put them back
  // exactly if saving or moving fails.
  const TRequest before = r;
  const int stateBefore = node->state();
  node->setState(kUploadImportedState);
  r.bookMark = target->string();
  r.importedFileName = name;
  r.importedOriginalFileName = chosen.filename().string();
  // On failure the node is already restored. `tvsaasChange` redraws it as it was before the
  // import.
  if (!listedAndInPlace(node, before, stateBefore, *copy, *target, chosenText)) {
    tvsaasChange(node);
    return;
  }
  // A newly imported file carries no seal and no review marks from the file it replaced. Its id
  // leaves the sealed-id file, and review unmaps the volume.
  RemoveSealedId(w_.package.workingFile(WorkingFile::SealedIds), r.requestId);
  if (review_) review_->unmapVolume(r.requestId);
  tvsaasChange(node);
}

bool HostedUploadController::listedAndInPlace(TreeNode* node, const TRequest& before, int stateBefore, StagedCopy& copy,
                                              const fs::path& target, const std::string& chosen) {
  // Restoring the record and discarding the staged copy together keeps the tree's file and the bid
  // folder in agreement.
  auto undo = [&] {
    // Not in the tree's file: not imported at all.
    *node->request() = before;
    node->setState(stateBefore);
    copy.discard();
  };
  try {
    save();
  } catch (const std::exception& e) {
    undo();
    // Only a full disk is reported here. Any other save failure is rethrown after the undo, so the
    // caller's message and redraw do not run.
    if (!isDiskFull(e)) throw;
    common::programLog(std::string("error:") + e.what());
    view_.showMessage(diskFullMessage(w_.package.workingFile(WorkingFile::Tree)));
    return false;
  }
  reached(ImportStep::ListWritten, target.filename().string());
  // The move comes after the save, so a kill between the two leaves a named staged copy. The next
  // opening can complete it.
  try {
    copy.bringInto(target);
  } catch (const std::exception& e) {
    // The tree names a copy that cannot come into place: the import is undone.
    common::programLog(std::string("error:") + e.what());
    undo();
    try {
      // The tree was already written naming the copy, so it is saved again without it. If that
      // second save fails, it is only logged.
      save();
    } catch (const std::exception& again) {
      common::programLog(std::string("error:") + again.what());
    }
    view_.showMessage(importFailedMessage(chosen));
    return false;
  }
  return true;
}

void HostedUploadController::saasdelpdfClick() {
  bool hosted = w_.UploadAttactment == TUploadAttactment::uaSaas;
  TreeNode* node = hosted ? w_.tvsaas.selected() : w_.tv.selected();
  if (!node || !node->request() || refusedWhileEncrypted()) return;
  if (!view_.confirmDelete(std::string(kDeleteQuestion), std::string(kDeleteCaption))) return;
  TreesDisabled off(view_);
  TRequest& r = *node->request();
  if (hosted) {
    // The hosted deletion only unlinks the item: its state becomes missing and the import fields
    // clear. The copied file remains in the bid folder.
    node->setState(kUploadMissingState);
    clearImport(r);  // the copy stays in the bid folder
    RemoveSealedId(w_.package.workingFile(WorkingFile::SealedIds), r.requestId);
    tvsaasChange(node);
    save();
    return;
  }
  // The frame lets go of the deviation PDF before the file is removed.
  closeFrame(frame());
  fs::path pdf = fs::path(w_.package.bidFolderText()) /
                 (w_.UploadAttactment == TUploadAttactment::uaTechDeviation ? "techDeviation.pdf" : "bidDeviation.pdf");
  std::error_code ec;
  // A missing file counts as deleted. Only an existing file that cannot be removed stops the
  // deletion, with the node unchanged.
  if (fs::exists(pdf, ec) && !fs::remove(pdf, ec)) {
    view_.showMessage(deviationDeleteFailedMessage(pdf.string()));
    return;
  }
  node->setState(16);
  if (node->parent()) node->parent()->setState(14);
  r.bookMark.clear();
  if (outline_) {
    outline_->selectOutlineNode(node);
    outline_->saveOutline();
  }
}

// ---- attachments -------------------------------------------------------------------------

void HostedUploadController::affixupClick() {
  TreeNode* node = w_.tvsaas.selected();
  if (!node || !node->request() || refusedWhileEncrypted()) return;
  auto chosen = view_.chooseAttachment();
  if (!chosen) return;
  const std::string chosenText = chosen->string();
  try {
    if (!sizeAllowed(*chosen)) return;
  } catch (const std::exception&) {
    view_.showMessage(importFailedMessage(chosenText));
    return;
  }
  std::string ext = chosen->extension().string();
  // The extension loses its dot and is lower-cased; "Report.DOCX" gives "docx". A file without an
  // extension gives "", which `attachmentTypeAccepted` refuses.
  std::string extLower = common::asciiLower(ext.empty() ? "" : ext.substr(1));
  TRequest& r = *node->request();
  if (!attachmentTypeAccepted(r.importedFileType, extLower)) {
    view_.showMessage(std::string(kExtensionRefusedMessage));
    return;
  }
  try {
    // An attachment that is a PDF must also pass the same refusals as a response PDF.
    if (isPdfAttachment(*chosen)) {
      if (auto refusal = refusePdfImport(*chosen, policy_.singleFileSizeMb)) {
        view_.showMessage(*refusal);
        return;
      }
    }
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    view_.showMessage(importFailedMessage(chosenText));
    return;
  }
  const std::string name = newCopyName(*chosen);
  auto target = bidFolderEntry(w_.package.bidFolderText(), name);
  std::optional<StagedCopy> copy;
  try {
    // A refused name is thrown into the same handler as a failed copy, so one message path serves
    // both. With no target the message is the plain import failure.
    if (!target) throw std::runtime_error("not a plain file name");
    copy.emplace(w_.package.bidFolder(), name, *chosen, copier_);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    view_.showMessage(target && isDiskFull(e) ? diskFullMessage(*target) : importFailedMessage(chosenText));
    return;
  }
  reached(ImportStep::CopyMade, name);
  const TRequest before = r;
  const int stateBefore = node->state();
  node->setState(kUploadImportedState);
  r.bookMark = target->string();
  r.importedFileName = name;
  r.importedOriginalFileName = chosen->filename().string();
  // Only the upload tree changes here; the sealed-id file and the review tree are left alone. On
  // failure the shown attachment name stays as it was.
  if (!listedAndInPlace(node, before, stateBefore, *copy, *target, chosenText)) return;
  view_.setAffixName(r.importedOriginalFileName);
}

void HostedUploadController::affixdelClick() {
  TreeNode* node = w_.tvsaas.selected();
  if (!node || !node->request() || refusedWhileEncrypted()) return;
  if (!view_.confirmDelete(std::string(kDeleteQuestion), std::string(kDeleteCaption))) return;
  // The copied file stays in the bid folder; only the item's link to it and its state change.
  node->setState(kUploadMissingState);
  clearImport(*node->request());
  save();
  view_.setAffixName("");
}

void HostedUploadController::clearWorkspace() {
  view_.setNodeText("");
  view_.setDocCaption("");
  view_.setAffixName("");
  for (UploadButton b :
       {UploadButton::saasinpdf, UploadButton::saasdelpdf, UploadButton::affixup, UploadButton::affixdel})
    view_.setButtonVisible(b, false);
}

void HostedUploadController::affixnameClick() {
  TreeNode* node = w_.tvsaas.selected();
  if (!node || !node->request() || node->request()->bookMark.empty()) return;
  const std::string file = node->request()->bookMark;
  // Without a program for the file the user still learns where it is.
  std::weak_ptr<bool> alive = alive_;
  view_.openWithChooser(file, [this, alive, file](const std::string& why) {
    if (!alive.lock()) return;
    common::programLog("error:附件未能打开:" + file + "," + why);
    view_.showMessage(attachmentNotOpenedMessage(file));
  });
}

}  // namespace quenby
