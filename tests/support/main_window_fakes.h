/*
 * Fakes for the project list controller's tests. FakeMainView implements the main window view by
 * writing each call into its public fields, and answers confirm, showSettingsWindow and
 * progressMax from fields the test sets beforehand. FakeWorkflow counts and lists the workflow
 * calls made on it, and FakeWorkflows hands a classic and a hosted instance to a quenby::Workflows
 * built on the package. FakeLauncher notes each program path and reports every start as succeeded.
 * testEnvironment puts that launcher and a single log sink into a MainWindowEnvironment.
 */
#pragma once
// A main window without widgets for the project list controller's tests: it remembers what it
// was told, answers questions as the test sets, and keeps the active page.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_launcher.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/package/workflow.h"

namespace mainfake {

struct FakeMainView : quenby::IMainWindowView {
  std::vector<std::string> messages;
  std::vector<std::string> htmlPanels;
  std::vector<std::pair<std::string, std::string>> confirms;
  // Every confirmation is accepted unless the test sets this to false; each question is still
  // listed in confirms.
  bool confirmAnswer = true;
  int settingsShown = 0;
  bool settingsSaves = false;
  int terminateRequests = 0;
  std::string caption;
  // Keyed by panel: a later text for the same panel replaces the earlier one, so only the last
  // text per panel is kept.
  std::map<int, std::string> status;
  std::string stepCaption;
  std::map<quenby::MainControl, bool> visible, enabled;
  // showPage writes this and activePage reads it back, so the controller sees the page it last
  // showed, starting from List.
  quenby::MainPage page = quenby::MainPage::List;
  std::vector<quenby::MainPage> pagesShown;
  std::string treePage;
  std::vector<quenby::MainPage> hostPlacements;
  quenby::ProjectList rows;
  int rowUpdates = 0;
  std::vector<quenby::TUploadAttactment> headerLayouts;
  int classicBrowserPrepared = 0;
  int browsersCreated = 0;
  // progressMax returns 100 until setProgressMax changes it; a position of -1 means
  // setProgressPosition was never called.
  int progressMaxValue = 100;
  int progressPosition = -1;
  // Progress and message pumping in call order: setProgressMax(5) then setProgressPosition(2)
  // gives "max 5", "position 2".
  std::vector<std::string> progressCalls;

  void showMessage(const std::string& text) override { messages.push_back(text); }
  bool confirm(const std::string& text, const std::string& cap) override {
    confirms.emplace_back(text, cap);
    return confirmAnswer;
  }
  void showHtmlPanel(const std::string& html) override { htmlPanels.push_back(html); }
  bool showSettingsWindow() override {
    ++settingsShown;
    return settingsSaves;
  }
  void requestTerminate() override { ++terminateRequests; }
  // Logged with the progress calls so a test can see where pumping fell between progress updates.
  void processMessages() override { progressCalls.push_back("messages"); }
  void setCaption(const std::string& c) override { caption = c; }
  void setStatusText(int panel, const std::string& text) override { status[panel] = text; }
  void setStepCaption(const std::string& text) override { stepCaption = text; }
  void setControlVisible(quenby::MainControl c, bool v) override { visible[c] = v; }
  void setControlEnabled(quenby::MainControl c, bool e) override { enabled[c] = e; }
  void showPage(quenby::MainPage p) override {
    page = p;
    pagesShown.push_back(p);
  }
  quenby::MainPage activePage() const override { return page; }
  void showTreePage(const std::string& name) override { treePage = name; }
  void placeSigningHost(quenby::MainPage p) override { hostPlacements.push_back(p); }
  void setProjectRows(const quenby::ProjectList& r) override {
    rows = r;
    ++rowUpdates;
  }
  void layoutAttachmentHeader(quenby::TUploadAttactment mode) override { headerLayouts.push_back(mode); }
  void prepareClassicPriceBrowser() override { ++classicBrowserPrepared; }
  void createBrowsers() override { ++browsersCreated; }
  int progressMax() const override { return progressMaxValue; }
  void setProgressMax(int m) override {
    progressMaxValue = m;
    progressCalls.push_back("max " + std::to_string(m));
  }
  void setProgressPosition(int p) override {
    progressPosition = p;
    progressCalls.push_back("position " + std::to_string(p));
  }
};

// A workflow that records what the shell asks of it.
struct FakeWorkflow : quenby::IWorkflow {
  explicit FakeWorkflow(bool isHosted) : isHosted_(isHosted) {}
  int entries = 0, forgets = 0, markingEntries = 0;
  std::function<void()> onEnter;
  std::vector<std::string> closed, prepared, recreated;
  std::optional<std::string> missing;  // the upload item still without a file
  quenby::TreeModel tree;
  int treeSaves = 0;
  std::vector<std::string>* journal = nullptr;  // "close <authority>" in call order, across workflows

