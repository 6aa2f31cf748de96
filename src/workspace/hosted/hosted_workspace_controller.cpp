#include "workspace/hosted/hosted_workspace_controller.h"

#include <mutex>
#include <system_error>

#include "common/base64.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/text.h"
#include "core/damaged_file.h"
#include "platform/atomic_file.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/leftovers.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/project_settings.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/workspace_routines.h"

namespace quenby {

namespace fs = std::filesystem;
using common::Json;

std::string bidDocPathInvalidMessage(std::string_view folder) {
  return "请检查投标文件保存路径【" + std::string(folder) + "】是否有效！";
}

namespace {

const TreeNode* findNode(const TreeModel& tree, const std::function<bool(const TreeNode&)>& match) {
  const TreeNode* found = nullptr;
  tree.forEach([&](TreeNode& n) {
    if (!found && n.request() && match(n)) found = &n;
  });
  return found;
}

// A tree file kept by the package, read for what it still tells; an empty tree when it cannot be.
void readWhatCanBeRead(const fs::path& file, TreeFileKind kind, TreeModel& tree) {
  tree.clear();
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  try {
    loadTreeFile(file, kind, tree);
  } catch (const std::exception&) {
    tree.clear();
  }
}

bool isSealedPriceTable(const std::string& name, std::string* previewName) {
  for (std::string_view table : {kHostedSummaryNode, kHostedItemisedNode}) {
    if (name == std::string(table) + "盖章") {
      *previewName = std::string(table) + "预览";
      return true;
    }
  }
  return false;
}

}  // namespace

RecoveredImports recoverUploadImports(TreeModel& upload, const TreeModel& seal, const TreeModel& review,
                                      const fs::path& bidFolder) {
  RecoveredImports out;
  upload.forEach([&](TreeNode& n) {
    TRequest* r = n.request();
    if (!r || r->actionType.empty() || n.count() > 0 || !r->bookMark.empty()) return;
    const std::string id = r->requestId;
    if (r->actionType == "1") {
      // A quotation item is no import: it points at its table once selected, as the seal tree
      // may still say.
      if (const TreeNode* s = findNode(seal, [&](const TreeNode& c) {
            std::error_code ec;
            return c.request()->requestId == id && !c.request()->bookMark.empty() &&
                   fs::is_regular_file(fs::symlink_status(fs::path(c.request()->bookMark), ec));
          }))
        r->bookMark = s->request()->bookMark;
      return;
    }
    if (const TreeNode* s = findNode(seal, [&](const TreeNode& c) {
          return c.request()->requestId == id && c.request()->actionType == r->actionType &&
                 documentInBidFolder(bidFolder, c.request()->bookMark);
        })) {
      r->bookMark = s->request()->bookMark;
      r->importedFileName = fs::path(r->bookMark).filename().string();
      r->importedOriginalFileName = s->request()->importedOriginalFileName.empty()
                                        ? r->importedFileName
                                        : s->request()->importedOriginalFileName;
    } else if (const TreeNode* m = findNode(review, [&](const TreeNode& c) {
                 return !id.empty() && c.request()->fcrequestId == id &&
                        documentInBidFolder(bidFolder, c.request()->bookMark);
               })) {
      r->bookMark = m->request()->bookMark;
      r->importedFileName = fs::path(r->bookMark).filename().string();
      r->importedOriginalFileName = r->importedFileName;
    } else {
      ++out.missing;
      return;
    }
    n.setState(kUploadImportedState);
    ++out.found;
  });
  return out;
}

size_t recoverPriceTableNodes(TreeModel& review, const TreeModel& seal, const fs::path& bidFolder) {
  size_t taken = 0;
  for (int p = 0; p < review.topCount(); ++p) {
    TreeNode* part = review.top(p);
    if (part->text() != kHostedQuotationNode) continue;
    for (int i = 0; i < part->count(); ++i) {
      TreeNode* item = part->child(i);
      if (item->count() > 0 || !item->request()) continue;
      const std::string id = item->request()->requestId;
      const TreeNode* sealed = findNode(seal, [&](const TreeNode& c) {
        return c.request()->requestId == id && c.parent() && c.parent()->text() == kHostedQuotationNode;
      });
      if (!sealed) continue;
      for (int k = 0; k < sealed->count(); ++k) {
        const TreeNode* table = sealed->child(k);
        std::string name;
        if (!table->request() || !isSealedPriceTable(table->request()->requestName, &name) ||
            !documentInBidFolder(bidFolder, table->request()->bookMark))
          continue;
        auto record = std::make_unique<TRequest>(*table->request());
        record->requestName = name;
        const bool noSeal = record->sealNeed == "0";
        TreeNode* node = review.add(item, name, std::move(record));
        node->setState(noSeal ? kReviewPreviewNoSeal : kReviewPreviewSeal);
        item->setState(kReviewPriceBuilt);
        part->setState(kReviewPricePartBuilt);
        ++taken;
      }
    }
  }
  return taken;
}

HostedWorkspaceEnvironment serverEnvironment(THttpInteract& http) {
  HostedWorkspaceEnvironment env;
  env.getResponseTree = [&http](const std::string& p, const std::string& s, const std::string& t,
                                const std::string& v) { return http.getResponseTree(p, s, t, v); };
  return env;
}

HostedWorkspaceController::HostedWorkspaceController(IHostedWorkspaceView& view, MainWindowState& state,
                                                     const ProgramPaths& paths, Session& session, ServerPolicy& policy,
                                                     HostedWorkspaceEnvironment env, IPackageShell& shell,
                                                     ISigningFrameSetup& frames)
    : view_(view),
      w_(state),
      paths_(paths),
      session_(session),
      policy_(policy),
      env_(std::move(env)),
      shell_(shell),
      frames_(frames) {
  if (!env_.log) env_.log = common::programLog;
  if (env_.appPath.empty()) env_.appPath = runningExecutablePath();
}

void HostedWorkspaceController::log(std::string_view text) { env_.log(text); }

void HostedWorkspaceController::terminate() {
  terminated_ = true;
  view_.requestTerminate();
}

void HostedWorkspaceController::SaveUploadTree() {
  saveTreeFile(w_.package.workingFile(WorkingFile::Tree), w_.tvsaas, TreeFileKind::Upload,
               {env_.appPath, w_.tvsaas.Tag, w_.gBidForId, 0});
}

bool HostedWorkspaceController::LoadUploadTree() {
  LoadedTreeFile f = loadTreeFile(w_.package.workingFile(WorkingFile::Tree), TreeFileKind::Upload, w_.tvsaas);
  if (f.nil) return false;
  w_.tvsaas.Tag = f.state;
  w_.gBidForId = f.bidforId;
  if (w_.tvsaas.Tag > 2) {
    view_.setControlVisible(MainControl::imgEncrypt, true);
    w_.package.setEncrypted(true);
  }
  return true;
}

bool HostedWorkspaceController::LoadResponseTreeFromServer(const ProjectRow& row) {
  return fetchResponseTrees(row, true);
}

bool HostedWorkspaceController::fetchResponseTrees(const ProjectRow& row, bool writeReviewTree) {
  w_.tvsaas.clear();
  w_.tvpsx.clear();
  std::error_code ec;
  fs::create_directories(w_.package.bidFolderText(), ec);

  std::string text;  // the reply as stored: the system code page
  try {
    if (!env_.getResponseTree) throw std::runtime_error("no server client");
    std::string reply = env_.getResponseTree(w_.package.packageId(), session_.supplierId, session_.accessToken,
                                             w_.updateVersion);
    auto decoded = common::base64Decode(reply);
    if (!decoded) throw std::runtime_error("reply is not Base64");
    text = std::move(*decoded);
    fs::create_directories(w_.package.dataFolder(), ec);
    writeFileAtomically(w_.package.workingFile(WorkingFile::ServerReply), text);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kServiceUnreachableMessage));
    return false;
  }

  Json reply;
  try {
    reply = Json::parse(common::ansiToUtf8(text));
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kUnknownServiceFailure));
    return false;
  }
  ResponseTreeOutcome out = buildResponseTrees(reply, w_.tvsaas, w_.tvpsx);
  if (!out.ok) {
    view_.showMessage(out.message);
    return false;
  }
  if (out.noReviewItems) w_.isnopsx = "1";

  w_.gBidForId = row[siBidforId];
  log("info: BidForId:" + w_.gBidForId);
  log("info: SupplierId:" + session_.supplierId);
  log("info: PackageId:" + w_.package.packageKey());

  // Only the review tree is written here: ".tree" appears with the first change of the
  // upload tree, so a package whose tree came back empty is asked for again next time.
  try {
    if (out.hasReviewTree && writeReviewTree)
      saveTreeFile(w_.package.workingFile(WorkingFile::ReviewTree), w_.tvpsx, TreeFileKind::Review,
                   {env_.appPath, 0, w_.gBidForId, 0});
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kServiceUnreachableMessage));
    return false;
  }
  return true;
}

