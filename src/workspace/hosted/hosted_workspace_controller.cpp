#include "workspace/hosted/hosted_workspace_controller.h"

#include <mutex>
#include <system_error>

#include "common/base64.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/text.h"
#include "platform/atomic_file.h"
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
  saveTreeFile(w_.package.workingFile(".tree"), w_.tvsaas, TreeFileKind::Upload,
               {env_.appPath, w_.tvsaas.Tag, w_.gBidForId, 0});
}

bool HostedWorkspaceController::LoadUploadTree() {
  LoadedTreeFile f = loadTreeFile(w_.package.workingFile(".tree"), TreeFileKind::Upload, w_.tvsaas);
  if (f.nil) {
    view_.showMessage("nil");
    return false;
  }
  w_.tvsaas.Tag = f.state;
  w_.gBidForId = f.bidforId;
  if (w_.tvsaas.Tag > 2) {
    view_.setControlVisible(MainControl::imgEncrypt, true);
    w_.package.setEncrypted(true);
  }
  return true;
}

bool HostedWorkspaceController::LoadResponseTreeFromServer(const ProjectRow& row) {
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
    writeFileAtomically(w_.package.workingFile(".json"), text);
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
    if (out.hasReviewTree)
      saveTreeFile(w_.package.workingFile(".treepsx"), w_.tvpsx, TreeFileKind::Review,
                   {env_.appPath, 0, w_.gBidForId, 0});
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kServiceUnreachableMessage));
    return false;
  }
  return true;
}

bool HostedWorkspaceController::loadWorkingTrees(const ProjectRow& row) {
  std::error_code ec;
  if (!fs::exists(w_.package.workingFile(".tree"), ec)) {
    LoadResponseTreeFromServer(row);
    return true;
  }
  PackageCheck check = shell_.checkProjectVersion();
  if (check.verdict == PackageVerdict::Restart) {
    terminated_ = true;
    return false;
  }
  if (check.verdict == PackageVerdict::Discard) {
    view_.showMessage(std::string(kHostedPackageChangedMessage));
    for (const char* ext : {".tree", ".json", ".price", ".tempprice", ".treepsx"})
      fs::remove(w_.package.workingFile(ext), ec);
    LoadResponseTreeFromServer(row);
    return true;
  }
  auto parseFailed = [&](const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kParseFailureMessage));
    view_.setControlVisible(MainControl::imgEncrypt, false);
    return false;
  };
  // A kept reply or tree file that cannot be read is treated like one that cannot be parsed:
  // message and stop, nothing changed.
  try {
    auto bytes = readWholeFile(w_.package.workingFile(".json"));
    if (!bytes) throw std::runtime_error("cannot read the kept reply");
    Json kept = Json::parse(common::ansiToUtf8(*bytes));
    if (!replyHasEvaluation(kept)) w_.isnopsx = "1";
    if (!LoadUploadTree()) {
      // Only the loader stops: a tree file without a node is as good as none, so the tree is
      // asked for again and the workspace opens as on the first entry.
      log("error:" + w_.package.workingFile(".tree").string() + ": the upload tree file holds no node");
      LoadResponseTreeFromServer(row);
      return true;
    }
  } catch (const std::exception& e) {
    return parseFailed(e);
  }
  // Another package's review items never stay behind.
  if (!fs::exists(w_.package.workingFile(".treepsx"), ec)) w_.tvpsx.clear();
  if (fs::exists(w_.package.workingFile(".treepsx"), ec)) {
    try {
      loadTreeFile(w_.package.workingFile(".treepsx"), TreeFileKind::Review, w_.tvpsx);
    } catch (const std::exception& e) {
      return parseFailed(e);
    }
  }
  return true;
}

void HostedWorkspaceController::setStepButtons() {
  std::error_code ec;
  if (fs::exists(w_.package.workingFile(".treepsx"), ec)) {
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
  removeLeftoversOfPackage(w_.package.bidFolder(), [this](std::string_view text) { log(text); });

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
