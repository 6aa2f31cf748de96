// Entering the classic workspace against platform-sim: the outline from the default reply and
// the request that asked for it, the kept reply file, a refusal, deviation pages' addresses,
// and a package whose documents changed (working files discarded, outline rebuilt).
#include "workspace/classic/classic_outline_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "core/http_sim.h"
#include "core/settings_files.h"
#include "core/soap_services.h"
#include "core/startup.h"
#include "support/entry_fakes.h"
#include "support/main_window_fakes.h"
#include "support/program_paths.h"
#include "support/sim_guides.h"
#include "support/testutil.h"
#include "workspace/classic/outline_shape.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/package/tree_file.h"

namespace fs = std::filesystem;
using namespace quenby;
using ::testing::Contains;
using ::testing::ElementsAre;
using testsim::SimProcess;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using outlinetest::shape;

struct View : IClassicWorkspaceView {
  std::vector<std::string> messages;
  std::vector<MainPage> pages;
  std::string priceUrl;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  void setApplicationTitle(const std::string&) override {}
  void setStepCaption(const std::string&) override {}
  void setControlVisible(ClassicControl, bool) override {}
  void setControlEnabled(ClassicControl, bool) override {}
  void highlightButton(ClassicControl) override {}
  void showPage(MainPage p) override { pages.push_back(p); }
  void placeSigningHost(MainPage) override {}
  void showDocumentPage(const std::string&) override {}
  void loadPriceUrl(const std::string& u) override { priceUrl = u; }
  void setFileListRows(const std::vector<FileListRow>&) override {}
  void requestTerminate() override { ADD_FAILURE() << "terminate"; }
};

// The shell's version check asks the simulator.
struct SimShell : entrytest::FakePackageShell {
  std::function<PackageCheck()> ask;
  PackageCheck checkProjectVersion() override {
    ++checks;
    return ask();
  }
};

class ClassicSim : public ::testing::Test {
 protected:
  TempDir folder;
  TempDir scenario;
  SimProcess sim{{"--scenario", scenario.path().string()}};
  View view;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  ProjectRow row;
  std::vector<std::string> logLines;
  std::unique_ptr<THttpInteract> http;
  SimShell shell;
  entrytest::FakeFrameSetup frames;
  entrytest::FakeOutlineSelection outline;
  ProgramPaths paths;

  void SetUp() override {
    paths = testsupport::startedProgramPaths(folder.path());
    paths.bidDocumentRoot = folder / "bids";
    fs::create_directories(paths.bidDocumentRoot);
    session.supplierId = "SUP0001";
    package.setIdentity("PKG-CLASSIC-01", "SUP0001-PKG-CLASSIC-01", folder / "data");
    package.setNames("福州市数据中心设备采购项目(1)", {}, "1");
    package.setWorkflow(Workflow::Classic);
    session.tenderFileUrl = tenderFileServiceUrl(sim.baseUrl());
    w.priceport = "30123";
    row.caption = "福州市数据中心设备采购项目";
    row.subItems[siPackageId] = "PKG-CLASSIC-01";
    row.subItems[siCA] = "HRPT";
    row.subItems[siUpdateVersion] = "1";
    row.subItems[siBidforId] = "BID-PKG-CLASSIC-01";
    HttpInteractOptions o;
    o.log = [this](std::string_view l) { logLines.emplace_back(l); };
    o.ignoreCertificateErrors = [] { return false; };
    http = std::make_unique<THttpInteract>(o, sim.baseUrl());
    shell.row = &row;
    shell.ask = [this] {
      PackageCheckRequest q;
      q.localJson = data(".json");
      q.workflow = package.workflow();
      q.packageIdbak = package.packageId();
      q.supplierId = session.supplierId;
      q.updateVersion = w.updateVersion;
      return checkPackageVersion(*http, q);
    };
  }

  bool enter() {
    ClassicOutlineController c(view, w, paths, session, policy, *http, shell, frames, outline,
                               [this](std::string_view l) { logLines.emplace_back(l); });
    return c.btnBidMngClick();
  }
  fs::path data(const std::string& ext) { return folder / "data" / (package.packageKey() + ext); }
};

