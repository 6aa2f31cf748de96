#include "app/program.h"

#include <QStringList>

#include <cstdlib>

#include "common/version.h"
#include "core/fingerprint.h"
#include "core/program_folder.h"
#include "gui/hosted_workspace_page.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "platform/softca/software_ca.h"

namespace quenby {

namespace {

void addChromiumFlag(const char* flag) {
  std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find(flag) != std::string::npos) return;
  flags += std::string(flags.empty() ? "" : " ") + flag;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

Program::Program(int& argc, char** argv, ProgramOptions options)
    : argc_(argc), argv_(argv), programFolder_(options.programFolder.empty() ? programFolder() : options.programFolder) {
  ca_ = std::make_unique<softca::SoftwareCa>(programFolder_, [] { return getHardwareInfo(); });
}

Program::~Program() {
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
  HostedWorkspacePage::addHooks(hooks, hosted_);
  mainWindow_ = std::make_unique<MainWindow>(std::move(env), hooks);
  HostedPageOptions hosted;
  hosted.frames.ca = ca_.get();
  hosted_ = std::make_unique<HostedWorkspacePage>(*mainWindow_, std::move(hosted));
  mainWindow_->show();
  exitCode_ = app_->exec();
}

std::unique_ptr<Program> buildProgram(int& argc, char** argv, ProgramOptions options) {
  return std::make_unique<Program>(argc, argv, std::move(options));
}

}  // namespace quenby
