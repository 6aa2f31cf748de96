// The hosted workspace entry against platform-sim's default scenario: the response tree as
// the server sends it over the wire, the review tree kept at once, and the refusal of a stale
// token.
#include <gtest/gtest.h>

#include "core/http_sim.h"
#include "support/entry_fakes.h"
#include "support/hosted_fakes.h"
#include "support/main_window_fakes.h"
#include "support/program_paths.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

// SimEntry wires a HostedWorkspaceController to a running platform-sim process: the controller's
// tree request goes through a THttpInteract aimed at the sim's base URL, while view, shell and
// frames are fakes that record what the controller does.
struct SimEntry {
  testsim::SimProcess sim;
  HostedPackage pkg;
  FakeHostedView view;
  // Members initialise in declaration order, so package must come after pkg, whose opened() it
  // copies from, and before state, which is built on it.
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  std::unique_ptr<THttpInteract> http;
  entrytest::FakePackageShell shell;
  entrytest::FakeFrameSetup frames;
  std::unique_ptr<HostedWorkspaceController> ctl;

  SimEntry() {
    HttpInteractOptions o;
    o.log = [](std::string_view) {};
    o.ignoreCertificateErrors = [] { return false; };
    http = std::make_unique<THttpInteract>(o, sim.baseUrl());
    HostedWorkspaceEnvironment env;
    // The lambda reads http through this only when called, so it uses the client made just above;
    // the four strings pass through unchanged.
    env.getResponseTree = [this](const std::string& p, const std::string& s, const std::string& t,
                                 const std::string& v) { return http->getResponseTree(p, s, t, v); };
    env.log = [](std::string_view) {};
    ctl = std::make_unique<HostedWorkspaceController>(view, state, pkg.paths, pkg.session, pkg.policy, env, shell,
                                                      frames);
  }
};

}  // namespace

TEST(HostedWorkspaceSim, EntryBuildsBothTreesFromTheServer) {
  SimEntry e;
  e.ctl->btnSaasXYClick(&e.pkg.row);
  // gtest evaluates the streamed front() only when the assertion fails, so an empty list is never
  // read.
  ASSERT_TRUE(e.view.messages.empty()) << e.view.messages.front();
  // The sim's default scenario sends two upload parts; the first holds three items, and its third
  // item has a child of its own.
  ASSERT_EQ(e.state.tvsaas.topCount(), 2);
  const TreeNode* part = e.state.tvsaas.top(0);
  EXPECT_EQ(part->text(), "投标文件");
  EXPECT_EQ(part->request()->requestId, "1");
  ASSERT_EQ(part->count(), 3);
  const TRequest* item = part->child(0)->request();
  EXPECT_EQ(item->requestId, "2001");
  EXPECT_EQ(item->requestTitle, "<p>投标函及附录</p>");
  EXPECT_EQ(item->importedFileType, "pdf");
  EXPECT_EQ(part->child(2)->child(0)->text(), "营业执照");
  EXPECT_EQ(e.state.tvsaas.top(1)->child(0)->request()->actionType, "2");
  // The review tree comes from the same reply and has three top-level parts.
  ASSERT_EQ(e.state.tvpsx.topCount(), 3);
  EXPECT_EQ(e.state.tvpsx.top(0)->request()->requestTitle, "商务评审部分");
  EXPECT_EQ(e.state.tvpsx.top(0)->child(0)->text(), "类似项目业绩");
  EXPECT_EQ(e.state.tvpsx.top(2)->child(1)->text(), "分项报价表");

  // Only the review tree is kept; the upload tree's file comes with its first change.
  EXPECT_FALSE(fs::exists(e.pkg.data(".tree")));
  EXPECT_TRUE(fs::exists(e.pkg.data(".treepsx")));
  // The kept reply is stored as ANSI bytes, so it is turned back into UTF-8 before parsing.
  auto json = common::Json::parse(common::ansiToUtf8(testutil::readFile(e.pkg.data(".json"))));
  EXPECT_EQ(json.text("data.updateVersion"), "1");
  // A non-empty review tree enables the response button.
  EXPECT_TRUE(e.view.enabled[MainControl::btnSaasydxy]);
}