  // Chosen once by the constructor flag: true gives Hosted, false gives Classic.
  quenby::Workflow kind() const override { return isHosted_ ? quenby::Workflow::Hosted : quenby::Workflow::Classic; }
  void enter() override {
    ++entries;
    // The hook runs after the count is raised, so it already sees this entry counted.
    if (onEnter) onEnter();
  }
  void forgetPackage() override { ++forgets; }
  void closeFrameDocuments(const quenby::Authority& ca) override {
    closed.push_back(ca.code());
    if (journal) journal->push_back("close " + ca.code());
  }
  void prepareFrameForPage(const quenby::Authority& ca) override { prepared.push_back(ca.code()); }
  std::optional<std::string> missingUpload() override { return missing; }
  void enterMarkingPage() override { ++markingEntries; }
  // Always null, whatever the authority.
  quenby::IEncryptFrame* encryptFrame(const quenby::Authority&) override { return nullptr; }
  void recreateFrame(const quenby::Authority& ca, const std::string&) override { recreated.push_back(ca.code()); }
  quenby::TreeModel& stateTree() override { return tree; }
  void saveStateTree() override { ++treeSaves; }

 private:
  bool isHosted_;
};

// Both fake workflows, set into the shell's chooser; the package's workflow chooses.
struct FakeWorkflows {
  // Declared before workflows, so both exist when set is called in the constructor body and are
  // destroyed after workflows.
  FakeWorkflow classic{false}, hosted{true};
  quenby::Workflows workflows;
  explicit FakeWorkflows(const quenby::OpenPackage& package) : workflows(package) { workflows.set(classic, hosted); }
  FakeWorkflows(const FakeWorkflows&) = delete;
};

struct FakeLauncher : quenby::IProcessLauncher {
  std::vector<std::string> programs;
  bool start(const std::filesystem::path& p, const std::vector<std::string>&, const std::filesystem::path&,
             std::string*) override {
    // Only the program path is kept; arguments and working folder are ignored and the error string
    // is never written.
    programs.push_back(p.string());
    return true;
  }
  bool startScript(const std::string&, const std::filesystem::path&, std::string*) override { return true; }
};

// The fake launcher, log lines into `lines` (dropped when null), every port free, certificates
// verified.
inline quenby::MainWindowEnvironment testEnvironment(FakeLauncher& launcher, std::vector<std::string>* lines) {
  quenby::MainWindowEnvironment env;
  env.launcher = &launcher;
  // The pointer is captured by value, so the vector it names must outlive every use of the
  // returned environment.
  env.httpOptions.log = [lines](std::string_view l) {
    if (lines) lines->emplace_back(l);
  };
  // Returns false, so certificate errors are never ignored in tests.
  env.httpOptions.ignoreCertificateErrors = [] { return false; };
  // The program log and the HTTP log share the one sink, so both land in the same vector in call
  // order.
  env.log = env.httpOptions.log;
  // Reports every port as free, whatever its number.
  env.portInUse = [](int) { return false; };
  return env;
}

}  // namespace mainfake
