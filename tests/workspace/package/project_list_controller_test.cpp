// The main window's shell without a server: start-up and its page-server port, the settings
// check of the first show, the page switching guards, the list, settings and close buttons and
// the progress handlers. The list download and the package check run against platform-sim in
// project_list_controller_itest.cpp.
#include "workspace/package/project_list_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "support/main_window_fakes.h"
#include "support/program_paths.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace mainfake;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Each test builds its controller over these fakes. The port probe and the page-server start are
// wired in by make(), so tests set busyBelow and pageServer.answer first.
class Shell : public ::testing::Test {
 protected:
  TempDir folder;
  FakeMainView view;
  FakeLauncher launcher;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  FakeWorkflows flows{package};
  // The page server's answer to each port it is started on; unset: nothing to start.
  struct PageServer : ILocalPageServer {
    std::function<bool(int)> answer;
    bool start(int port) override { return answer(port); }
  } pageServer;
  // Every line the controller logs lands here as "level:text", for example "info:" then the
  // start-up text and the port.
  std::vector<std::string> logLines;
  // Each port the probe hook was asked about, in order. This shows where the search stopped: with
  // busyBelow at 30002 it holds 30000, 30001 and 30002.
  std::vector<int> probed;
  // Ports below this count as taken. At the default of 30000 the first port asked about, 30000
  // itself, is free.
  int busyBelow = 30000;
  ProgramPaths paths;

  void SetUp() override {
    // The program paths are rooted in this test's own folder, so FormShow looks for PathConfig.cfg
    // there and finds none unless a test writes one.
    paths = testsupport::startedProgramPaths(folder.path());
    session.serverAddress = "http://127.0.0.1:1/ebid";  // nothing listens: any request fails at once
    // FormShow puts this name into the first status panel, and the start-up test checks for it
    // there.
    session.userName = "福州闽江数据科技有限公司\\demo";
  }

  std::unique_ptr<ProjectListController> make() {
    MainWindowEnvironment env = testEnvironment(launcher, &logLines);
    // The lambda reads busyBelow when the controller calls it, not when make() runs, so later
    // changes to busyBelow still take effect.
    env.portInUse = [this](int p) {
      probed.push_back(p);
      return p < busyBelow;
    };
    // The fake server goes into the environment only when an answer is set. Otherwise env keeps
    // whatever testEnvironment gave it.
    if (pageServer.answer) env.pageServer = &pageServer;
    return std::make_unique<ProjectListController>(view, w, paths, session, env, flows.workflows);
  }
};

}  // namespace

// Ports 30000 and 30001 are taken, so the search stops at 30002. The server starts there, the port
// is stored as text in priceport, and one info line records it.
TEST_F(Shell, StartUpTakesTheFirstFreePortAndStartsThePageServerThere) {
  busyBelow = 30002;
  int startedOn = 0;
  pageServer.answer = [&](int port) {
    startedOn = port;
    return true;
  };
  auto c = make();
  c->FormCreate();
  EXPECT_EQ(startedOn, 30002);
  EXPECT_EQ(w.priceport, "30002");
  EXPECT_THAT(probed, ElementsAre(30000, 30001, 30002));
  EXPECT_EQ(view.caption, "投标客户端 版本:V5.0.47.27");
  EXPECT_EQ(view.status[0], "福州闽江数据科技有限公司\\demo");
  EXPECT_THAT(logLines, ElementsAre("info:启动成功!端口号30002"));
  EXPECT_FALSE(c->terminated());
}

// The probe calls 30000 free, but start() fails on it. The controller then tries 30001, which
// starts, and only that port is stored and logged.
TEST_F(Shell, APortTakenBetweenProbeAndStartMovesOnToTheNextFreeOne) {
  std::vector<int> tried;
  pageServer.answer = [&](int port) {
    tried.push_back(port);
    return port != 30000;  // another program bound 30000 after our probe
  };
  auto c = make();
  c->FormCreate();
  EXPECT_THAT(tried, ElementsAre(30000, 30001));
  EXPECT_EQ(w.priceport, "30001");
  EXPECT_THAT(logLines, ElementsAre("info:启动成功!端口号30001"));
  EXPECT_FALSE(c->terminated());
}

