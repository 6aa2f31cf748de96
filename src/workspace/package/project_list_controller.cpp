/*
 * Drives the main window's list side. FormCreate starts the page server on a free port, and
 * FormShow reads the bid-document folder and downloads the project list. lvClick and lvDblClick
 * turn the selected row into the package's identity, and lvDblClick then opens the workspace
 * through the current workflow. The view is reached only through IMainWindowView, shared state
 * through w_ and the server through FHT. terminate sets terminated_, which later handlers check at
 * their top, so a step that ended the program stops the ones after it.
 */
#include "workspace/package/project_list_controller.h"

#include <mutex>

#include "common/base64.h"
#include "common/datetime.h"
#include "common/logger.h"
#include "common/text.h"
#include "common/user_message.h"
#include "core/envelope.h"
#include "core/settings_files.h"
#include "workspace/package/shared_bid_folder.h"
#include "workspace/package/workspace_routines.h"

namespace quenby {

MainWindowEnvironment MainWindowEnvironment::forProgram() {
  MainWindowEnvironment env;
  return env;
}

ProjectListController::ProjectListController(IMainWindowView& view, MainWindowState& state, ProgramPaths& paths,
                                             const Session& session, MainWindowEnvironment env, Workflows& workflows)
    : view_(view), w_(state), paths_(paths), session_(session), env_(std::move(env)), workflows_(workflows) {
  // Missing hooks get the program's defaults. A launcher made here is owned by ownLauncher_ and
  // lives as long as the controller.
  if (!env_.log) env_.log = common::programLog;
  if (!env_.portInUse) env_.portInUse = IsLocalPortInUse;
  if (!env_.launcher) {
    ownLauncher_ = std::make_unique<PosixProcessLauncher>();
    env_.launcher = ownLauncher_.get();
  }
  HttpInteractOptions http = env_.httpOptions;
  // TLS follows the session, whatever httpOptions says.
  http.useTls = session_.https;
  FHT = std::make_unique<THttpInteract>(std::move(http), session_.serverAddress);
}

ProjectListController::~ProjectListController() = default;

void ProjectListController::log(std::string_view text) { env_.log(text); }

void ProjectListController::terminate() {
  terminated_ = true;
  view_.requestTerminate();
}

void ProjectListController::restartProgram() {
  std::string error;
  // A start that fails is only logged; this program ends either way.
  if (!env_.launcher->start(paths_.programFolder / "Quenby", {}, paths_.programFolder, &error)) log("error:" + error);
  terminate();
}

// ---- start-up ---------------------------------------------------------------------------

void ProjectListController::FormCreate() {
  view_.setStatusText(0, session_.userName);
  view_.setCaption(std::string(kMainCaption));
  view_.setProgressMax(100);
  view_.setProgressPosition(0);

  // Another program can take the probed port before we bind it: try a few more free ones.
  // A server that cannot start at all is reported at the first port, as before.
  const std::optional<int> first = ChooseLocalPort(env_.portInUse);
  std::optional<int> port = first;
  bool started = false;
  // The loop makes up to 100 starts. Each failed start searches again from the next port, with
  // 60000 as the bound given to ChooseLocalPort. It stops at the first start or at a port of 60000
  // or more. With no page server, every start counts as done. When there is no first port, the
  // loop is skipped and priceport stays empty.
  for (int attempt = 0; port && attempt < 100; ++attempt) {
    started = !env_.pageServer || env_.pageServer->start(*port);
    if (started || *port >= 60000) break;
    port = ChooseLocalPort(env_.portInUse, *port + 1, 60000);
  }
  // After a failed search, the first port is the one reported.
  if (!started) port = first;
  w_.priceport = port ? std::to_string(*port) : std::string();
  if (!started) {
    log("error:启动失败,检查是否已经打开了客户端程序，请全部关闭后重新登入!端口号:" + w_.priceport);
    view_.showMessage(std::string(kPageServerFailureMessage));
    terminate();
    return;
  }
  log("info:启动成功!端口号" + w_.priceport);
}

void ProjectListController::FormShow() {
  if (terminated_) return;
  setUploadAttactment(TUploadAttactment::uaSaas);
  view_.setControlVisible(MainControl::ToolBar1, false);
  view_.setControlVisible(MainControl::ToolBar2, true);

  if (auto cfg = readPathConfig(paths_.programFolder)) {
    paths_.bidDocumentRoot = cfg->bidDocPath;
    // delOld is taken only from a config of two or more lines; otherwise paths_.deleteOld keeps
    // its value.
    if (cfg->lineCount >= 2) paths_.deleteOld = cfg->delOld;
  } else {
    view_.showMessage(std::string(kNoBidFolderSetMessage));
    // A true result from the settings window ends the program, here as in ToolButton6Click.
    if (view_.showSettingsWindow()) {
      terminate();
      return;
    }
  }

  view_.showPage(MainPage::List);
  // The old rows and selection are dropped before the download, so a failed download leaves an
  // empty list.
  rows_ = ProjectList();
  setSelectedIndex(-1);
  view_.setProjectRows(rows_);
  downloadProjectList();
  // downloadProjectList can terminate the program, and then the browsers are not created.
  if (terminated_) return;

  view_.createBrowsers();
  lvClick();
}

void ProjectListController::downloadProjectList() {
  std::string bytes;  // the decoded reply, in the system code page
  try {
    std::string reply = FHT->getTenderList(session_.supplierId, session_.accessToken);
    auto decoded = common::base64Decode(reply);
    if (!decoded) throw std::runtime_error("the project list reply is not Base64");
    bytes = std::move(*decoded);
    // The files are saved before the reply is parsed or its code checked. So PojectList.json keeps
    // any Base64 reply, an error reply included. Any exception here, from the network, decoding or
    // files, ends the program after the network message.
    saveProjectListFiles(paths_.dataFolder(), session_.supplierId, bytes, common::localNow(), env_.log);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kNetworkFailureMessage));
    terminate();
    return;
  }

  std::string text = common::ansiToUtf8(bytes);
  bytes = std::string();  // a long list is large: one copy of its text at a time
  common::Json reply;
  ProjectList rows;
  try {
    // The rows are read one by one into the list, never as one tree of the whole reply.
    ProjectListReply read = readProjectListReply(text);
    reply = std::move(read.reply);
    rows = std::move(read.rows);
  } catch (const common::JsonError& e) {
    // The whole reply text is logged when it is not JSON.
    log("error:" + text);
    view_.showMessage(std::string(kNetworkFailureMessage));
    terminate();
    return;
  }
  const common::Json* code = reply.isObject() ? reply.member("code") : nullptr;
  // A reply with no code member passes. Only a code whose text is not "200" ends the program, and
  // its msg is shown when present.
  if (code && code->asText() != "200") {
    log("error:" + text);
    if (const common::Json* msg = reply.member("msg"))
      view_.showMessage(msg->asText() + std::string(kRestartClientSuffix));
    terminate();
    return;
  }
  // text is freed only here, because the failure branches above log it.
  text = std::string();
  rows_ = std::move(rows);
  // The selection is reset after the rows are replaced, since an index into the old list would
  // name another row.
  setSelectedIndex(-1);
  view_.setProjectRows(rows_);
}