TEST(HostedWorkspaceSim, StaleTokenShowsTheServersMessageAndLeavesTheTreesEmpty) {
  SimEntry e;
  // The sim refuses this token; its message must be shown as sent, with no upload tree file and
  // the workspace still shown once, empty.
  e.pkg.session.accessToken = "stale";
  e.ctl->btnSaasXYClick(&e.pkg.row);
  EXPECT_EQ(e.view.messages, std::vector<std::string>{"token过期，请重新登入！"});
  EXPECT_TRUE(e.state.tvsaas.empty());
  EXPECT_FALSE(fs::exists(e.pkg.data(".tree")));
  EXPECT_EQ(e.view.workspaceShown, 1);
}

// The whole road from the project list: the shell selects and opens the hosted row, the entry
// builds the trees; opened again, the shell's version check keeps them without a new tree.
TEST(HostedWorkspaceSim, OpenedFromTheProjectList) {
  testsim::SimProcess sim;
  testutil::TempDir folder;
  ProgramPaths paths = testsupport::startedProgramPaths(folder.path());
  Session session;
  session.serverAddress = sim.baseUrl();
  session.supplierId = "SUP0001";
  session.accessToken = "TOKEN-SUP0001-7F3A";
  ServerPolicy policy;
  fs::create_directories(folder / "bids");
  // The config lists the bid folder first, then two lines of false, each ending in CRLF and
  // written as ANSI.
  testutil::writeFile(folder / "PathConfig.cfg",
                      common::utf8ToAnsi((folder / "bids").string() + "\r\nfalse\r\nfalse\r\n"));
  mainfake::FakeMainView shellView;
  mainfake::FakeLauncher launcher;
  std::vector<std::string> logLines;
  OpenPackage package;
  MainWindowState w{package};
  FakeHostedView view;
  entrytest::FakeFrameSetup frames;
  mainfake::FakeWorkflows flows{package};
  std::unique_ptr<HostedWorkspaceController> hosted;
  ProjectListController* shellPtr = nullptr;
  // onEnter captures by reference and runs only on opening, after shellPtr and hosted are both set
  // below; it enters the workspace on the row the shell has selected.
  flows.hosted.onEnter = [&] { hosted->btnSaasXYClick(shellPtr->selectedRow()); };
  ProjectListController shell(shellView, w, paths, session, mainfake::testEnvironment(launcher, &logLines),
                              flows.workflows);
  shellPtr = &shell;
  // The hosted controller's environment is built on the shell's own HTTP client, so both talk to
  // the same sim.
  HostedWorkspaceEnvironment env = serverEnvironment(shell.http());
  env.log = [](std::string_view) {};
  hosted = std::make_unique<HostedWorkspaceController>(view, w, paths, session, policy, env, shell, frames);
  shell.FormCreate();
  shell.FormShow();
  int index = -1;
  for (size_t i = 0; i < shell.rows().size(); ++i)
    if (shell.rows()[i][siPackageId] == "PKG-HOSTED-01") index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  shell.setSelectedIndex(index);
  shell.lvClick();
  // The journal checked at the end must hold exactly two requests: the first opening's tree and
  // the second opening's version check.
  sim.journal(true);
  shell.lvDblClick();

  ASSERT_TRUE(view.messages.empty()) << view.messages.front();
  ASSERT_EQ(frames.prepared.size(), 1u);
  EXPECT_TRUE(frames.prepared[0].starts_with("FJCA_KT/"));
  // size() counts every node, both parts and their items.
  EXPECT_EQ(w.tvsaas.size(), 7u);
  EXPECT_EQ(w.tvpsx.size(), 8u);
  EXPECT_TRUE(fs::is_directory(package.bidFolderText()));
  EXPECT_EQ(package.hostedStep(), HostedStep::Upload);

  // Marking an item imported and saving the tree means the second opening can keep this state only
  // if it reloads the saved files instead of building a fresh tree.
  w.tvsaas.top(0)->child(0)->setState(kUploadImportedState);
  hosted->SaveUploadTree();
  shell.lvDblClick();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(w.tvsaas.top(0)->child(0)->state(), kUploadImportedState);
  auto j = sim.journal();
  ASSERT_EQ(j.size(), 2u);  // the first opening's tree, the second's version check
  // The version check goes to the same rf_getResponseTree endpoint as the tree request.
  EXPECT_EQ(j[1].text("endpoint"), "rf_getResponseTree");
}
