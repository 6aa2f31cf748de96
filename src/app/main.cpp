// Quenby: the bid client. Start-up and shut-down in the program's order: browser settings,
// the application and its title, the data module, the login window as the gate, then the main
// window until it closes.
//
// QUENBY_PROGRAM_FOLDER points the settings files, data/ and log/ at another folder than the
// executable's (tests, trying the client against the simulator).
#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <optional>

#include "core/dm.h"
#include "core/login_controller.h"
#include "core/program_folder.h"
#include "core/startup.h"
#include "gui/hosted_workspace_page.h"
#include "gui/login_window.h"
#include "gui/main_window.h"

namespace {

void addChromiumFlag(const char* flag) {
  std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find(flag) != std::string::npos) return;
  flags += std::string(flags.empty() ? "" : " ") + flag;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenby;
  if (const char* folder = std::getenv("QUENBY_PROGRAM_FOLDER"); folder && *folder)
    setProgramFolderOverride(std::filesystem::path(folder));

  std::optional<QApplication> app;
  std::unique_ptr<LoginWindow> login;
  std::unique_ptr<MainWindow> mainWindow;
  std::unique_ptr<HostedWorkspacePage> hosted;
  int exitCode = 0;

  StartupSteps steps;
  // The embedded browser shares its GL contexts with the widgets; it must be said first.
  steps.createBrowserApp = [] { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); };
  steps.setIgnoreCertificateErrors = [](bool ignore) {
    if (ignore) addChromiumFlag("--ignore-certificate-errors");
  };
  // The browser's processes are its own program here, never this one.
  steps.startBrowserProcess = [] { return false; };
  steps.initApplication = [&](std::string_view title) {
    app.emplace(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
    QApplication::setApplicationDisplayName(QApplication::applicationName());
  };
  steps.createLoginWindow = [&] {
    QStringList args = QApplication::arguments();
    std::optional<std::string> first;
    if (args.size() > 1) first = args[1].toStdString();
    login = std::make_unique<LoginWindow>(LoginEnvironment::forProgram(), first);
  };
  steps.showLoginWindow = [&] {
    bool ok = login->exec() == QDialog::Accepted && !login->terminateRequested();
    return ok ? LoginOutcome::Ok : LoginOutcome::Cancelled;
  };
  steps.freeLoginWindow = [&] { login.reset(); };
  steps.runMainWindow = [&] {
    MainWindowHooks hooks;
    HostedWorkspacePage::addHooks(hooks, hosted);
    mainWindow = std::make_unique<MainWindow>(MainWindowEnvironment::forProgram(), hooks);
    hosted = std::make_unique<HostedWorkspacePage>(*mainWindow);
    mainWindow->show();
    exitCode = app->exec();
  };
  steps.freeMainWindow = [&] {
    hosted.reset();
    mainWindow.reset();
  };

  try {
    runProgram(steps, programFolder());
  } catch (const std::exception& e) {
    DM.addlog(std::string("error:") + e.what());
    return 1;
  }
  return exitCode;
}