TEST_F(ClassicSim, DefaultReplyGivesTheOutlineAndIsKept) {
  sim.journal(true);
  ASSERT_TRUE(enter());
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  EXPECT_EQ(shape(w.tv), "资格审查[2]{1}(营业执照[0]{1001}) 偏离表[14]{98}(技术偏离表[16]{9800}) 报价部分[4]{99}");
  EXPECT_EQ(w.tv.top(0)->child(0)->request()->requestTitle, "<p>提供有效的营业执照副本</p>");
  EXPECT_EQ(w.tv.top(1)->child(0)->request()->sealNeed, "1");
  EXPECT_EQ(w.gBidForId, "BID-PKG-CLASSIC-01");
  EXPECT_EQ(w.gNeedAttatchMent, 0);
  EXPECT_EQ(view.priceUrl, sim.baseUrl() + "/quote/qryQuote/PKG-CLASSIC-01/SUP0001?port=30123");
  EXPECT_THAT(logLines, Contains("info: BidForId:BID-PKG-CLASSIC-01"));
  EXPECT_THAT(logLines, Contains("info: PackageId:SUP0001-PKG-CLASSIC-01"));

  auto j = sim.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].text("endpoint"), "rf_getAllRequests");
  EXPECT_EQ(j[0].text("request"), R"({"packageId":"PKG-CLASSIC-01","supplierOrgId":"SUP0001","updateVersion":"1"})");

  // The decoded reply, in the system code page.
  std::string kept = readFile(data(".json"));
  EXPECT_NE(kept.find(common::utf8ToAnsi("资格审查")), std::string::npos);
  EXPECT_EQ(common::Json::parse(common::ansiToUtf8(kept)).text("data.updateVersion"), "1");
  EXPECT_FALSE(fs::exists(data(".tree")));  // the first change saves it
}

TEST_F(ClassicSim, ARefusalShowsTheServersTextAndLeavesAnEmptyOutline) {
  writeFile(scenario / "rf_getAllRequests.json", R"({"reply":{"code":"500","msg":"包不存在"}})");
  EXPECT_TRUE(enter());
  EXPECT_THAT(view.messages, ElementsAre("包不存在"));
  EXPECT_TRUE(w.tv.empty());
  EXPECT_THAT(view.pages, ElementsAre(MainPage::Workspace));
}

TEST_F(ClassicSim, MalformedRepliesGiveTheServiceMessageNeverACrash) {
  const char* cases[] = {
      R"({"body":"not Base64 at all!"})",                // not Base64
      R"({"replyText":"{\"code\":\"200\",\"data\":"})",  // Base64 of broken JSON
      R"({"replyText":"[\"code\"]"})",                   // JSON, not an object
      R"({"reply":{"code":"200","data":17}})",           // data of the wrong kind
      R"({"status":500})",                               // HTTP failure
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    writeFile(scenario / "rf_getAllRequests.json", c);
    view = View{};
    w.tv.add(nullptr, "stale");
    EXPECT_TRUE(enter());
    EXPECT_THAT(view.messages, ElementsAre("无法访问政府采购云平台服务!调服务异常。"));
    EXPECT_TRUE(w.tv.empty());
  }
}

TEST_F(ClassicSim, DeviationPagesAndNoReviewItems) {
  writeFile(scenario / "rf_getAllRequests.json",
            R"({"merge":{"data":{"updateVersion":"1","evaluation":[],"deviation":[{"title":"偏离表","children":[)"
            R"({"title":"技术偏离表","requestPath":"/deviation/tech","actionType":1,"sealNeed":0}]}]}}})");
  EXPECT_TRUE(enter());
  EXPECT_EQ(shape(w.tv), "偏离表[14]{98}(技术偏离表[16]{9800}) 报价部分[4]{99}");
  EXPECT_EQ(w.isnopsx, "1");
  EXPECT_EQ(w.tv.top(0)->child(0)->request()->requestPath,
            sim.baseUrl() + "/deviation/tech/PKG-CLASSIC-01/SUP0001?port=30123");
}

