// The main window's shell against platform-sim: the project list download and its files,
// refusals of the list, selecting and opening rows, and the package version check with each
// server answer (kept, changed, expired token, other refusal).
#include "workspace/package/project_list_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/base64.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "support/main_window_fakes.h"
#include "support/program_paths.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace mainfake;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsim::SimProcess;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Runs the controller against a platform-sim process that reads its replies from the scenario
// folder. Members are initialized in declaration order, so scenario must come before sim, and
// package before w and flows, which are built from it.
class ShellSim : public ::testing::Test {
 protected:
  TempDir folder;    // the program folder
  TempDir scenario;  // platform-sim's scenario files
  SimProcess sim{{"--scenario", scenario.path().string()}};
  FakeMainView view;
  FakeLauncher launcher;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  FakeWorkflows flows{package};
  std::vector<std::string> logLines;
  // Held by pointer so make() can build a fresh controller after a test changes the session, the
  // view or a scenario file.
  std::unique_ptr<ProjectListController> c;
  ProgramPaths paths;

  void SetUp() override {
    // The paths come from the program folder, and the session points at the sim. The journal
    // checks show the supplier id and token going into the requests.
    paths = testsupport::startedProgramPaths(folder.path());
    session.serverAddress = sim.baseUrl();
    session.supplierId = "SUP0001";
    session.accessToken = "TOKEN-SUP0001-7F3A";
    // PathConfig.cfg is written in the system code page. Its first line is the bid-document root,
    // which the first-show test expects to find in paths.bidDocumentRoot.
    writeFile(folder / "PathConfig.cfg", common::utf8ToAnsi((folder / "标书目录").string() + "\r\nfalse\r\nfalse\r\n"));
  }

  void make() {
    // Each call replaces the earlier controller. The launcher and logLines are passed in so that
    // restarts and log lines can be checked afterwards.
    c = std::make_unique<ProjectListController>(view, w, paths, session, testEnvironment(launcher, &logLines),
                                                flows.workflows);
  }
  void scenarioFile(const std::string& endpoint, const std::string& json) {
    // Overrides the sim's reply for one endpoint. The file is named after the endpoint, and
    // removing it, as the version-check loops do, ends the override.
    writeFile(scenario / (endpoint + ".json"), json);
  }
  // Shown and opened: the list is on screen.
  void showList() {
    make();
    c->FormCreate();
    c->FormShow();
    // An ASSERT here only leaves this helper, so the calling test carries on after a failure.
    ASSERT_EQ(c->rows().size(), 5u);
    // Passing true restarts the journal, so later checks see only the requests made after the list
    // is shown. That is why the version check's first entry is rf_getAllRequests and the
    // unknown-workflow test finds none.
    sim.journal(true);
  }
  // Finds the row by package id, selects it and clicks it, just as the user would. If no row
  // matches, it records a failure and returns -1 instead of stopping the test.
  int selectPackage(const std::string& packageId) {
    for (size_t i = 0; i < c->rows().size(); ++i)
      if (c->rows()[i][siPackageId] == packageId) {
        c->setSelectedIndex(static_cast<int>(i));
        c->lvClick();
        return static_cast<int>(i);
      }
    ADD_FAILURE() << "no row " << packageId;
    return -1;
  }
  fs::path dataFile(const std::string& name) { return folder / "data" / name; }
};

}  // namespace

// One rf_getTenderList request carrying the supplier and token yields five rows, the list page and
// one browser.
TEST_F(ShellSim, FirstShowDownloadsTheListKeepsItsFilesAndShowsTheRows) {
  make();
  c->FormCreate();
  c->FormShow();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.terminateRequests, 0);
  // Read from the PathConfig.cfg written in SetUp.
  EXPECT_EQ(paths.bidDocumentRoot, folder / "标书目录");

  auto j = sim.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].text("endpoint"), "rf_getTenderList");
  EXPECT_EQ(j[0].text("request"), R"({"supplierOrgId":"SUP0001","token":"TOKEN-SUP0001-7F3A"})");

  ASSERT_EQ(view.rows.size(), 5u);
  EXPECT_EQ(view.rows[0].caption, "福州市数据中心设备采购项目");
  EXPECT_EQ(view.rows[0][siPackageId], "PKG-CLASSIC-01");
  EXPECT_EQ(view.rows[1][siRequestMethod], "1");
  EXPECT_EQ(view.pagesShown.front(), MainPage::List);
  EXPECT_EQ(view.browsersCreated, 1);

  // The reply as received, in the system code page, and its dated copy.
  std::string kept = readFile(dataFile("PojectList.json"));
  // The kept file holds the reply in the system code page, so the expected caption is converted
  // before it is searched for.
  EXPECT_THAT(kept, HasSubstr(common::utf8ToAnsi("福州市数据中心设备采购项目")));
  common::Json parsed = common::Json::parse(common::ansiToUtf8(kept));
  EXPECT_EQ(parsed.text("code"), "200");
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(folder / "data" / "PojectListBak")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  // Exactly one dated copy is kept, named with the supplier id and 14 digits. It is byte-identical
  // to PojectList.json.
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex("SUP0001_PojectList_[0-9]{14}\\.json")));
  EXPECT_EQ(readFile(copies[0]), kept);
}