// A server that fails on every port ends start-up: one message, one error line naming the first
// port, and one terminate request. The second controller never finds a free port at all, so
// priceport stays empty.
TEST_F(Shell, APageServerThatCannotStartOrNoFreePortEndsTheProgram) {
  pageServer.answer = [](int) { return false; };
  auto c = make();
  c->FormCreate();
  EXPECT_THAT(view.messages, ElementsAre("启动失败,检查是否已经打开了客户端程序，请全部关闭后重新登入！"));
  EXPECT_THAT(logLines, ElementsAre("error:启动失败,检查是否已经打开了客户端程序，请全部关闭后重新登入!端口号:30000"));
  EXPECT_EQ(view.terminateRequests, 1);
  c->FormShow();  // goes no further
  EXPECT_EQ(view.settingsShown, 0);

  FakeMainView other;
  // busyBelow plays no part here. c2 gets its own environment whose probe calls every port taken,
  // and it has no log sink.
  busyBelow = 70000;
  MainWindowEnvironment env = testEnvironment(launcher, nullptr);
  env.portInUse = [](int) { return true; };
  ProjectListController c2(other, w, paths, session, env, flows.workflows);
  c2.FormCreate();
  EXPECT_EQ(other.terminateRequests, 1);
  EXPECT_EQ(w.priceport, "");
}

// With no settings file in the folder, FormShow explains, opens the settings window once and ends
// the program. It creates no browser and makes no request.
TEST_F(Shell, WithoutSettingsFileTheUserIsSentToTheSettingsWindow) {
  view.settingsSaves = true;  // saving there ends the program
  auto c = make();
  c->FormShow();
  EXPECT_THAT(view.messages, ElementsAre("未设置投标文件存放路径，请先设置！"));
  EXPECT_EQ(view.settingsShown, 1);
  EXPECT_EQ(view.terminateRequests, 1);
  EXPECT_EQ(view.browsersCreated, 0);
  EXPECT_TRUE(logLines.empty());  // no request was made
}

TEST_F(Shell, AListThatCannotBeFetchedEndsTheProgramWithTheNetworkMessage) {
  // The settings file holds three CRLF lines: the bid-document path, then two flags. The second
  // flag ("true") is read into deleteOld.
  writeFile(folder / "PathConfig.cfg", common::utf8ToAnsi("/srv/标书\r\ntrue\r\nfalse\r\n"));  // system code page
  auto c = make();
  c->FormShow();
  // The path comes back as UTF-8 after being read in the system code page.
  EXPECT_EQ(paths.bidDocumentRoot, "/srv/标书");
  EXPECT_TRUE(paths.deleteOld);
  // The toolbars and the header layout change before the list request is made. That request then
  // fails at once against the dead address.
  EXPECT_EQ(view.visible[MainControl::ToolBar1], false);
  EXPECT_EQ(view.visible[MainControl::ToolBar2], true);
  EXPECT_THAT(view.headerLayouts, ElementsAre(TUploadAttactment::uaSaas));
  EXPECT_THAT(view.messages, ElementsAre("网络异常！请检查网络设置后重新登录"));
  EXPECT_EQ(view.terminateRequests, 1);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.browsersCreated, 0);
  EXPECT_THAT(logLines, ::testing::Contains("error:调用接口失败"));
}

// Double-clicking with no row selected goes back to the List page, says so, and leaves the
// progress bar at 0.
TEST_F(Shell, OpeningWithoutASelectedRowSaysSo) {
  auto c = make();
  view.page = MainPage::Workspace;
  c->lvDblClick();
  EXPECT_EQ(view.page, MainPage::List);
  EXPECT_THAT(view.messages, ElementsAre("未选择投标项目!"));
  EXPECT_EQ(view.progressPosition, 0);
}