// ---- the list ---------------------------------------------------------------------------

void ProjectListController::setSelectedIndex(int index) {
  // An index out of range, -1 included, clears the selection. The row is copied out of the list,
  // so selectedRow stays valid when rows_ is replaced.
  selected_ = (index >= 0 && index < static_cast<int>(rows_.size())) ? index : -1;
  if (selected_ < 0)
    selectedRow_.reset();
  else
    selectedRow_ = rows_.row(static_cast<size_t>(selected_));
}

const ProjectRow* ProjectListController::selectedRow() const { return selectedRow_ ? &*selectedRow_ : nullptr; }

std::set<std::string> ProjectListController::listedBidFolderNames() const {
  std::set<std::string> names;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string_view caption = rows_.caption(i), packageNo = rows_.subItem(i, siPackageNo);
    names.insert(packageFolderName(caption, packageNo));
    // Both cuts of each name go in. For a name that fits they are equal, and the set holds it
    // once.
    names.insert(earlierPackageFolderName(caption, packageNo));
  }
  return names;
}

std::optional<PackageIdentity> ProjectListController::identityOfSelection() {
  try {
    // selectedRow is dereferenced without a check, so callers check for a row first. Only
    // UnsafePackageNameError is caught here; other exceptions pass to the caller.
    return packageIdentityOf(session_.supplierId, *selectedRow(), paths_.bidDocumentRoot.string());
  } catch (const UnsafePackageNameError& e) {
    log(std::string("error:") + e.what());
    view_.showMessage(std::string(kUnsafePackageMessage));
    return std::nullopt;
  }
}