// A stale token makes the server refuse. The server's message is shown once, termination is asked
// once, and no rows or browser appear.
TEST_F(ShellSim, ARefusedListEndsTheProgramWithTheServersMessage) {
  session.accessToken = "stale";
  make();
  c->FormShow();
  EXPECT_THAT(view.messages, ElementsAre("token过期，请重新登入！请重启投标客户端！"));
  EXPECT_EQ(view.terminateRequests, 1);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.browsersCreated, 0);
  EXPECT_THAT(logLines, ::testing::Contains(HasSubstr("error:{")));

  // Without "msg" nothing is shown, the program still ends.
  scenarioFile("rf_getTenderList", R"({"reply":{"code":"500"}})");
  FakeMainView quiet;
  OpenPackage package2;
  MainWindowState w2{package2};
  ProjectListController c2(quiet, w2, paths, session, testEnvironment(launcher, nullptr), flows.workflows);
  c2.FormShow();
  EXPECT_TRUE(quiet.messages.empty());
  EXPECT_EQ(quiet.terminateRequests, 1);
}

TEST_F(ShellSim, AFailingOrGarbledReplyIsANetworkFailure) {
  // An HTTP error, a body that is not Base64, and reply text that is not JSON are all reported the
  // same way. Each shows the network message and asks for termination.
  for (const char* f : {R"({"status":500})", R"({"body":"***not base64***"})", R"({"replyText":"not json"})"}) {
    SCOPED_TRACE(f);
    scenarioFile("rf_getTenderList", f);
    view = FakeMainView();
    make();
    c->FormShow();
    EXPECT_THAT(view.messages, ElementsAre("网络异常！请检查网络设置后重新登录"));
    EXPECT_EQ(view.terminateRequests, 1);
    EXPECT_TRUE(view.rows.empty());
  }
}

// Selecting a classic row builds the identity. The key is the supplier and package id joined by
// "-", and the name is the caption plus "(1)" from packageNo "1". The bid folder is that name
// under the bid-document root.
TEST_F(ShellSim, SelectingARowSetsThePackageIdentityAndItsWorkflowsToolBar) {
  showList();
  // An outline kept under the package id alone moves to the key's name.
  writeFile(dataFile("PKG-CLASSIC-01.tree"), "old outline");
  selectPackage("PKG-CLASSIC-01");
  EXPECT_EQ(package.workflow(), Workflow::Classic);
  EXPECT_EQ(package.packageId(), "PKG-CLASSIC-01");
  EXPECT_EQ(package.packageKey(), "SUP0001-PKG-CLASSIC-01");
  EXPECT_EQ(package.packageName(), "福州市数据中心设备采购项目(1)");
  EXPECT_EQ(package.bidFolderText(), (folder / "标书目录" / "福州市数据中心设备采购项目(1)").string());
  EXPECT_EQ(package.packageNo(), "1");
  EXPECT_EQ(package.workingFile(WorkingFile::Tree), dataFile("SUP0001-PKG-CLASSIC-01.tree"));
  EXPECT_EQ(view.caption, "福州市数据中心设备采购项目(1) 版本:V5.0.47.27");
  EXPECT_EQ(view.status[1], "项目（包）：福州市数据中心设备采购项目(1)");
  EXPECT_TRUE(view.visible[MainControl::ToolBar1]);
  EXPECT_FALSE(view.visible[MainControl::ToolBar2]);
  EXPECT_EQ(view.treePage, "v5");
  EXPECT_EQ(w.UploadAttactment, TUploadAttactment::uaTechDeviation);
  EXPECT_EQ(view.classicBrowserPrepared, 1);
  EXPECT_EQ(readFile(dataFile("SUP0001-PKG-CLASSIC-01.tree")), "old outline");

  // A hosted row swaps the toolbars, shows the "saas" tree page and switches the upload mode.
  selectPackage("PKG-HOSTED-01");
  EXPECT_EQ(package.workflow(), Workflow::Hosted);
  EXPECT_EQ(package.packageKey(), "SUP0001-PKG-HOSTED-01");
  EXPECT_FALSE(view.visible[MainControl::ToolBar1]);
  EXPECT_TRUE(view.visible[MainControl::ToolBar2]);
  EXPECT_EQ(view.treePage, "saas");
  EXPECT_EQ(w.UploadAttactment, TUploadAttactment::uaSaas);
  EXPECT_TRUE(view.enabled[MainControl::btnSaasXY]);
  EXPECT_FALSE(view.enabled[MainControl::btnSaasydxy]);
  EXPECT_FALSE(view.enabled[MainControl::fcShapeBtn9]);
}