TEST_F(ClassicSim, AChangedPackageDiscardsItsWorkingFilesAndIsRebuilt) {
  // A kept outline made from version 7 of the documents; the server now has version 1.
  MainWindowState old{package};
  AddOutlineNode(old.tv, "1", "旧部分", "", 0, "", "", "", nullptr, "旧部分部分", "0");
  old.tv.Tag = 1;
  SaveOutlineTree(old, "/opt/quenby/Quenby");
  writeFile(data(".json"), R"({"code":"200","data":{"updateVersion":"7"}})");
  for (const char* ext : {".price", ".att", ".tmpBizDeviation"}) writeFile(data(ext), "x");
  // Not one of the discarded files.
  const std::string list = common::utf8ToAnsi(
      R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""}]})");
  writeFile(data(".filelist"), list);

  EXPECT_TRUE(enter());
  EXPECT_THAT(view.messages, ElementsAre("此项目投标文件变更，标书需重新制作，原有数据清理，重新获取相应信息！"));
  EXPECT_EQ(shape(w.tv), "资格审查[2]{1}(营业执照[0]{1001}) 偏离表[14]{98}(技术偏离表[16]{9800}) 报价部分[4]{99}");
  for (const char* ext : {".tree", ".price", ".att", ".tmpBizDeviation"}) EXPECT_FALSE(fs::exists(data(ext))) << ext;
  EXPECT_EQ(readFile(data(".filelist")), list);
  EXPECT_EQ(common::Json::parse(common::ansiToUtf8(readFile(data(".json")))).text("data.updateVersion"), "1");
}

TEST_F(ClassicSim, AnUnchangedPackageKeepsItsOutline) {
  MainWindowState old{package};
  AddOutlineNode(old.tv, "1", "已做部分", "", 0, "", "", "", nullptr, "已做部分部分", "0");
  old.tv.Tag = 1;
  SaveOutlineTree(old, "/opt/quenby/Quenby");
  writeFile(data(".json"), R"({"code":"200","data":{"updateVersion":"1"}})");
  EXPECT_TRUE(enter());
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(shape(w.tv), "已做部分[2]{1}");
}

// The whole road from the project list: the shell selects and opens the row, the classic entry
// builds the outline; opened again with a saved outline, the shell's version check keeps it.
TEST_F(ClassicSim, OpenedFromTheProjectList) {
  session.serverAddress = sim.baseUrl();
  session.accessToken = "TOKEN-SUP0001-7F3A";
  package.setIdentity("", "", {});  // the project list opens it
  package.setNames("", {}, "");
  writeFile(folder / "PathConfig.cfg", common::utf8ToAnsi((folder / "bids").string() + "\r\nfalse\r\nfalse\r\n"));
  mainfake::FakeMainView shellView;
  mainfake::FakeLauncher launcher;
  mainfake::FakeWorkflows flows{package};
  std::unique_ptr<ClassicOutlineController> classic;
  flows.classic.onEnter = [&] { classic->btnBidMngClick(); };
  ProgramPaths shellPaths(folder.path());  // the bid-document root comes from "PathConfig.cfg"
  ProjectListController shell(shellView, w, shellPaths, session, mainfake::testEnvironment(launcher, &logLines),
                              flows.workflows);
  classic = std::make_unique<ClassicOutlineController>(view, w, shellPaths, session, policy, shell.http(), shell,
                                                       frames, outline);
  shell.FormCreate();
  shell.FormShow();
  int index = -1;
  for (size_t i = 0; i < shell.rows().size(); ++i)
    if (shell.rows()[i][siPackageId] == "PKG-CLASSIC-01") index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  shell.setSelectedIndex(index);
  shell.lvClick();
  sim.journal(true);
  shell.lvDblClick();

  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  EXPECT_EQ(shape(w.tv), "资格审查[2]{1}(营业执照[0]{1001}) 偏离表[14]{98}(技术偏离表[16]{9800}) 报价部分[4]{99}");
  EXPECT_EQ(package.bidFolderText(), (folder / "bids" / "福州市数据中心设备采购项目(1)").string());
  EXPECT_TRUE(fs::is_directory(package.bidFolderText()));
  EXPECT_TRUE(fs::exists(data(".json")));
  EXPECT_EQ(w.gBidForId, "BID-PKG-CLASSIC-01");

  // The user's first change saves the outline; opening the project again keeps it.
  w.tv.top(0)->setState(oiReviewPartImported);
  SaveOutlineTree(w, "/opt/quenby/Quenby");
  shell.lvDblClick();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(w.tv.top(0)->state(), oiReviewPartImported);
  auto j = sim.journal();
  ASSERT_EQ(j.size(), 2u);  // the first opening's outline, the second's version check
  EXPECT_EQ(j[1].text("endpoint"), "rf_getAllRequests");
}