void ProjectListController::splitSharedEarlierFolder(const PackageIdentity& id) {
  std::vector<PackageSharingFolder> sharing;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string_view caption = rows_.caption(i), packageNo = rows_.subItem(i, siPackageNo);
    // Collects every listed package whose earlier cut name matches the opened one's, the opened
    // package included.
    if (earlierPackageFolderName(caption, packageNo) != id.earlierFolderName) continue;
    const std::string key = session_.supplierId + "-" + std::string(rows_.subItem(i, siPackageId));
    // As packageIdentityOf: a key that cannot name working files has none to look at.
    if (!isSafeFileName(key + ".tmpTechDeviation")) continue;
    // Each entry holds the package key, a caption "<name>（第<packageNo>包）", the folder
    // packageFolderName gives it now, and whether its requestMethod is "1".
    sharing.push_back({key, std::string(caption) + "（第" + std::string(packageNo) + "包）",
                       packageFolderName(caption, packageNo), rows_.subItem(i, siRequestMethod) == "1"});
  }
  for (const PackageSharingFolder& p : sharing)
    if (auto damaged = keepDamagedMoveRecord(paths_.dataFolder(), p.packageKey)) view_.showMessage(*damaged);
  try {
    const auto split = splitSharedBidFolder(paths_.dataFolder(), paths_.bidDocumentRoot, id.earlierFolderName, sharing);
    if (!split) return;
    for (const SharedFolderSplit::Move& m : split->moves) log("info:项目移出共用的投标文件夹:" + m.to.string());
    // The split is reported to the supplier before finishSplit runs on the same result.
    view_.showMessage(splitMessage(*split));
    finishSplit(paths_.dataFolder(), *split);
  } catch (const std::exception& e) {
    // What was done stays recorded; the next opening goes on from there.
    log(std::string("error:") + e.what());
    view_.showMessage(common::userText(e));
  }
}

void ProjectListController::lvClick() {
  if (terminated_) return;
  view_.processMessages();
  const ProjectRow* row = selectedRow();
  if (!row) return;

  // The request method picks the layout. Hosted packages get the "saas" tree page and the
  // attachment panel; the others get the "v5" tree page, the price panel and the classic price
  // browser.
  w_.package.setRequestMethod((*row)[siRequestMethod]);
  if (w_.package.hosted()) {
    view_.setControlVisible(MainControl::ToolBar1, false);
    view_.setControlVisible(MainControl::ToolBar2, true);
    view_.showTreePage("saas");
    view_.setControlVisible(MainControl::pnlBj, false);
    view_.setControlVisible(MainControl::pnlAttachment, true);
    setUploadAttactment(TUploadAttactment::uaSaas);
    view_.setControlEnabled(MainControl::btnSaasXY, true);
    view_.setControlEnabled(MainControl::btnSaasydxy, false);
    view_.setControlEnabled(MainControl::btnSaasGZ, false);
    view_.setControlEnabled(MainControl::fcShapeBtn9, false);
  } else {
    view_.setControlVisible(MainControl::ToolBar1, true);
    view_.setControlVisible(MainControl::ToolBar2, false);
    view_.showTreePage("v5");
    view_.setControlVisible(MainControl::pnlAttachment, false);
    setUploadAttactment(TUploadAttactment::uaTechDeviation);
    view_.setControlVisible(MainControl::pnlBj, true);
    view_.prepareClassicPriceBrowser();
  }

  auto id = identityOfSelection();
  // An unsafe identity leaves the layout switched above but sets no identity or names.
  if (!id) return;
  w_.package.setIdentity(id->packageIdbak, id->packageKey, paths_.dataFolder());
  migrateOldDataFiles(paths_.dataFolder(), *id, env_.log);
  // Only a cut name, meaning a non-empty earlierFolderName, can have a folder from an earlier
  // build to split or keep.
  if (!id->earlierFolderName.empty()) {
    splitSharedEarlierFolder(*id);
    const std::string chosen = id->packageName;
    // settleBidFolder reads the working files after the split has run. It is skipped while a
    // folder move for this key is under way, which leaves the name packageIdentityOf gave. chosen
    // shows whether settling switched to the earlier folder.
    if (!folderMoveUnderWay(paths_.dataFolder(), id->packageKey))
      settleBidFolder(*id, paths_.bidDocumentRoot.string(), recordedDocumentsOf(paths_.dataFolder(), id->packageKey));
    if (id->packageName != chosen) log("info:项目使用早先建立的投标文件夹：" + id->bidFolder);
  }
  // Names are set after any settling, so the caption and status show the folder the package uses.
  w_.package.setNames(id->packageName, id->bidFolder, id->packageNo);
  view_.setCaption(w_.package.packageName() + " 版本:V" QUENBY_VERSION);
  view_.setStatusText(1, "项目（包）：" + w_.package.packageName());
}