void HostedWorkspaceController::firstOpening(const ProjectRow& row) {
  // A review tree kept from before holds the user's marks: it is read, never written over.
  std::error_code ec;
  const bool reviewKept = fs::exists(fs::symlink_status(w_.package.workingFile(WorkingFile::ReviewTree), ec));
  if (!fetchResponseTrees(row, !reviewKept) || !reviewKept) return;
  Json fetched;
  try {
    auto bytes = readWholeFile(w_.package.workingFile(WorkingFile::ServerReply));
    if (bytes) fetched = Json::parse(common::ansiToUtf8(*bytes));
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
  }
  w_.tvpsx.clear();
  loadReviewTree(fetched);
}

bool HostedWorkspaceController::loadWorkingTrees(const ProjectRow& row) {
  std::error_code ec;
  const fs::path treeFile = w_.package.workingFile(WorkingFile::Tree);
  // A recovery stopped between keeping the damaged file aside and writing the new one (its
  // marker still there) is finished now, never taken for a first opening.
  std::optional<fs::path> unfinished;
  if (!fs::exists(fs::symlink_status(treeFile, ec))) {
    unfinished = unfinishedRecoveryAside(treeFile);
    if (!unfinished) {
      firstOpening(row);
      return true;
    }
  }
  PackageCheck check = shell_.checkProjectVersion();
  if (check.verdict == PackageVerdict::Restart) {
    terminated_ = true;
    return false;
  }
  if (check.verdict == PackageVerdict::Discard) {
    view_.showMessage(std::string(kHostedPackageChangedMessage));
    // Removed on purpose: never read as a recovery stopped half-way afterwards.
    for (WorkingFile kind : {WorkingFile::Tree, WorkingFile::ServerReply, WorkingFile::Price, WorkingFile::TempPrice,
                             WorkingFile::ReviewTree}) {
      removeWorkingFile(w_.package.workingFile(kind), ec);
      if (ec) log("error:" + w_.package.workingFile(kind).string() + ": " + ec.message());
    }
    LoadResponseTreeFromServer(row);
    return true;
  }
  auto parseFailed = [&](const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kParseFailureMessage));
    view_.setControlVisible(MainControl::imgEncrypt, false);
    return false;
  };
  // A kept reply that cannot be read is treated like one that cannot be parsed: message and
  // stop, nothing changed. The reply is what both trees are made from again.
  Json kept;
  try {
    auto bytes = readWholeFile(w_.package.workingFile(WorkingFile::ServerReply));
    if (!bytes) throw std::runtime_error("cannot read the kept reply");
    kept = Json::parse(common::ansiToUtf8(*bytes));
    if (!replyHasEvaluation(kept)) w_.isnopsx = "1";
  } catch (const std::exception& e) {
    return parseFailed(e);
  }
  if (unfinished) {
    rebuildUploadTree(row, kept, "recovery from " + unfinished->string() + " was not finished", unfinished);
    return true;
  }
  std::string damage;
  try {
    if (!LoadUploadTree()) damage = "the upload tree file holds no node";
  } catch (const std::exception& e) {
    damage = e.what();
  }
  if (!damage.empty()) {
    rebuildUploadTree(row, kept, damage, std::nullopt);
    return true;
  }
  // A run killed after it wrote the recovered tree, before its marker went.
  if (std::string error; !endRecovery(treeFile, &error)) log("error:" + error);
  // Another package's review items never stay behind.
  w_.tvpsx.clear();
  if (fs::exists(fs::symlink_status(w_.package.workingFile(WorkingFile::ReviewTree), ec))) loadReviewTree(kept);
  return true;
}

