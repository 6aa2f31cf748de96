#include "app/program.h"

#include <QStringList>

#include <cstdlib>

#include "common/version.h"
#include "core/dm.h"
#include "core/fingerprint.h"
#include "core/program_folder.h"
#include "gui/bid_preview_window.h"
#include "gui/classic_workspace_page.h"
#include "gui/desktop_locale.h"
#include "gui/encryption_panel.h"
#include "gui/hosted_workspace_page.h"
#include "gui/frame_holder.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/upload_attach_window.h"
#include "platform/softca/software_ca.h"
#include "workspace/frame_adapter.h"

namespace quenby {

namespace {

void addChromiumFlag(const char* flag) {
  std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find(flag) != std::string::npos) return;
  flags += std::string(flags.empty() ? "" : " ") + flag;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

// The encryption's view of the frame of the package's authority in the workspace that runs.
struct EncryptionWiring {
  std::function<SigningFrame*(const Authority&)> lookup;
  Authority ca;
  FrameAdapter adapter{[this] { return lookup ? lookup(ca) : nullptr; }};
};

namespace {

// The encryption's hooks into the workspaces: the package authority's frame, the trees' files,
// the hosted seal step and the frame made fresh after the encrypt button.
EncryptionPanelOptions encryptionOptions(MainWindow& window, std::unique_ptr<HostedWorkspacePage>& hosted,
                                         EncryptionWiring& frames) {
  EncryptionPanelOptions o;
  auto hostedRun = [&hosted] { return hosted && DM.requestMethod == "1"; };
  // The classic package's frame in the main window, or the hosted page's.
  frames.lookup = [&window, &hosted, hostedRun](const Authority& ca) -> SigningFrame* {
    return hostedRun() ? hosted->frames().signingFrame(ca) : window.signingFrames().frame(ca);
  };
  o.hooks.frame = [&frames](const Authority& ca) -> IEncryptFrame* {
    frames.ca = ca;
    return frames.lookup(ca) ? &frames.adapter : nullptr;
  };
  o.hooks.saveUploadTree = [&hosted] {
    if (hosted) hosted->workspace().SaveUploadTree();
  };
  // "报价保存" run first when the package asks for it; its status tells whether it saved.
  o.hooks.priceSave = [&window] {
    window.pricePages().actions().PricesaveClick();
    return window.state().PriceSave_status;
  };
  o.hooks.enterSealStep = [&hosted] {
    if (hosted) hosted->enterSeal();
  };
  o.hooks.recreateFrame = [&window, &hosted, hostedRun] {
    const Authority ca = window.state().gCA;
    if (!ca.traits().sealReports) return;
    if (hostedRun())
      hosted->frames().recreate(ca, window.state().environmentVersion);
    else
      window.signingFrames().recreate(ca);
  };
  return o;
}

}  // namespace

Program::Program(int& argc, char** argv, ProgramOptions options)
    : argc_(argc), argv_(argv), programFolder_(options.programFolder.empty() ? programFolder() : options.programFolder) {
  ca_ = std::make_unique<softca::SoftwareCa>(programFolder_, [] { return getHardwareInfo(); });
}

Program::~Program() {
  encryption_.reset();
  hosted_.reset();
  mainWindow_.reset();
  login_.reset();
}

StartupSteps Program::steps() {
  StartupSteps steps;
  // The embedded browser shares its GL contexts with the widgets; it must be said first.
  steps.createBrowserApp = [] { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); };
  steps.setIgnoreCertificateErrors = [](bool ignore) {
    if (ignore) addChromiumFlag("--ignore-certificate-errors");
  };
  // The browser's processes are its own program here, never this one.
  steps.startBrowserProcess = [] { return false; };
  steps.initApplication = [this](std::string_view title) { initApplication(title); };
  steps.createLoginWindow = [this] { createLoginWindow(); };
  steps.showLoginWindow = [this] {
    bool ok = login_->exec() == QDialog::Accepted && !login_->terminateRequested();
    return ok ? LoginOutcome::Ok : LoginOutcome::Cancelled;
  };
  steps.freeLoginWindow = [this] { login_.reset(); };
  steps.runMainWindow = [this] { runMainWindow(); };
  steps.freeMainWindow = [this] {
    encryption_.reset();
    hosted_.reset();
    mainWindow_.reset();
  };
  return steps;
}

void Program::initApplication(std::string_view title) {
  app_.emplace(argc_, argv_);
  QApplication::setApplicationName(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
  QApplication::setApplicationDisplayName(QApplication::applicationName());
  QApplication::setApplicationVersion(QStringLiteral(QUENBY_VERSION));
  installChineseTranslations();
  quietBrowserLogging();
}

void Program::createLoginWindow() {
  QStringList args = QApplication::arguments();
  std::optional<std::string> first;
  if (args.size() > 1) first = args[1].toStdString();
  login_ = std::make_unique<LoginWindow>(LoginEnvironment::forProgram(), first, *ca_);
}

void Program::runMainWindow() {
  MainWindowEnvironment env = MainWindowEnvironment::forProgram();
  env.ca = ca_.get();
  MainWindowHooks hooks;
  // The classic workflow's steps; the hosted page puts its own in front of them.
  hooks.enterClassicWorkspace = [this] { mainWindow_->classicPage().enter(); };
  hooks.closeFrameDocuments = [this](const Authority& ca) { mainWindow_->signingFrames().closeDocuments(ca); };
  hooks.prepareFrameForPage = [this](const Authority& ca) { mainWindow_->prepareFrameForPage(ca); };
  HostedWorkspacePage::addHooks(hooks, hosted_);
  addPreviewWindows(hooks, [this] { return static_cast<QWidget*>(mainWindow_.get()); });
  // One frame of an authority in the panel at a time: each workflow frees the other's frames.
  hooks.enterHostedWorkspace = [this, enter = hooks.enterHostedWorkspace] {
    if (mainWindow_) mainWindow_->signingFrames().freeAll();
    if (enter) enter();
  };
  mainWindow_ = std::make_unique<MainWindow>(std::move(env), hooks);
  HostedPageOptions hosted;
  hosted.frames.ca = ca_.get();
  // The frames report seals to one object for both workflows.
  hosted.classicSeals = &mainWindow_->sealCallbacks();
  hosted_ = std::make_unique<HostedWorkspacePage>(*mainWindow_, std::move(hosted));
  HostedWorkspacePage* page = hosted_.get();
  mainWindow_->sealCallbacks().setHosted(
      [page](const std::string& pdf, const std::string& price) { return page->signaturesaas(pdf, price); },
      [page](const std::string& pdf, const std::string& price) { return page->delsignaturesaas(pdf, price); });
  mainWindow_->classicPage().setBeforeFrames([page] { page->frames().freeAll(); });
  encryptionFrames_ = std::make_unique<EncryptionWiring>();
  encryption_ = std::make_unique<EncryptionPanel>(*mainWindow_, encryptionOptions(*mainWindow_, hosted_, *encryptionFrames_));
  mainWindow_->show();
  exitCode_ = app_->exec();
}

void addPreviewWindows(MainWindowHooks& hooks, std::function<QWidget*()> owner) {
  hooks.showBidPreview = [owner](const BidPreviewRequest& r) {
    BidPreviewWindow preview({r.XmOrSaas, r.priceport, r.priceurl, r.priceurl_fx}, owner());
    preview.showModal();
  };
  hooks.showUploadAttach = [owner] {
    UploadAttachWindow attach(owner());
    attach.showModal();
  };
}

std::unique_ptr<Program> buildProgram(int& argc, char** argv, ProgramOptions options) {
  return std::make_unique<Program>(argc, argv, std::move(options));
}

}  // namespace quenby
