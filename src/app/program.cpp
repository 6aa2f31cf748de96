#include "app/program.h"

#include <QStringList>

#include <cstdlib>

#include "common/version.h"
#include "core/fingerprint.h"
#include "core/folder_choice.h"
#include "core/program_folder.h"
#include "gui/bid_preview_window.h"
#include "gui/classic_workspace_page.h"
#include "gui/desktop_locale.h"
#include "gui/desktop_open.h"
#include "gui/encryption_panel.h"
#include "gui/frame_holder.h"
#include "gui/hosted_workspace_page.h"
#include "gui/login_frames.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/main_window_page_server.h"
#include "gui/price_pages.h"
#include "gui/qt_ui.h"
#include "gui/upload_attach_window.h"
#include "gui/workflows.h"
#include "platform/browser_environment.h"
#include "platform/softca/software_ca.h"
#include "workspace/frame_adapter.h"
#include "workspace/hosted/hosted_checks.h"
#include "workspace/package/leftovers.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_qr.h"

namespace quenby {

namespace {

constexpr std::string_view kIgnoreCertificateErrorsFlag = "--ignore-certificate-errors";

}  // namespace

// The classic deviation import's frame: the package authority's, while it reports seals. It has
// no other frame to prepare or close, and no price PDF.
class DeviationFrames final : public IStepFrames, public IPriceHashes {
 public:
  DeviationFrames(MainWindow& window, MainWindowState& state, ClassicContext& classic)
      : classic_(classic), frame_([&window, &state] { return window.signingFrames().frame(state.gCA); }) {}

  IReviewFrame* projectFrame() override { return classic_.frame().sealReporting() ? &frame_ : nullptr; }
  void prepareProjectFrame(const Authority&) override {}
  void closeAnyFrame(const Authority&) override {}
  bool checkPdfHash(const std::string&, const std::string&) override { return false; }
  bool buildPdfHash(const std::string&, const std::string&) override { return false; }

 private:
  ClassicContext& classic_;
  FrameAdapter frame_;
};

// The login window, the signing frames in its panel and the controller over both, built in
// this order and, as members are, freed the other way round.
struct LoginGate {
  std::unique_ptr<LoginWindow> window;
  std::unique_ptr<LoginFrames> frames;
  std::unique_ptr<LoginController> controller;
};

// The main window, its pages and the controllers behind them, built in this order and freed the
// other way round: controllers before the views they report to, the page server's workers
// before the window they ask, the window before the state it shows.
struct Workbench {
  explicit Workbench(OpenPackage& package) : state(package), workflows(package) {}

  MainWindowState state;
  // Writes a tree file a preview window found damaged again from the open package's tree.
  WorkspaceTrees openTrees{state};
  // The workflow the open package follows; both are set once their pages exist.
  Workflows workflows;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<PreviewWindows> previews;
  std::unique_ptr<MainWindowPageServer> pageServer;
  std::unique_ptr<ProjectListController> shell;
  std::unique_ptr<PriceActions> priceActions;

  // The classic workflow.
  std::unique_ptr<ClassicWorkspacePage> classicPage;
  std::unique_ptr<ClassicContext> classic;
  std::unique_ptr<PageMarks> marks;
  std::unique_ptr<ClassicNavigation> navigation;
  std::unique_ptr<DocumentImport> documents;
  ImportStepLog importSteps{"listed"};
  std::unique_ptr<ClassicSealCallbacks> classicSeals;
  std::unique_ptr<ClassicOutlineController> outline;
  std::unique_ptr<DeviationFrames> deviationFrames;
  std::unique_ptr<HostedUploadController> deviation;

  // The hosted workflow.
  std::unique_ptr<HostedWorkspacePage> hostedPage;
  std::unique_ptr<HostedWorkspaceController> hosted;
  std::unique_ptr<ReviewMarkingController> review;
  std::unique_ptr<HostedUploadController> upload;
  ImportStepLog uploadSteps{"in the upload tree"};
  std::unique_ptr<HostedSealController> seal;

  std::unique_ptr<ClassicWorkflow> classicFlow;
  std::unique_ptr<HostedWorkflow> hostedFlow;

  // The encryption of both.
  DesktopFileManager fileManager;
  std::unique_ptr<EncryptionPanel> encryptionPanel;
  std::unique_ptr<EncryptionController> encryption;