// A package id of "../../x" would reach outside the data folder, so the controller must refuse it.
TEST_F(ShellSim, ARowWhosePackageIdWouldLeaveTheDataFolderIsNotSelected) {
  scenarioFile(
      "rf_getTenderList",
      R"({"reply":{"code":"200","data":[{"purchaseProjectName":"P","packageNo":"1","packageId":"../../x"}]}})");
  make();
  c->FormShow();
  ASSERT_EQ(c->rows().size(), 1u);
  package.setIdentity("before", "S-before", folder / "data");
  c->setSelectedIndex(0);
  c->lvClick();
  EXPECT_THAT(view.messages, ElementsAre(std::string(kUnsafePackageMessage)));
  EXPECT_EQ(package.packageKey(), "S-before");
  make();
  c->FormShow();
  c->setSelectedIndex(0);
  // Even with a fresh controller, double-clicking the unsafe row enters neither workflow, and the
  // page stays on the list.
  c->lvDblClick();
  EXPECT_EQ(flows.classic.entries + flows.hosted.entries, 0);
  EXPECT_EQ(view.page, MainPage::List);
}

TEST_F(ShellSim, OpeningARowEntersItsWorkspaceAndClosesNothingAfter) {
  std::vector<std::string> order;
  flows.classic.onEnter = [&] {
    order.push_back("classic " + package.packageKey());
    w.gCA = "HRPT";
  };
  flows.hosted.onEnter = [&] {
    order.push_back("hosted " + package.packageKey());
    w.gCA = "FJCA_KT";
  };
  flows.classic.journal = flows.hosted.journal = &order;
  showList();
  package.setEncrypted(true);
  selectPackage("PKG-CLASSIC-01");
  c->lvDblClick();
  EXPECT_FALSE(package.encrypted());
  EXPECT_FALSE(view.visible[MainControl::imgEncrypt]);
  EXPECT_FALSE(view.enabled[MainControl::btnUploadAttach]);
  selectPackage("PKG-HOSTED-01");
  // The page is set just as the tab would set it before calling pcChange, which opens the hosted
  // row.
  view.page = MainPage::Workspace;  // the tab does the same
  c->pcChange();
  // The entry shows the document of the node it selects; no close afterwards takes it away.
  EXPECT_THAT(order, ElementsAre("classic SUP0001-PKG-CLASSIC-01", "hosted SUP0001-PKG-HOSTED-01"));
  EXPECT_EQ(w.curpcval, 1);
  EXPECT_THAT(view.hostPlacements, ElementsAre(MainPage::Workspace));
}

// ---- the package version check ----

TEST_F(ShellSim, PackageCheckKeepsOrDiscardsByTheVersions) {
  showList();
  selectPackage("PKG-CLASSIC-01");
  w.updateVersion = "1";
  fs::path local = dataFile("SUP0001-PKG-CLASSIC-01.json");
  struct Case {
    const char* name;
    std::optional<std::string> localJson;  // nullopt: no local reply
    std::optional<std::string> serverScenario;
    PackageVerdict verdict;
  };
  // A missing, versionless, zero or damaged local reply keeps the package. So does an equal
  // version, even when the data arrives as JSON text. Local version 3 against a server reply of 4,
  // or against a reply with no version, discards it.
  const Case cases[] = {
      {"same version", R"({"code":"200","data":{"updateVersion":"1"}})", std::nullopt, PackageVerdict::Keep},
      {"no local reply", std::nullopt, std::nullopt, PackageVerdict::Keep},
      {"local without version", R"({"code":"200","data":{}})", std::nullopt, PackageVerdict::Keep},
      {"local version 0", R"({"code":"200","data":{"updateVersion":"0"}})",
       R"({"merge":{"data":{"updateVersion":"4"}}})", PackageVerdict::Keep},
      {"damaged local reply", "{not json", R"({"merge":{"data":{"updateVersion":"4"}}})", PackageVerdict::Keep},
      {"3 against 4", R"({"code":"200","data":{"updateVersion":"3"}})", R"({"merge":{"data":{"updateVersion":"4"}}})",
       PackageVerdict::Discard},
      {"server without version", R"({"code":"200","data":{"updateVersion":"3"}})", R"({"merge":{"data":{}}})",
       PackageVerdict::Discard},
      {"data as text", R"({"code":"200","data":"{\"updateVersion\":\"4\"}"})",
       R"({"merge":{"data":"{\"updateVersion\":\"4\"}"}})", PackageVerdict::Keep},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Both the local reply and the scenario file are cleared, so no case sees the one before it.
    fs::remove(local);
    if (k.localJson) writeFile(local, *k.localJson);
    fs::remove(scenario / "rf_getAllRequests.json");
    if (k.serverScenario) scenarioFile("rf_getAllRequests", *k.serverScenario);
    PackageCheck r = c->CheckProjectVersion();
    EXPECT_EQ(r.verdict, k.verdict);
  }
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(launcher.programs.empty());

  // The classic check asks getAllRequests with the row's version.
  auto j = sim.journal();
  ASSERT_GE(j.size(), 1u);
  EXPECT_EQ(j[0].text("endpoint"), "rf_getAllRequests");
  // The request carries the selected row's package id and w.updateVersion, which was set to "1"
  // above.
  EXPECT_EQ(j[0].text("request"), R"({"packageId":"PKG-CLASSIC-01","supplierOrgId":"SUP0001","updateVersion":"1"})");
}