void HostedWorkspaceController::rebuildUploadTree(const ProjectRow& row, const Json& kept, const std::string& damage,
                                                  std::optional<fs::path> aside) {
  const fs::path file = w_.package.workingFile(WorkingFile::Tree);
  log("error:" + file.string() + ": " + damage);
  if (!aside) {
    // The damaged file stays in place until the new one is written over it.
    std::string error;
    aside = keepDamagedFileBeside(file, common::localNow(), &error);
    log(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);
  }

  // What the package's other working trees still say about the imports, read before the
  // fetch replaces the trees in memory.
  std::error_code ec;
  const fs::path reviewFile = w_.package.workingFile(WorkingFile::ReviewTree);
  const bool reviewKept = fs::exists(fs::symlink_status(reviewFile, ec));
  TreeModel seal, review;
  readWhatCanBeRead(w_.package.workingFile(WorkingFile::SealTree), TreeFileKind::Seal, seal);
  readWhatCanBeRead(reviewFile, TreeFileKind::Review, review);

  std::string instead = std::string(kUploadTreeRefetched);
  RecoveredImports found;
  // The kept review tree holds the user's marks: the one the server sends is written only
  // where there is none.
  const bool fetched = fetchResponseTrees(row, !reviewKept);
  if (fetched) {
    found = recoverUploadImports(w_.tvsaas, seal, review, w_.package.bidFolder());
    log("info:" + file.string() + ": imports found again: " + std::to_string(found.found) +
        ", still missing: " + std::to_string(found.missing));
    instead += "，已按本项目保留的其他目录文件找回" + std::to_string(found.found) + "个已导入的文件";
    if (found.missing > 0) instead += "，其余" + std::to_string(found.missing) + "项请重新导入";
    // Written at once, also with nothing found: the recovery is then over, and the next
    // opening reads the tree (and the review tree with it) instead of starting anew.
    // One that could not be kept aside is not written over unseen.
    if (aside && !w_.tvsaas.empty()) {
      try {
        SaveUploadTree();
        if (std::string error; !endRecovery(file, &error)) log("error:" + error);
      } catch (const std::exception& e) {
        // The damaged file stays where it was: the next opening recovers again.
        log(std::string("error:") + e.what());
      }
    }
  } else {
    instead += std::string(kUploadTreeNotFetched);
  }
  view_.showMessage(damagedFileMessage(kUploadTreeFileWhat, file, aside, instead + "。"));
  if (fetched && reviewKept) loadReviewTree(kept);
}