  ~Workbench() {
    // A run still going is abandoned before the panel it reports to.
    encryption.reset();
    encryptionPanel.reset();
    hostedFlow.reset();
    classicFlow.reset();
    seal.reset();
    upload.reset();
    review.reset();
    hosted.reset();
    hostedPage.reset();
    deviation.reset();
    deviationFrames.reset();
    outline.reset();
    classicSeals.reset();
    documents.reset();
    navigation.reset();
    marks.reset();
    classicPage.reset();
    priceActions.reset();
    shell.reset();
    pageServer.reset();
    previews.reset();
    window.reset();
  }
};

namespace {

void buildClassic(Workbench& b, DialogFolders& dialogs, Session& session, ServerPolicy& policy) {
  MainWindow& window = *b.window;
  b.classicPage = std::make_unique<ClassicWorkspacePage>(&window, window, b.state, window.signingFrames(),
                                                         window.pricePages(), dialogs);
  ClassicWorkspacePage& page = *b.classicPage;
  b.classic.reset(new ClassicContext{page, b.state, session, policy,
                                     [&window](const Authority& ca) { return window.signingFrames().frame(ca); },
                                     page});
  b.marks = std::make_unique<PageMarks>(*b.classic);
  b.navigation = std::make_unique<ClassicNavigation>(*b.classic, *b.marks);
  b.documents = std::make_unique<DocumentImport>(*b.classic, *b.navigation);
  b.documents->setStepObserver(&b.importSteps);
  b.classicSeals = std::make_unique<ClassicSealCallbacks>(*b.classic);
}

// The classic entry and deviation import, once the workflows exist.
void attachClassic(Workbench& b, const ProgramPaths& paths, const common::Logger& log, Session& session,
                   ServerPolicy& policy) {
  MainWindow& window = *b.window;
  ClassicWorkspacePage& page = *b.classicPage;
  b.outline = std::make_unique<ClassicOutlineController>(page, b.state, paths, session, policy, b.shell->http(),
                                                         *b.shell, *b.classicFlow, *b.navigation, log.sink());

  b.deviationFrames = std::make_unique<DeviationFrames>(window, b.state, *b.classic);
  b.deviation = std::make_unique<HostedUploadController>(page.deviationView(), b.state, session, policy,
                                                         *b.deviationFrames, *b.deviationFrames, nullptr,
                                                         b.navigation.get());
  page.attach({*b.shell, *b.outline, *b.navigation, *b.documents, *b.marks, *b.classicSeals, *b.deviation});
  window.sealCallbacks().setClassic(b.classicSeals.get());
}

void buildHostedPage(Workbench& b, const ProgramPaths& paths, DialogFolders& dialogs, ICertificateAuthority* ca,
                     ServerPolicy& policy) {
  MainWindow& window = *b.window;
  HostedPageOptions options;
  options.frames.ca = ca;
  options.frames.package = &b.state.package;
  options.frames.programFolder = paths.programFolder;
  options.frames.policy = &policy;
  // The frames report seals to one object for both workflows.
  options.classicSeals = &window.sealCallbacks();
  b.hostedPage = std::make_unique<HostedWorkspacePage>(window, dialogs, std::move(options));
}

// The hosted controllers, once the workflows exist.
void attachHosted(Workbench& b, const ProgramPaths& paths, const common::Logger& log, Session& session,
                  ServerPolicy& policy) {
  MainWindow& window = *b.window;
  HostedWorkspacePage& page = *b.hostedPage;
  HostedWorkspaceEnvironment env = serverEnvironment(b.shell->http());
  env.log = log.sink();
  b.hosted = std::make_unique<HostedWorkspaceController>(page, b.state, paths, session, policy, std::move(env),
                                                         *b.shell, *b.hostedFlow);

  b.review = std::make_unique<ReviewMarkingController>(page, b.state, session, policy, page, page);
  b.upload = std::make_unique<HostedUploadController>(page, b.state, session, policy, page, page, b.review.get(),
                                                      nullptr);
  b.upload->setStepObserver(&b.uploadSteps);
  b.seal = std::make_unique<HostedSealController>(page, page, b.state, page, page);
  page.attach({*b.shell, *b.hosted, *b.upload, *b.seal, *b.review});

  window.sealCallbacks().setHosted([&page](const std::string& pdf,
                                           const std::string& price) { return page.signaturesaas(pdf, price); },
                                   [&page](const std::string& pdf, const std::string& price) {
                                     return page.delsignaturesaas(pdf, price);
                                   });
}

// The encryption of both workflows; what differs between them it asks the chosen workflow.
void buildEncryption(Workbench& b, const ProgramPaths& paths, RegistryStore& registry, const common::Logger& log,
                     const Session& session, const ServerPolicy& policy) {
  b.encryptionPanel = std::make_unique<EncryptionPanel>(*b.window, registry);
  EncryptEnvironment env;
  env.log = log.sink();
  b.encryption = std::make_unique<EncryptionController>(*b.encryptionPanel, b.state, paths, session, policy,
                                                        b.encryptionPanel->dispatcher(), env, b.workflows, *b.window,
                                                        *b.shell, b.fileManager);
  b.encryptionPanel->attach(*b.encryption);
}

}  // namespace

Program::Program(int& argc, char** argv, ProgramOptions options)
    : argc_(argc),
      argv_(argv),
      programFolder_(options.programFolder.empty() ? programFolder() : options.programFolder),
      logger_(programFolder_),
      logScope_(logger_),
      paths_(programFolder_),
      registry_(RegistryStore::defaultFile(programFolder_)),
      dialogFolders_(registry_),
      certificates_(programFolder_),
      settings_(paths_, registry_, executablePath(), certificates_) {
  ca_ = std::make_unique<softca::SoftwareCa>(programFolder_,
                                             [this] { return getHardwareInfo(systemMachineInfo(), logger_.sink()); });
}

Program::~Program() {
  workbench_.reset();
  login_.reset();
}

LoginWindow* Program::loginWindow() const { return login_ ? login_->window.get() : nullptr; }
MainWindow* Program::mainWindow() const { return workbench_ ? workbench_->window.get() : nullptr; }
HostedWorkspacePage* Program::hostedWorkspace() const { return workbench_ ? workbench_->hostedPage.get() : nullptr; }
EncryptionPanel* Program::encryption() const { return workbench_ ? workbench_->encryptionPanel.get() : nullptr; }

StartupSteps Program::steps() {
  StartupSteps steps;
  // The embedded browser shares its GL contexts with the widgets; it must be said first.
  steps.createBrowserApp = [] { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); };
  steps.setIgnoreCertificateErrors = [](bool ignore) {
    if (ignore) setChromiumFlag(kIgnoreCertificateErrorsFlag, true);
  };
  // The browser's processes are its own program here, never this one.
  steps.startBrowserProcess = [] { return false; };
  steps.initApplication = [this](std::string_view title) { initApplication(title); };
  steps.showMessage = [](const std::string& text) { QtUi().showMessage(text); };
  steps.createLoginWindow = [this] { createLoginWindow(); };
  steps.showLoginWindow = [this] {
    LoginWindow& window = *login_->window;
    bool ok = window.exec() == QDialog::Accepted && !window.terminateRequested();
    return ok ? LoginOutcome::Ok : LoginOutcome::Cancelled;
  };
  steps.freeLoginWindow = [this] { login_.reset(); };
  steps.runMainWindow = [this] { runMainWindow(); };
  steps.freeMainWindow = [this] { workbench_.reset(); };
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
  LoginEnvironment env = LoginEnvironment::forProgram(paths_.programFolder);
  env.registry = &registry_;
  env.log = logger_.sink();
  env.httpOptions.log = logger_.sink();
  env.httpOptions.ignoreCertificateErrors = certificates_.asker();
  env.certificates = &certificates_;
  login_ = std::make_unique<LoginGate>();
  LoginGate& gate = *login_;
  gate.window = std::make_unique<LoginWindow>(first);
  // The frames are hosted in the window's panel over the controls the certificate authority makes.
  gate.frames = std::make_unique<LoginFrames>(gate.window->framePanel(), ca_.get());
  env.httpOptions.wait = &gate.window->serverWait();
  gate.controller = std::make_unique<LoginController>(*gate.window, gate.window->ui(), *gate.frames, std::move(env),
                                                      session_, policy_);
  gate.window->attach(*gate.controller);
}