void ProjectListController::lvDblClick() {
  if (terminated_) return;
  view_.setProgressPosition(0);
  const ProjectRow* row = selectedRow();
  if (!row) {
    view_.showPage(MainPage::List);
    view_.showMessage(std::string(kNoProjectSelectedMessage));
    return;
  }
  view_.setControlVisible(MainControl::ButtonEllipse, false);
  view_.setControlVisible(MainControl::imgEncrypt, false);
  view_.setControlEnabled(MainControl::btnUploadAttach, false);
  // The encrypted flag and its controls are reset before the identity is checked, so a refused
  // identity does not leave them as the previous package set them.
  w_.package.setEncrypted(false);
  auto id = identityOfSelection();
  if (!id) {
    view_.showPage(MainPage::List);
    return;
  }
  w_.package.setIdentity(id->packageIdbak, id->packageKey, paths_.dataFolder());
  migrateOldDataFiles(paths_.dataFolder(), *id, env_.log);

  // When the workflows are not ready, the identity is set but no workspace is entered and nothing
  // is shown.
  if (!workflows_.ready()) return;
  // The workspace entered follows the row, and so does the package's workflow. Each entry
  // starts by freeing every frame (clearPackageWorkspace), so nothing the package open before
  // showed stays; nothing is closed after it, since the entry shows the document of the node
  // it selects and a close would leave the viewer empty.
  w_.package.setRequestMethod((*row)[siRequestMethod]);
  workflows_.current().enter();
}

// ---- pages ------------------------------------------------------------------------------

void ProjectListController::pcChange() {
  if (terminated_) return;
  MainPage page = view_.activePage();
  if (page == MainPage::Workspace) {
    // Showing the workspace page enters the selected package again each time.
    lvDblClick();
    if (terminated_) return;
  } else if (page == MainPage::List) {
    w_.tv.select(nullptr);
    view_.setControlVisible(MainControl::imgEncrypt, false);
    view_.setControlEnabled(MainControl::btnPreview, false);
    view_.setControlEnabled(MainControl::btnPreviewSaaS, false);
    view_.setControlEnabled(MainControl::btnUploadAttach, false);
  } else {
    // Pages past the workspace need an earlier page. A curpcval of 0, as btnPrjListClick leaves
    // it, sends the supplier back to the list.
    if (w_.curpcval == 0) {
      view_.showPage(MainPage::List);
      view_.showMessage(std::string(kMarkingBeforeWorkspaceMessage));
      return;
    }
    std::error_code ec;
    // Without the review tree file there is nothing to mark, so the supplier goes back to the
    // workspace with curpcval 1.
    if (!std::filesystem::exists(w_.package.workingFile(WorkingFile::ReviewTree), ec)) {
      view_.showPage(MainPage::Workspace);
      w_.curpcval = 1;
      view_.showMessage(std::string(kNoReviewItemsMessage));
      return;
    }
    if (workflows_.ready()) {
      // missingUpload names what is still missing, and that name goes into the message.
      if (auto missing = workflows_.current().missingUpload()) {
        view_.showPage(MainPage::Workspace);
        w_.curpcval = 1;
        view_.showMessage(std::string(kUploadIncompletePrefix) + *missing + "!");
        return;
      }
    }
  }

  // The page is read again because the branches above may have switched it; curpcval records the
  // page actually shown.
  MainPage now = view_.activePage();
  w_.curpcval = static_cast<int>(now);
  if (now == MainPage::Marking) {
    view_.placeSigningHost(MainPage::Marking);
    if (workflows_.ready()) workflows_.current().enterMarkingPage();
  } else if (now == MainPage::Workspace) {
    view_.placeSigningHost(MainPage::Workspace);
  }
  // After every page change that reaches here, the workflow prepares its frame, but only for an
  // authority whose traits set sealReports.
  if (w_.gCA.traits().sealReports && workflows_.ready()) workflows_.current().prepareFrameForPage(w_.gCA);
}

void ProjectListController::btnPrjListClick() {
  view_.showPage(MainPage::List);
  // A curpcval of 0 marks the list as the last page, which pcChange checks.
  w_.curpcval = 0;
  w_.tv.select(nullptr);
  view_.setControlVisible(MainControl::imgEncrypt, false);
  view_.setStepCaption(std::string(kHomeStepCaption));
  view_.setControlEnabled(MainControl::btnSaasXY, true);
  for (MainControl c : {MainControl::btnSaasydxy, MainControl::btnSaasGZ, MainControl::fcShapeBtn9,
                        MainControl::btnPreview, MainControl::btnPreviewSaaS, MainControl::btnUploadAttach})
    view_.setControlEnabled(c, false);
}