TEST_F(Shell, MarkingPageGuards) {
  package.setRequestMethod("1");
  // The hosted workflow fake reports this item as unanswered. The counters below show that, with
  // request method "1", only the hosted fakes are used.
  flows.hosted.missing = "营业执照";
  auto c = make();
  package.setIdentity("PKG-HOSTED-01", "SUP0001-PKG-HOSTED-01", folder / "data");

  // Before any project was opened: back to the list.
  view.page = MainPage::Marking;
  // curpcval is still 0, meaning no project was opened, so Marking is refused first of all.
  c->pcChange();
  EXPECT_EQ(view.page, MainPage::List);
  EXPECT_EQ(view.messages.back(), "此环节无法进入应答标记,请先进入投标管理页面");

  // A package without review items.
  w.curpcval = 1;
  // With a project open but no .treepsx file under the package key, the page falls back to
  // Workspace.
  view.page = MainPage::Marking;
  c->pcChange();
  EXPECT_EQ(view.page, MainPage::Workspace);
  EXPECT_EQ(w.curpcval, 1);
  EXPECT_EQ(view.messages.back(), "此项目无评审项，无需操作!");

  // An upload item still without a file.
  writeFile(folder / "data" / "SUP0001-PKG-HOSTED-01.treepsx", "<tree2xml/>");
  // The review tree now exists, so the next guard asks the hosted workflow for an unanswered item.
  view.page = MainPage::Marking;
  c->pcChange();
  EXPECT_EQ(view.page, MainPage::Workspace);
  EXPECT_EQ(view.messages.back(), "请完成所有响应后操作，此项未响应：营业执照!");
  // The guard stops before the marking page is entered.
  EXPECT_EQ(flows.hosted.markingEntries, 0);

  // Complete: the page is entered with the signing host and the frame prepared.
  flows.hosted.missing.reset();
  // A controller is built again after the missing item is cleared.
  c = make();
  // This gCA value is what the hosted prepare step receives, as flows.hosted.prepared shows.
  w.gCA = "HRPT";
  view.page = MainPage::Marking;
  size_t before = view.messages.size();
  c->pcChange();
  EXPECT_EQ(view.messages.size(), before);
  // curpcval 2 stands for the marking page being entered.
  EXPECT_EQ(w.curpcval, 2);
  EXPECT_THAT(view.hostPlacements, ElementsAre(MainPage::Marking));
  EXPECT_EQ(flows.hosted.markingEntries, 1);
  EXPECT_THAT(flows.hosted.prepared, ElementsAre("HRPT"));
  EXPECT_EQ(flows.classic.markingEntries + flows.classic.prepared.size(), 0u);

  // Back to the list: nothing selected in the outline, previews and attachments off.
  w.tv.select(w.tv.add(nullptr, "part"));
  // Going back to List clears the outline's selection and turns off the encryption image and the
  // SaaS preview.
  view.page = MainPage::List;
  c->pcChange();
  EXPECT_EQ(w.curpcval, 0);
  EXPECT_EQ(w.tv.selected(), nullptr);
  EXPECT_EQ(view.visible[MainControl::imgEncrypt], false);
  EXPECT_EQ(view.enabled[MainControl::btnPreviewSaaS], false);
}

// The list button leaves Workspace for List, resets curpcval and the step caption, and enables
// only btnSaasXY of the buttons checked. The settings button is refused on Workspace but works on
// List, without ending the program.
TEST_F(Shell, ListButtonSettingsButtonAndClosing) {
  auto c = make();
  w.curpcval = 1;
  view.page = MainPage::Workspace;
  c->btnPrjListClick();
  EXPECT_EQ(view.page, MainPage::List);
  EXPECT_EQ(w.curpcval, 0);
  EXPECT_EQ(view.stepCaption, "当前步骤:主页");
  EXPECT_TRUE(view.enabled[MainControl::btnSaasXY]);
  for (MainControl k : {MainControl::btnSaasydxy, MainControl::btnSaasGZ, MainControl::fcShapeBtn9,
                        MainControl::btnPreview, MainControl::btnPreviewSaaS, MainControl::btnUploadAttach})
    EXPECT_FALSE(view.enabled[k]);

  view.page = MainPage::Workspace;
  c->ToolButton6Click();
  EXPECT_EQ(view.messages.back(), "标书应答界面不得修改系统设置,请切换到项目主页修改！");
  EXPECT_EQ(view.settingsShown, 0);
  view.page = MainPage::List;
  c->ToolButton6Click();
  EXPECT_EQ(view.settingsShown, 1);
  EXPECT_EQ(view.terminateRequests, 0);

  view.confirmAnswer = false;
  // FormCloseQuery returns whatever the confirm dialog answered.
  EXPECT_FALSE(c->FormCloseQuery());
  view.confirmAnswer = true;
  EXPECT_TRUE(c->FormCloseQuery());
  EXPECT_EQ(view.confirms.back(), std::make_pair(std::string("确定要退出系统吗？"), std::string("消息")));
}

TEST_F(Shell, ProgressHandlersAndGuide) {
  auto c = make();
  // The first call records no max for 100, while the second records "max 40" before its position.
  // Each change is bracketed by "messages" entries.
  c->ProgressChange(5, 100);
  c->ProgressChange(6, 40);
  c->ZipTotalPercent(70);
  EXPECT_THAT(view.progressCalls, ElementsAre("messages", "position 5", "messages", "messages", "max 40", "position 6",
                                              "messages", "messages", "position 70", "messages"));

  // The guide holds literal backslash escapes. Each \r\n pair becomes one carriage return in the
  // message, and HTML text goes to the HTML panel unchanged.
  w.guideDescription = "第一步\\r\\n第二步";
  c->ShowGuide();
  EXPECT_EQ(view.messages.back(), "第一步\r第二步");
  w.guideDescription = "<html><body>提示</body></html>";
  c->ShowGuide();
  EXPECT_THAT(view.htmlPanels, ElementsAre("<html><body>提示</body></html>"));
}