void Program::runMainWindow() {
  // Past the login this is the user's only running instance: what a killed run left can go.
  removeLeftoversAtStart(paths_, readLastExportFolder(registry_), logger_.sink());
  workbench_ = std::make_unique<Workbench>(package_);
  Workbench& b = *workbench_;
  MainWindowEnvironment env = MainWindowEnvironment::forProgram();
  env.ca = ca_.get();
  env.log = logger_.sink();
  env.httpOptions.log = logger_.sink();
  env.httpOptions.ignoreCertificateErrors = certificates_.asker();
  // The browser, made with this window, follows the switch as the login window left it: turned
  // on there, or turned off after the start had turned it on.
  setChromiumFlag(kIgnoreCertificateErrorsFlag, certificates_.ignored());
  b.window = std::make_unique<MainWindow>(b.state, paths_, ca_.get(), policy_, settings_);
  MainWindow& window = *b.window;
  env.httpOptions.wait = &window.serverWait();
  PageServerOptions pageServer;
  pageServer.platformServiceUrl = session_.tenderFileUrl;
  b.pageServer = std::make_unique<MainWindowPageServer>(window.pricePages(), package_, paths_, std::move(pageServer));
  env.pageServer = b.pageServer.get();
  env.servedPdf = &b.pageServer->servedPdf();
  b.previews = std::make_unique<PreviewWindows>([&window] { return static_cast<QWidget*>(&window); },
                                                b.pageServer->servedPdf(), package_, &b.openTrees);
  env.previews = b.previews.get();
  b.shell = std::make_unique<ProjectListController>(window, b.state, paths_, session_, std::move(env), b.workflows);
  // "报价保存", "报价盖章" and the hosted table's poll.
  b.priceActions = std::make_unique<PriceActions>(b.state, session_, policy_, paths_, window.pricePages().bridge(),
                                                  window.pricePages(), window, *b.shell, b.workflows,
                                                  QrCodeQueryOf(b.shell->http()));
  window.pricePages().attach(*b.priceActions);
  buildClassic(b, dialogFolders_, session_, policy_);
  window.attach(*b.shell);
  buildHostedPage(b, paths_, dialogFolders_, ca_.get(), policy_);
  // The workflows prepare the frames the entries ask for; the controllers are built with them.
  b.classicFlow = std::make_unique<ClassicWorkflow>(window, *b.classicPage, *b.hostedPage);
  b.hostedFlow = std::make_unique<HostedWorkflow>(window, *b.hostedPage);
  attachClassic(b, paths_, logger_, session_, policy_);
  attachHosted(b, paths_, logger_, session_, policy_);
  b.workflows.set(*b.classicFlow, *b.hostedFlow);
  buildEncryption(b, paths_, registry_, logger_, session_, policy_);
  window.show();
  exitCode_ = app_->exec();
}

