#pragma once
// The main window with its shell controller and the local page server, wired as the
// composition root wires them, without the workspace pages: for tests of the window's shell.
#include <filesystem>
#include <functional>
#include <memory>

#include "core/program_paths.h"
#include "gui/main_window.h"
#include "gui/main_window_page_server.h"
#include "gui/price_pages.h"
#include "gui/settings_window.h"
#include "support/main_window_fakes.h"
#include "workspace/package/project_list_controller.h"

namespace guitest {

// The settings window of the shell's tests: counted, not shown, never saved.
struct CountedSettingsWindows : quenby::ISettingsWindows {
  int shown = 0;
  bool showSettings(QWidget*) override {
    ++shown;
    return false;
  }
};

struct ShellWindow {
  CountedSettingsWindows settings;
  quenby::OpenPackage package;
  quenby::MainWindowState state{package};
  // The two workflows, counting their entries; the package's workflow chooses.
  mainfake::FakeWorkflows flows{package};
  quenby::ProgramPaths paths;
  // What the login left.
  quenby::Session session;
  quenby::ServerPolicy policy;
  std::unique_ptr<quenby::MainWindow> window;
  std::unique_ptr<quenby::MainWindowPageServer> pageServer;
  std::unique_ptr<quenby::ProjectListController> shell;

  // The window built over the program folder and its start-up run; env.pageServer, when empty,
  // is this page server, and so is the served PDF. beforeShell adds to env what needs the page
  // server. login and limits stand for what the login left.
  ShellWindow(const std::filesystem::path& programFolder, quenby::MainWindowEnvironment env,
              const std::function<void(ShellWindow&, quenby::MainWindowEnvironment&)>& beforeShell = {},
              quenby::Session login = {}, quenby::ServerPolicy limits = {})
      : paths(programFolder), session(std::move(login)), policy(std::move(limits)) {
    window = std::make_unique<quenby::MainWindow>(state, paths, env.ca, policy, settings);
    quenby::MainWindow& w = *window;
    quenby::PageServerOptions options;
    options.platformServiceUrl = session.tenderFileUrl;
    pageServer = std::make_unique<quenby::MainWindowPageServer>(w.pricePages(), package, paths, std::move(options));
    if (!env.pageServer) env.pageServer = pageServer.get();
    if (!env.servedPdf) env.servedPdf = &pageServer->servedPdf();
    if (beforeShell) beforeShell(*this, env);
    env.httpOptions.wait = &w.serverWait();
    shell = std::make_unique<quenby::ProjectListController>(w, state, paths, session, std::move(env), flows.workflows);
    w.attach(*shell);
  }
  ~ShellWindow() {
    shell.reset();
    pageServer.reset();  // its workers end before the window they ask
    window.reset();
  }
};

}  // namespace guitest