// A damaged "PathConfig.cfg" replaced by the defaults: the package's documents are still in
// its folder under the bid-document folder set before. Opening the package says once which
// folder holds them and how to set it back in the settings window; nothing is moved, the
// outline still names them, and once the folder is set back the package opens there again.
TEST_F(ClassicSim, DocumentsLeftUnderTheEarlierBidDocumentFolderAreNamedWithTheSettingToSetBack) {
  session.serverAddress = sim.baseUrl();
  session.accessToken = "TOKEN-SUP0001-7F3A";
  const fs::path earlierRoot = folder / "bids", defaults = folder / "文档" / "标书目录";
  const std::string name = "福州市数据中心设备采购项目(1)";
  const std::string guide = simguide::shownFor("福州市数据中心设备采购项目");
  auto setRoot = [&](const fs::path& root) {
    writePathConfig(folder.path(), PathConfig{root.string(), false, false, 3});
  };
  struct Start {
    mainfake::FakeMainView shellView;
    mainfake::FakeLauncher launcher;
    std::unique_ptr<mainfake::FakeWorkflows> flows;
    std::unique_ptr<ProgramPaths> paths;
    std::unique_ptr<ProjectListController> shell;
    std::unique_ptr<ClassicOutlineController> classic;
  };
  // One start of the program: the list shown, the package opened from it.
  auto openPackage = [&](Start& s) {
    s.flows = std::make_unique<mainfake::FakeWorkflows>(package);
    s.flows->classic.onEnter = [&s] { s.classic->btnBidMngClick(); };
    s.paths = std::make_unique<ProgramPaths>(folder.path());
    s.shell = std::make_unique<ProjectListController>(s.shellView, w, *s.paths, session,
                                                      mainfake::testEnvironment(s.launcher, &logLines),
                                                      s.flows->workflows);
    s.classic = std::make_unique<ClassicOutlineController>(view, w, *s.paths, session, policy, s.shell->http(),
                                                           *s.shell, frames, outline);
    s.shell->FormCreate();
    s.shell->FormShow();
    for (size_t i = 0; i < s.shell->rows().size(); ++i)
      if (s.shell->rows()[i][siPackageId] == "PKG-CLASSIC-01") s.shell->setSelectedIndex(static_cast<int>(i));
    s.shell->lvClick();
    s.shell->lvDblClick();
  };

  // Before: the supplier's documents made in the package's folder, the outline naming them.
  setRoot(earlierRoot);
  const fs::path earlier = earlierRoot / name;
  {
    Start before;
    openPackage(before);
    ASSERT_EQ(package.bidFolder(), earlier);
    writeFile(earlier / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf", "%PDF-1.4 资格证明");
    writeFile(earlier / "price_tbylb.pdf", "%PDF-1.4 开标一览表");
    w.tv.top(0)->request()->bookMark = (earlier / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf").string();
    w.tv.top(2)->request()->bookMark = (earlier / "price_tbylb.pdf").string();
    SaveOutlineTree(w, "/opt/quenby/Quenby");
    EXPECT_EQ(before.shellView.messages, std::vector<std::string>{guide});
  }
  const std::string documentBytes = readFile(earlier / "price_tbylb.pdf");

  // The settings file damaged; the next start puts the defaults in its place.
  writeFile(folder / "PathConfig.cfg", std::string("\x00\x13garbage", 9));
  ASSERT_NE(mendPathConfig(folder.path(), common::localNow(), defaults.string()), std::nullopt);
  Start after;
  view.messages.clear();
  openPackage(after);
  EXPECT_EQ(package.bidFolder(), defaults / name);
  const std::vector<std::string> told = {
      "此项目的投标文件在“" + earlier.string() + "”中，不在当前的投标文件存放路径“" + defaults.string() +
          "”下，加密时将找不到这些文件。请回到项目主页点击“系统设置”，在“存放路径：”中选择“" + earlierRoot.string() +
          "”，点击“确定(O)”后重新启动程序。该文件夹中的文件均未移动或删除。",
      guide};
  EXPECT_EQ(after.shellView.messages, told);
  EXPECT_EQ(view.messages, std::vector<std::string>{});
  EXPECT_EQ(readFile(earlier / "price_tbylb.pdf"), documentBytes);
  EXPECT_TRUE(fs::exists(earlier / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf"));
  EXPECT_EQ(w.tv.top(2)->request()->bookMark, (earlier / "price_tbylb.pdf").string());

  // Set back as the message says: the package opens its folder again, and nothing is said.
  setRoot(earlierRoot);
  Start setBack;
  openPackage(setBack);
  EXPECT_EQ(package.bidFolder(), earlier);
  EXPECT_EQ(setBack.shellView.messages, std::vector<std::string>{guide});
  EXPECT_EQ(w.tv.top(0)->request()->bookMark, (earlier / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf").string());
}

}  // namespace