void ProjectListController::ToolButton6Click() {
  // Settings are refused while a workspace is shown.
  if (view_.activePage() == MainPage::Workspace) {
    view_.showMessage(std::string(kSettingsInWorkspaceMessage));
    return;
  }
  if (view_.showSettingsWindow()) terminate();
}

void ProjectListController::btnPreviewClick(int tag) {
  BidPreviewRequest request;
  request.XmOrSaas = tag;
  request.priceport = w_.priceport;
  request.priceurl = w_.priceurl;
  // Only tag 1 carries priceurl_fx. The served PDF is cleared before the preview opens, and both
  // hooks are optional.
  if (tag == 1) request.priceurl_fx = w_.priceurl_fx;
  if (env_.servedPdf) env_.servedPdf->clear();
  if (env_.previews) env_.previews->showBidPreview(request);
}

void ProjectListController::btnUploadAttachClick() {
  if (env_.previews) env_.previews->showUploadAttach();
}

bool ProjectListController::FormCloseQuery() {
  return view_.confirm(std::string(kCloseQuestion), std::string(kCloseCaption));
}

// ---- routines ---------------------------------------------------------------------------

void ProjectListController::clearPackageWorkspace() {
  // w_ forgets the package first; the workflows are told only when they exist.
  w_.forgetPackage();
  view_.setControlVisible(MainControl::imgEncrypt, false);
  view_.setControlVisible(MainControl::ButtonEllipse, false);
  for (MainControl c :
       {MainControl::btnSaasydxy, MainControl::btnSaasGZ, MainControl::fcShapeBtn9, MainControl::btnUploadAttach})
    view_.setControlEnabled(c, false);
  if (workflows_.ready()) {
    workflows_.classic().forgetPackage();
    workflows_.hosted().forgetPackage();
  }
}

PackageCheck ProjectListController::CheckProjectVersion() {
  PackageCheckRequest q;
  q.localJson = w_.package.workingFile(WorkingFile::ServerReply);
  // The workflow goes into the request only when the package declared one.
  if (w_.package.workflowDeclared()) q.workflow = w_.package.workflow();
  q.packageIdbak = w_.package.packageId();
  q.supplierId = session_.supplierId;
  q.token = session_.accessToken;
  q.updateVersion = w_.updateVersion;
  PackageCheck r = checkPackageVersion(*FHT, q);
  // On Restart the message is shown and the program is restarted and ended; isnopsx is left as it
  // was.
  if (r.verdict == PackageVerdict::Restart) {
    view_.showMessage(r.message);
    restartProgram();
    return r;
  }
  // isnopsx is set to "1" here and never cleared by this method.
  if (r.noReviewItems) w_.isnopsx = "1";
  return r;
}

void ProjectListController::ShowGuide() {
  GuideText g = guideTextOf(w_.guideDescription);
  // guideTextOf decides whether the text is HTML. HTML goes into a panel, and plain text into a
  // message.
  if (g.html)
    view_.showHtmlPanel(g.text);
  else
    view_.showMessage(g.text);
}

void ProjectListController::sayWhereDocumentsAre() {
  // With no package key or bid folder, no package is open and nothing is checked.
  if (w_.package.packageKey().empty() || w_.package.bidFolder().empty()) return;
  const RecordedDocuments recorded = recordedDocumentsOf(w_.package.dataFolder(), w_.package.packageKey());
  // The data folder is passed as the folder to ignore, so files the review tree names there do not
  // count as documents elsewhere.
  auto elsewhere = documentsFolderElsewhere(recorded, w_.package.bidFolder(), w_.package.dataFolder());
  if (!elsewhere) return;
  log("info:投标文件在 " + elsewhere->string() + "，投标文件夹为 " + w_.package.bidFolderText());
  view_.showMessage(documentsElsewhereMessage(*elsewhere, paths_.bidDocumentRoot, w_.package.bidFolder()));
}

void ProjectListController::setUploadAttactment(TUploadAttactment mode) {
  // The state and the header layout are set together, so the header always matches the mode held
  // in w_.
  w_.UploadAttactment = mode;
  view_.layoutAttachmentHeader(mode);
}

void ProjectListController::ProgressChange(int aValue, int aMaxValue) {
  // Pending messages are processed before and after the update so the bar repaints, and the
  // maximum is set only when it changes.
  view_.processMessages();
  if (view_.progressMax() != aMaxValue) view_.setProgressMax(aMaxValue);
  view_.setProgressPosition(aValue);
  view_.processMessages();
}

void ProjectListController::ZipTotalPercent(int percent) {
  // As in ProgressChange, but the maximum stays as it is, so percent is read against it.
  view_.processMessages();
  view_.setProgressPosition(percent);
  view_.processMessages();
}

}  // namespace quenby