void HostedWorkspaceController::loadReviewTree(const Json& kept) {
  const fs::path file = w_.package.workingFile(WorkingFile::ReviewTree);
  std::string damage;
  try {
    if (loadTreeFile(file, TreeFileKind::Review, w_.tvpsx).nil) damage = "the review tree file holds no node";
  } catch (const std::exception& e) {
    damage = e.what();
  }
  if (damage.empty()) return;
  log("error:" + file.string() + ": " + damage);
  // The damaged file stays in place until the tree made again is written over it.
  std::string error;
  std::optional<fs::path> aside = keepDamagedFileBeside(file, common::localNow(), &error);
  log(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);

  // As the first making: the review items of the server's reply kept with the package.
  TreeModel upload;
  ResponseTreeOutcome out = buildResponseTrees(kept, upload, w_.tvpsx);
  std::string instead = std::string(kReviewTreeRebuilt);
  std::error_code ec;
  TreeModel seal;
  readWhatCanBeRead(w_.package.workingFile(WorkingFile::SealTree), TreeFileKind::Seal, seal);
  const size_t tables = out.hasReviewTree ? recoverPriceTableNodes(w_.tvpsx, seal, w_.package.bidFolder()) : 0;
  if (out.hasReviewTree && tables == 0) instead += "，报价表需重新保存";
  log("info:" + file.string() +
      ": review tree built from the kept reply, price tables taken back: " + std::to_string(tables));
  try {
    bool replaced = false;
    // One that could not be kept aside holds the review marks: it is not written over unseen.
    if (out.hasReviewTree && aside) {
      saveTreeFile(file, w_.tvpsx, TreeFileKind::Review, {env_.appPath, 0, w_.gBidForId, 0});
      replaced = true;
    } else if (aside && fs::is_regular_file(fs::symlink_status(file, ec))) {
      fs::remove(file);  // no review items: the damaged file lives on under its aside name only
      replaced = true;
    }
    if (std::string error; replaced && !endRecovery(file, &error)) log("error:" + error);
  } catch (const std::exception& e) {
    // Written again with the next change of the tree.
    log(std::string("error:") + e.what());
  }
  view_.showMessage(damagedFileMessage(kReviewTreeFileWhat, file, aside, instead + "。"));
}