void PreviewWindows::showBidPreview(const BidPreviewRequest& r) {
  // Freed after the window, whose tree view watches the controller's tree.
  std::unique_ptr<BidPreviewController> controller;
  BidPreviewWindow window(owner_());
  controller = std::make_unique<BidPreviewController>(window, window.ui(), served_, package_, open_);
  controller->XmOrSaas = r.XmOrSaas;
  if (!r.priceport.empty()) controller->Setpriceport(r.priceport);
  controller->priceurl = r.priceurl;
  controller->priceurl_fx = r.priceurl_fx;
  window.attach(*controller);
  window.showModal();
}

void PreviewWindows::showUploadAttach() {
  // Freed after the window, whose tree view watches the controller's tree.
  std::unique_ptr<UploadAttachController> controller;
  UploadAttachWindow window(owner_());
  controller = std::make_unique<UploadAttachController>(window, window.ui(), package_, open_);
  window.attach(*controller);
  window.showModal();
}

bool SettingsWindows::showSettings(QWidget* owner) {
  SettingsWindow window(owner);
  SettingsController controller(window.ui(), paths_, registry_, executablePath_, &certificates_);
  window.attach(controller);
  window.exec();
  return window.saved();
}

std::unique_ptr<Program> buildProgram(int& argc, char** argv, ProgramOptions options) {
  return std::make_unique<Program>(argc, argv, std::move(options));
}

}  // namespace quenby
