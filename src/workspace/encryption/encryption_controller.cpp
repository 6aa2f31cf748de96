#include "workspace/encryption/encryption_controller.h"

#include <algorithm>

#include "common/datetime.h"
#include "common/logger.h"
#include "common/user_message.h"
#include "platform/disk_full.h"
#include "workspace/encryption/encryption_pipeline.h"
#include "workspace/encryption/encryption_undo.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/package/package_identity.h"

namespace quenby {

std::string duplicateDocumentMessage(const std::string& first, const std::string& second) {
  return std::string(kDuplicateNameMessage) + "\r\n" + first + "\r\n" + second +
         "\r\n请修改其中一个文件的名称后重新导入并加密！";
}

std::string fileLocationNotOpenedMessage(const std::string& file) {
  return "没有找到可以打开文件夹的文件管理器。加密后的标书文件位于：\n" + file;
}

namespace {

EncryptPanel unencryptedPanel() { return {"未加密", true, false, false, "", true}; }

}  // namespace

EncryptionController::EncryptionController(IEncryptView& view, MainWindowState& state, const ProgramPaths& paths,
                                           const Session& session, const ServerPolicy& policy,
                                           IMainThreadDispatcher& dispatcher, EncryptEnvironment env,
                                           Workflows& workflows, const IWorkspaceWindow& window,
                                           const IPackageShell& shell, IFileLocationLauncher& fileManager)
    : view_(view),
      w_(state),
      paths_(paths),
      session_(session),
      policy_(policy),
      dispatcher_(dispatcher),
      env_(std::move(env)),
      workflows_(workflows),
      window_(window),
      shell_(shell),
      fileManager_(fileManager),
      panel_(unencryptedPanel()) {}

EncryptionController::~EncryptionController() {
  alive_.reset();  // steps still queued for the main thread find the controller gone
  runner_.abandon();
}

void EncryptionController::log(std::string_view text) const {
  if (env_.log)
    env_.log(text);
  else
    common::programLog(text);
}

void EncryptionController::recreateFrame() {
  const Authority ca = w_.gCA;
  if (ca.traits().sealReports) workflows_.current().recreateFrame(ca, w_.environmentVersion);
}

void EncryptionController::updatePanel(const EncryptPanel& panel) {
  panel_ = panel;
  view_.setEncryptPanel(panel_);
}

// ---- starting a run ----------------------------------------------------------------------

bool EncryptionController::EncryptBidClassic(std::function<void()> done) { return startRun(false, std::move(done)); }
bool EncryptionController::EncryptBidSaas(std::function<void()> done) { return startRun(true, std::move(done)); }

bool EncryptionController::startRun(bool hosted, std::function<void()> done) {
  if (runner_.running()) {
    log("info:加密正在进行，不能再次开始");
    return false;
  }
  auto in = std::make_shared<EncryptInput>();
  in->hosted = hosted;
  in->page = window_.activePage();
  if (const ProjectRow* row = shell_.selectedRow()) in->row = *row;
  in->package = w_.package;
  in->programFolder = paths_.programFolder.string();
  in->bidDocumentRoot = paths_.bidDocumentRoot.string();
  in->listedBidFolderNames = shell_.listedBidFolderNames();
  // The row's name uncut, when the row is the open package's: two packages whose names share a
  // long head keep apart in the export folder whatever their bid folders are called.
  if (in->row) {
    const std::string& no = (*in->row)[siPackageNo];
    if ((*in->row)[siPackageId] == w_.package.packageId())
      in->exportPackageName = SanitizeFileName(in->row->caption) + SanitizeFileName("(" + no + ")");
  }
  in->session = session_;
  in->policy = policy_;
  in->gCA = w_.gCA;
  in->gBidForId = w_.gBidForId;
  in->updateVersion = w_.updateVersion;
  in->systemName = w_.systemName;
  in->isnopsx = w_.isnopsx;
  in->Is_zgys = w_.Is_zgys;
  in->pdfConfigStatus = w_.pdfConfigStatus;
  in->treeState = hosted ? w_.tvsaas.Tag : w_.tv.Tag;
  in->tree = cloneTree(hosted ? w_.tvgz : w_.tv);
  if (hosted) in->review = cloneTree(w_.tvpsx);
  in->startTime = env_.now ? env_.now() : common::localNow();

  view_.setRunning(true);
  view_.setProgress(0, Run::kProgressMaximum);
  log(hosted ? "info:开始加密(托管)" : "info:开始加密");
  std::weak_ptr<bool> alive = alive_;
  bool started = runner_.start([this, alive, in, done = std::move(done), hosted]() mutable {
    Run run(*this, in, alive);
    bool abandoned = false;
    try {
      try {
        if (hosted)
          run.hosted();
        else
          run.classic();
      } catch (const EncryptStop& stop) {
        if (!stop.message.empty())
          run.message(stop.message);
        else
          log("info:加密结束");
      } catch (const EncryptAbandoned&) {
        throw;
      } catch (const std::exception& e) {
        // What the steps do not guard ends the run as the program's general handler would; a
        // full disk is said as such, naming the bid folder the run writes in.
        log(std::string("error:") + e.what());
        run.message(isDiskFull(e) ? diskFullMessage(run.bid) : common::userText(e));
      }
    } catch (const EncryptAbandoned&) {
      abandoned = true;
    }
    if (abandoned) return;
    dispatcher_.post([this, alive, done = std::move(done)] {
      if (!alive.lock()) return;
      view_.setProgress(0, Run::kProgressMaximum);
      view_.setRunning(false);
      view_.setStepText("");
      if (done) done();
    });
  });
  if (!started) {
    view_.setRunning(false);
    return false;
  }
  return true;
}

// ---- the buttons -------------------------------------------------------------------------

void EncryptionController::RightButton1Click() {
  IWorkflow& flow = workflows_.current();
  if (!flow.encryptsFromButton()) {
    log("info:标书加密:项目未指明流程，不加密");
    recreateFrame();
    return;
  }
  if (!flow.hosted()) {
    // Whatever the run's outcome, the frame is re-created once it has ended.
    EncryptBidClassic([this] { recreateFrame(); });
    return;
  }
  {  // hosted: only from the seal step, onto the encryption panel
    if (window_.activePage() == MainPage::List) {
      view_.showMessage(std::string(kHostedNotInSealStep));
      return;
    }
    if (w_.package.hostedStep() != HostedStep::Seal) {
      if (w_.package.hostedStep() == HostedStep::Response && !policy_.sealsRequired) {
        flow.enterSealStep();
      } else {
        view_.showMessage(std::string(kHostedNotInSealStep));
        return;
      }
    }
    view_.showHostedEncryptPage();
    if (w_.package.encrypted()) {
      EncryptPanel p = panel_;
      p.state = "已加密";
      p.encryptShown = false;
      p.openShown = p.undoShown = true;
      if (auto text = ReadDespath(paths_.programFolder.string())) p.path = *text;
      p.pathEnabled = false;
      updatePanel(p);
    } else {
      updatePanel(unencryptedPanel());
    }
  }
  recreateFrame();
}

void EncryptionController::JMNEWClick() { EncryptBidSaas(); }

void EncryptionController::jmoutpathMouseDown() {
  if (panel_.pathEnabled && panel_.path.empty()) EncryptBidSaas();
}

void EncryptionController::JMPathClick() {
  if (panel_.path.empty()) return;
  std::string path = panel_.path;
  // The text as the file gave it back ends in its line break.
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  // Doubled separators collapse to one.
  std::string clean;
  for (char ch : path)
    if (!(ch == '/' && !clean.empty() && clean.back() == '/')) clean += ch;
  log("info:打开文件所在位置:" + clean);
  // Without a file manager the user still learns where the package is.
  std::weak_ptr<bool> alive = alive_;
  fileManager_.showFileLocation(clean, [this, alive, clean](const std::string& why) {
    if (!alive.lock()) return;
    log("error:文件所在位置未能打开:" + clean + "," + why);
    view_.showMessage(fileLocationNotOpenedMessage(clean));
  });
}

void EncryptionController::N2Click() {
  if (runner_.running()) return;  // the run owns the working folders until it ends
  if (!RemoveEncryptionFolders(w_.package.bidFolderText())) {
    view_.showMessage(kUndoFailedMessage);
    return;
  }
  view_.setControlVisible(EncryptControl::ButtonEllipse, false);
  view_.setControlVisible(EncryptControl::imgEncrypt, false);
  w_.package.setEncrypted(false);
  IWorkflow& flow = workflows_.current();
  flow.stateTree().Tag = 1;
  flow.saveStateTree();
  EncryptPanel p = panel_;
  p.encryptShown = true;
  p.openShown = p.undoShown = false;
  p.state = "未加密";
  updatePanel(p);
  log("info:已撤销加密");
}

// ---- the end of a successful run (worker, then main thread) -------------------------------

void EncryptionController::Run::finishEncrypted(bool hostedRun) {
  if (hostedRun) {
    const std::string exported = exportSub + "/" + packageName + ".标书";
    // The path is remembered for the panel; a file that cannot be written must not leave the
    // panel saying "已加密" over a package that is not marked so: the package is whole and
    // exported, so it is marked encrypted either way and the failure is logged.
    try {
      WriteDespath(in_->programFolder, exported);
    } catch (const std::exception& e) {
      log(std::string("error:despath.ini:") + e.what());
    }
    main([this, exported] {
      EncryptPanel p = c_.panel_;
      p.path = exported;
      p.state = "已加密";
      p.encryptShown = false;
      p.openShown = p.undoShown = true;
      p.pathEnabled = false;
      c_.updatePanel(p);
    });
  }
  std::string text = in_->policy.encryptSuccessTip;
  if (text.empty())
    text = "加密成功，请登录" + in_->systemName +
           "进行投标文件上传，投标文件位于您设置的导出文件夹位置内（后缀为.标书的文件）！\r\n\r\n"
           "请注意：开标解密时，请使用加密标书时使用的CA进行解密。";
  if (export_ && export_->keptPrevious()) text += "\r\n\r\n" + keptPreviousExportMessage(*export_->keptPrevious());
  if (earlierExportBeside_) text += "\r\n\r\n" + earlierExportStillThereMessage(earlierExportSub_);
  step(std::string(kEncryptDoneStep));
  message(text);
  main([this, hostedRun] {
    IEncryptView& v = c_.view_;
    v.setControlEnabled(EncryptControl::Pricesave, false);
    v.setControlEnabled(EncryptControl::PriceSeal, false);
    if (IEncryptFrame* f = frameNow()) {
      f->disableSealTools();
      v.setControlEnabled(EncryptControl::ListView1, false);
    }
    IWorkflow& flow = c_.workflows_.of(hostedRun ? Workflow::Hosted : Workflow::Classic);
    flow.stateTree().Tag = 3;
    v.setControlVisible(EncryptControl::imgEncrypt, true);
    c_.w_.package.setEncrypted(true);
    flow.saveStateTree();
    v.highlightEncryptButton();
    c_.log("info:加密成功:" + packageName);
  });
}

}  // namespace quenby