void HostedWorkspaceController::setStepButtons() {
  std::error_code ec;
  if (fs::exists(w_.package.workingFile(WorkingFile::ReviewTree), ec)) {
    view_.setControlEnabled(MainControl::btnSaasydxy, w_.isnopsx != "1");
    view_.setControlEnabled(MainControl::btnSaasGZ, false);
  } else {
    view_.setControlEnabled(MainControl::btnSaasydxy, false);
    view_.setControlEnabled(MainControl::btnSaasGZ, true);
  }
  view_.setControlEnabled(MainControl::fcShapeBtn9, false);
}

void HostedWorkspaceController::btnSaasXYClick(const ProjectRow* row) {
  if (terminated_) return;
  shell_.clearPackageWorkspace();
  std::error_code ec;
  const std::string root = paths_.bidDocumentRoot.string();
  if (root.empty() || !fs::is_directory(root, ec)) {
    view_.showMessage(bidDocPathInvalidMessage(root));
    shell_.openSettings();
    return;
  }
  if (!row) {
    view_.showMessage(std::string(kNoProjectSelectedMessage));
    return;
  }
  const ProjectRow& r = *row;
  // Flags of the package opened before do not carry over.
  w_.isnopsx.clear();

  // Certificate-client version.
  CaVersionVerdict version = checkCaVersion(r, session_, w_);
  if (version == CaVersionVerdict::Warn) view_.showMessage(r[siCaVersionTipsTitle]);
  if (version == CaVersionVerdict::Refuse) {
    view_.showPage(MainPage::List);
    view_.showMessage(r[siCaVersionTipsTitle]);
    return;
  }

  w_.package.setHostedStep(HostedStep::Upload);
  view_.setStepCaption(std::string(kUploadStepCaption));

  copyProjectSettings(r, w_, session_, policy_);
  view_.setApplicationTitle(w_.systemName);
  w_.Is_zgys = w_.package.packageId().find('_') != std::string::npos ? "1" : "0";
  w_.TBYL_Need_Water = 0;
  w_.FXBJ_Need_Water = 0;
  w_.price_Islosd = "0";
  HostedPriceUrls urls = hostedPriceUrls(session_.tenderFileUrl, w_.package.packageId(), session_.supplierId,
                                         w_.priceport, session_.accessToken);
  w_.priceurl = urls.priceurl;
  w_.priceurl_fx = urls.priceurl_fx;

  if (w_.gCA.traits().sealReports) {
    try {
      frames_.prepareSigningFrame(w_.gCA, w_.environmentVersion);
    } catch (const std::exception& e) {
      log(std::string("error:") + e.what());
      view_.showMessage(std::string(kFrameLoadFailureMessage));
      terminate();
      return;
    }
  }

  // The bid folder: the package name comes from the server and must stay one folder entry.
  if (!isSafeFileName(w_.package.packageName()) || !isSafeFileName(w_.package.packageKey())) {
    view_.showMessage(std::string(kUnsafePackageMessage));
    return;
  }
  w_.package.setBidFolder(paths_.bidDocumentRoot.string() + "/" + w_.package.packageName());
  fs::create_directories(w_.package.bidFolderText(), ec);
  // An import a kill cut short after the upload tree named its copy ends now; the cleanup then
  // removes what no working file names.
  finishInterruptedUploads(w_.package.workingFile(WorkingFile::Tree), w_.package.bidFolder(),
                           [this](std::string_view text) { log(text); });
  for (const std::string& kept : removeLeftoversOfPackage(w_.package.bidFolder(), w_.package.dataFolder(),
                                                          w_.package.workingFile(WorkingFile::Tree),
                                                          [this](std::string_view text) { log(text); }))
    view_.showMessage(kept);
  shell_.sayWhereDocumentsAre();

  view_.setControlVisible(MainControl::ButtonEllipse, false);
  view_.setControlVisible(MainControl::imgEncrypt, false);
  w_.package.setEncrypted(false);
  view_.setControlEnabled(MainControl::btnPreviewSaaS, true);
  w_.tvsaas.Tag = 1;

  if (!loadWorkingTrees(r)) return;

  w_.curpcval = 1;
  w_.UploadAttactment = TUploadAttactment::uaSaas;
  view_.showHostedWorkspace();
  setStepButtons();
  shell_.showGuide();
}

}  // namespace quenby
