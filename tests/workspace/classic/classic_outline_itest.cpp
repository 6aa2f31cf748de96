// Entering the classic workspace against platform-sim: the outline from the default reply and
// the request that asked for it, the kept reply file, a refusal, deviation pages' addresses,
// and a package whose documents changed (working files discarded, outline rebuilt).
#include "workspace/classic/classic_outline_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "common/text.h"
#include "core/damaged_file.h"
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
#include "workspace/package/outline_tree.h"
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

namespace {

// The worked outline of PKG-CLASSIC-01 as the user left it: the part's document assigned and
// sealed, its item marked, the technical deviation table imported, the quotation saved, both
// price tables made (one sealed), and the bid encrypted.
void workTheOutline(MainWindowState& w, const fs::path& bid, const fs::path& dataFolder) {
  const std::string doc = (bid / "0A1B2C3D-0000-4000-8000-00000000000A.pdf").string();
  for (const char* name :
       {"0A1B2C3D-0000-4000-8000-00000000000A.pdf", "techDeviation.pdf", "price_tbylb.pdf", "price_fxbjb.pdf"})
    writeFile(bid / name, "%PDF-1.4 " + std::string(name));
  writeFile(dataFolder / "SUP0001-PKG-CLASSIC-01.price", "{}\r\n");
  TreeNode* part = w.tv.top(0);
  part->request()->bookMark = doc;
  part->setState(7);
  part->child(0)->request()->bookMark = "1*3*";
  part->child(0)->setState(1);
  w.tv.top(1)->setState(15);
  w.tv.top(1)->child(0)->request()->bookMark = (bid / "techDeviation.pdf").string();
  w.tv.top(1)->child(0)->setState(17);
  w.tv.top(2)->setState(5);
  AddOutlineNode(w.tv, "100", "报价一览表盖章", "", 0, "", "", "", nullptr, "报价一览表盖章", "0")->setState(8);
  AddOutlineNode(w.tv, "101", "分项报价表盖章", "", 0, "", "", "", nullptr, "分项报价表盖章", "0")->setState(6);
  w.tv.top(4)->request()->bookMark = (bid / "price_fxbjb.pdf").string();
  w.tv.Tag = 3;
  SaveOutlineTree(w);
}

std::string states(const TreeModel& tv) {
  std::string out;
  tv.forEach([&](TreeNode& n) {
    out += n.text() + "[" + std::to_string(n.state()) + "]" + fs::path(n.request()->bookMark).filename().string() + " ";
  });
  return out;
}

}  // namespace

// The outline file damaged (or kept aside by a run killed before it wrote the new one): the
// outline comes from the server again with what the damaged file still says put back where
// its document is still in the bid folder, the encrypted state included; the message names
// what came back and what to do again, and the outline is written at once.
TEST_F(ClassicSim, ADamagedOutlineComesBackWithWhatItsFileStillSays) {
  ASSERT_TRUE(enter());
  const fs::path bid = package.bidFolder();
  workTheOutline(w, bid, folder / "data");
  const std::string whole = readFile(data(".tree"));
  const std::string all =
      "已按原文件中仍可读出的内容恢复1个部分的标书文件对应、1个评审项的页码标记、1个偏离表、2个报价表或"
      "偏离表盖章节点、2个文件的已盖章状态、报价保存状态、加密状态。";
  const std::string redo = "未能恢复的，请重新对应标书文件、标记页码并盖章，然后重新加密。";
  const size_t lastItem = whole.rfind("<item");
  struct Case {
    const char* name;
    std::string bytes;      // the damaged file
    bool killedAfterAside;  // a run was killed once the file was kept aside
    bool docGone;           // the part's document was deleted from the bid folder meanwhile
    std::string back;       // what the message says came back
    std::string shape;      // the outline after
  } cases[] = {
      {"a mandatory attribute missing", std::string(whole).replace(whole.find("imageIndex=\"5\""), 14, ""), false,
       false, all,
       "资格审查[7]0A1B2C3D-0000-4000-8000-00000000000A.pdf 营业执照[1]1*3* 偏离表[15] 技术偏离表[17]techDeviation.pdf "
       "报价部分[5] 报价一览表盖章[8] 分项报价表盖章[6]price_fxbjb.pdf "},
      {"cut inside the last item", whole.substr(0, lastItem + 30), false, false,
       "已按原文件中仍可读出的内容恢复1个部分的标书文件对应、1个评审项的页码标记、1个偏离表、1个报价表或偏离表盖章节"
       "点、2个文件的已盖章状态、报价保存状态、加密状态。",
       "资格审查[7]0A1B2C3D-0000-4000-8000-00000000000A.pdf 营业执照[1]1*3* 偏离表[15] 技术偏离表[17]techDeviation.pdf "
       "报价部分[5] 报价一览表盖章[8] "},
      {"cut inside the last item, killed after it was kept aside", whole.substr(0, lastItem + 30), true, false,
       "已按原文件中仍可读出的内容恢复1个部分的标书文件对应、1个评审项的页码标记、1个偏离表、1个报价表或偏离表盖章节"
       "点、2个文件的已盖章状态、报价保存状态、加密状态。",
       "资格审查[7]0A1B2C3D-0000-4000-8000-00000000000A.pdf 营业执照[1]1*3* 偏离表[15] 技术偏离表[17]techDeviation.pdf "
       "报价部分[5] 报价一览表盖章[8] "},
      {"the part's document gone", std::string(whole).replace(whole.find("imageIndex=\"5\""), 14, ""), false, true,
       "已按原文件中仍可读出的内容恢复1个偏离表、2个报价表或偏离表盖章节点、1个文件的已盖章状态、报价保存状态、加密状态"
       "。",
       "资格审查[2] 营业执照[0] 偏离表[15] 技术偏离表[17]techDeviation.pdf 报价部分[5] 报价一览表盖章[8] "
       "分项报价表盖章[6]price_fxbjb.pdf "},
      {"another format", "%PDF-1.4 not a tree", false, false, "",
       "资格审查[2] 营业执照[0] 偏离表[14] 技术偏离表[16] 报价部分[4] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder / "data"))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) fs::remove(e.path());
    const fs::path doc = bid / "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
    writeFile(doc, "%PDF-1.4 doc");
    if (c.docGone) fs::remove(doc);
    writeFile(data(".tree"), c.bytes);
    if (c.killedAfterAside) {
      // A child entering the package is stopped right after the file was kept aside.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ClassicOutlineController killed(view, w, paths, session, policy, *http, shell, frames, outline,
                                        [](std::string_view l) {
                                          if (l.find(" kept as ") != std::string_view::npos) ::raise(SIGKILL);
                                        });
        killed.btnBidMngClick();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
      // What an earlier build left at that step: the file gone aside, none in its place.
      fs::remove(data(".tree"));
    }
    view = View{};
    ASSERT_TRUE(enter());
    fs::path aside;
    for (const auto& e : fs::directory_iterator(folder / "data"))
      if (e.path().filename().string().starts_with("SUP0001-PKG-CLASSIC-01.tree.damaged-")) aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(readFile(aside), c.bytes);
    EXPECT_THAT(view.messages,
                ElementsAre(
                    damagedFileMessage("应答大纲文件", data(".tree"), aside,
                                       "将从服务器重新获取应答大纲。" +
                                           (c.back.empty() ? std::string("原有的标书文件对应、页码标记、盖章和加密状态"
                                                                         "均未能恢复，请重新对应标"
                                                                         "书文件、标记页码并盖章，然后重新加密。")
                                                           : c.back + redo))));
    EXPECT_EQ(states(w.tv), c.shape);
    EXPECT_EQ(w.tv.Tag, c.back.empty() ? 1 : 3);
    EXPECT_EQ(package.encrypted(), !c.back.empty());
    // Written at once: the next opening reads it as it stands, without a word.
    MainWindowState reread{package};
    EXPECT_FALSE(LoadOutlineTree(reread).nil);
    EXPECT_EQ(states(reread.tv), c.shape);
  }
}