TEST_F(ShellSim, PackageCheckMarksAClassicPackageWithoutReviewItems) {
  showList();
  selectPackage("PKG-CLASSIC-01");
  // An empty evaluation list keeps the package and sets isnopsx to "1".
  scenarioFile("rf_getAllRequests", R"({"merge":{"data":{"updateVersion":"1","evaluation":[]}}})");
  EXPECT_TRUE(c->CheckProjectVersion().kept());
  EXPECT_EQ(w.isnopsx, "1");
}

TEST_F(ShellSim, PackageCheckRefusedRestartsTheProgramOnce) {
  struct Case {
    const char* name;
    const char* packageId;
    const char* scenarioEndpoint;
    const char* scenario;
    const char* message;
  };
  // An expired token (code 240002) and any other refusing code each show their own message. Both
  // restart the program found in the program folder once and end this run.
  const Case cases[] = {
      {"classic, expired token", "PKG-CLASSIC-01", "rf_getAllRequests", R"({"merge":{"code":"240002"}})",
       "token过期，请重新登入！"},
      {"classic, other code", "PKG-CLASSIC-01", "rf_getAllRequests", R"({"merge":{"code":"500","msg":"x"}})",
       "服务请求异常！"},
      {"hosted, expired token", "PKG-HOSTED-01", nullptr, nullptr, "token过期，请重新登入！"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove(scenario / "rf_getAllRequests.json");
    if (k.scenarioEndpoint) scenarioFile(k.scenarioEndpoint, k.scenario);
    view = FakeMainView();
    launcher.programs.clear();
    showList();
    selectPackage(k.packageId);
    // Changed only after the list is shown, so the download still succeeds and only the hosted
    // check is refused.
    if (!k.scenarioEndpoint) session.accessToken = "stale";  // the hosted request carries the token
    PackageCheck r = c->CheckProjectVersion();
    EXPECT_EQ(r.verdict, PackageVerdict::Restart);
    EXPECT_THAT(view.messages, ElementsAre(k.message));
    EXPECT_THAT(launcher.programs, ElementsAre((folder / "Quenby").string()));
    EXPECT_EQ(view.terminateRequests, 1);
    EXPECT_TRUE(c->terminated());
    // Restored so the next case downloads the list again.
    session.accessToken = "TOKEN-SUP0001-7F3A";
  }
}

TEST_F(ShellSim, PackageCheckOfAnUnknownWorkflowReadsTheLocalReplyInstead) {
  showList();
  selectPackage("PKG-CLASSIC-01");
  package.setRequestMethod("2");
  writeFile(dataFile("SUP0001-PKG-CLASSIC-01.json"), R"({"code":"200","data":{"updateVersion":"5"}})");
  PackageCheck r = c->CheckProjectVersion();
  EXPECT_TRUE(r.kept());
  EXPECT_EQ(r.serverVersion, "5");
  EXPECT_EQ(sim.journal().size(), 0u);
}

TEST_F(ShellSim, PackageCheckWithoutTheServerRaisesTheInterfaceFailure) {
  showList();
  selectPackage("PKG-CLASSIC-01");
  scenarioFile("rf_getAllRequests", R"({"status":500})");
  // A failing status or a body that is not Base64 raises InterfaceError rather than a verdict, and
  // nothing is relaunched.
  EXPECT_THROW(c->CheckProjectVersion(), InterfaceError);
  scenarioFile("rf_getAllRequests", R"({"body":"@@@"})");
  EXPECT_THROW(c->CheckProjectVersion(), InterfaceError);
  EXPECT_TRUE(launcher.programs.empty());
}