// A recovery finished long ago left its aside; the outline was worked on and written since, and
// the package's change on the server discarded it (the new outline is written with its first
// change). The next opening is a first opening: nothing comes back from the old aside, no
// message about a damaged file, no encrypted state; the aside stays as it was.
TEST_F(ClassicSim, AnAsideOfARecoveryFinishedLongAgoIsNoRecoveryAfterAChange) {
  ASSERT_TRUE(enter());
  workTheOutline(w, package.bidFolder(), folder / "data");
  const fs::path aside = folder / "data" / "SUP0001-PKG-CLASSIC-01.tree.damaged-20230101000000";
  const std::string kept = readFile(data(".tree"));
  writeFile(aside, kept);
  writeFile(data(".json"), R"({"code":"200","data":{"updateVersion":"7"}})");

  view = View{};
  ASSERT_TRUE(enter());
  EXPECT_THAT(view.messages, ElementsAre("此项目投标文件变更，标书需重新制作，原有数据清理，重新获取相应信息！"));
  ASSERT_FALSE(fs::exists(data(".tree")));

  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    view = View{};
    ASSERT_TRUE(enter());
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_FALSE(package.encrypted());
    EXPECT_EQ(w.tv.Tag, 1);
    EXPECT_EQ(states(w.tv), "资格审查[2] 营业执照[0] 偏离表[14] 技术偏离表[16] 报价部分[4] ");
  }
  EXPECT_EQ(readFile(aside), kept);
}

// A damaged outline that cannot be kept aside (here its recovery marker cannot be written) is
// never written over unseen: the outline comes back from what the file says in its place, the
// message says the file could not be kept, and the file stays byte for byte, so the next
// opening recovers from it again.
TEST_F(ClassicSim, ADamagedOutlineThatCannotBeKeptAsideIsReadInPlaceAndNotWrittenOver) {
  ASSERT_TRUE(enter());
  workTheOutline(w, package.bidFolder(), folder / "data");
  const std::string whole = readFile(data(".tree"));
  const std::string damaged = std::string(whole).replace(whole.find("imageIndex=\"5\""), 14, "");
  writeFile(data(".tree"), damaged);
  fs::create_directories(recoveryMarkerOf(data(".tree")));

  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    view = View{};
    ASSERT_TRUE(enter());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("原文件无法改名保留，请检查该文件。"), std::string::npos) << view.messages[0];
    EXPECT_NE(view.messages[0].find("已按原文件中仍可读出的内容恢复1个部分的标书文件对应"), std::string::npos)
        << view.messages[0];
    EXPECT_EQ(states(w.tv),
              "资格审查[7]0A1B2C3D-0000-4000-8000-00000000000A.pdf 营业执照[1]1*3* 偏离表[15] 技术偏离表[17]"
              "techDeviation.pdf 报价部分[5] 报价一览表盖章[8] 分项报价表盖章[6]price_fxbjb.pdf ");
    EXPECT_EQ(readFile(data(".tree")), damaged);
    for (const auto& e : fs::directory_iterator(folder / "data"))
      EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
  }
}
