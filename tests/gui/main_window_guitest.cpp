// The main window offscreen after a real login against platform-sim: the project list, selecting
// and opening rows, the list button, the page control's marking tab and the closing question;
// and the program itself showing the list after a web login.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "core/http_sim.h"
#include "gui/login_gate.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/program_run.h"
#include "gui/shell_window.h"
#include "platform/instance_lock.h"
#include "support/login_fakes.h"
#include "support/main_window_fakes.h"
#include "support/program_paths.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

// Creates one QApplication for the whole process on the first call from SetUp. It is deliberately
// leaked, because Qt's globals may already be gone when static objects are destroyed.
QApplication& app() {
  static int argc = 1;
  static char name[] = "main_window_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);  // never destroyed, as Qt's globals
  return *a;
}

using guitest::BoxAnswerer;

std::string str(const QString& s) { return s.toStdString(); }

// SetUp logs in through a real login window against the simulator. Tests may then write reply
// files into scenario before calling open(), because the project list is only fetched when the
// main window opens.
class MainWindowTest : public ::testing::Test {
 protected:
  testutil::TempDir folder, runtime, scenario;
  // Declared after scenario, so the scenario folder exists before the simulator is started with
  // it.
  testsim::SimProcess sim{{"--scenario", scenario.path().string()}};
  mainfake::FakeLauncher launcher;
  std::vector<std::string> logLines;
  // The program's: the login fills them, the main window reads them.
  Session session;
  ServerPolicy policy;
  std::unique_ptr<guitest::ShellWindow> shellWindow;
  // Borrowed from shellWindow, which owns the window; it is cleared first in TearDown.
  MainWindow* w = nullptr;
  std::unique_ptr<BoxAnswerer> boxes;

  void SetUp() override {
    app();
    testsupport::startedProgramPaths(folder.path());
    login();
    // Written only after the login, in the ANSI encoding produced by utf8ToAnsi.
    testutil::writeFile(folder / "PathConfig.cfg",
                        common::utf8ToAnsi((folder / "标书").string() + "\r\nfalse\r\nfalse\r\n"));
    // Created only after login(), which answers its own dialog boxes with a local BoxAnswerer. As
    // a result, boxes->seen holds only what the main window shows.
    boxes = std::make_unique<BoxAnswerer>();
  }
  // The window as the program opens it after the login, once its first show has run.
  void open() {
    shellWindow = std::make_unique<guitest::ShellWindow>(folder.path(), mainfake::testEnvironment(launcher, &logLines),
                                                         nullptr, session, policy);
    w = shellWindow->window.get();
    w->show();
    // An ASSERT inside a void helper only returns from open(), so callers wrap open() in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown(); }, 15000));
  }
  void openWithList() {
    ASSERT_NO_FATAL_FAILURE(open());
    // The simulator's default reply lists five packages.
    ASSERT_EQ(w->projectList()->topLevelItemCount(), 5);
  }
  // The window is destroyed while boxes still exists, and only then is boxes released.
  void TearDown() override {
    w = nullptr;
    shellWindow.reset();
    boxes.reset();
  }

  // The account login of the login window, as the user does it.
  void login() {
    RegistryStore registry{folder / "registry.json"};
    loginfake::FakeLauncher loginLauncher;
    loginfake::FakeSigning signing;
    // Account login: the user name, the simulator's address and 0, the same three lines the login
    // window test writes.
    testutil::writeFile(folder / "Logininfo.ini", "demo\r\n" + sim.baseUrl() + "\r\n0\r\n");
    LoginEnvironment env;
    env.programFolder = folder.path();
    env.executablePath = (folder / "Quenby").string();
    env.registry = &registry;
    env.launcher = &loginLauncher;
    auto rt = runtime.path();
    env.acquireInstanceLock = [rt](std::string_view name) { return acquireProgramInstanceLock(name, rt); };
    env.httpOptions.ignoreCertificateErrors = [] { return false; };
    env.httpOptions.log = [](std::string_view) {};
    env.download = [](const std::string& url) { return downloadBytes(url, {}); };
    env.log = [](std::string_view) {};
    // FakeSigning stands in for the certificate frames, so this account login needs no key.
    guitest::LoginGate gate(env, session, policy, signing);
    LoginWindow& lw = gate.window;
    BoxAnswerer answer;
    // If the login never finishes, the dialog is rejected after 15 s and the ASSERT on Accepted
    // fails instead of hanging.
    QTimer::singleShot(15000, &lw, &QDialog::reject);
    // Runs inside exec's event loop. It waits for the server heading, then fills only the visible
    // password field and clicks the login button.
    QTimer::singleShot(0, &lw, [&] {
      // Once the handshake has its answer (the server's heading shows).
      auto* heading = lw.findChild<QLabel*>("Label6");
      ASSERT_NE(heading, nullptr);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !heading->text().isEmpty(); }, 10000)) << "no handshake";
      for (QLineEdit* e : lw.findChildren<QLineEdit*>())
        if (e->echoMode() == QLineEdit::Password && e->isVisibleTo(&lw)) e->setText("demo123");
      for (QPushButton* b : lw.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("登录")) b->click();
    });
    ASSERT_EQ(lw.exec(), QDialog::Accepted) << (answer.seen.empty() ? "" : answer.seen[0].second);
  }

  // Searches the top-level rows by their first column. A miss is a non-fatal failure that returns
  // nullptr, so callers check the result.
  QTreeWidgetItem* rowNamed(const std::string& name) {
    for (int i = 0; i < w->projectList()->topLevelItemCount(); ++i)
      if (str(w->projectList()->topLevelItem(i)->text(0)) == name) return w->projectList()->topLevelItem(i);
    ADD_FAILURE() << "no row " << name;
    return nullptr;
  }
  // Clicks the centre of the row's rectangle in the viewport. With twice, a double click follows
  // the single click, so opening a row also passes through selecting it.
  void click(QTreeWidgetItem* item, bool twice = false) {
    QTreeWidget* lv = w->projectList();
    QPoint at = lv->visualItemRect(item).center();
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
  }
  QAction* action(const char* name) {
    auto* a = w->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // isVisibleTo(w) judges visibility relative to the window, which works for an offscreen window.
  bool toolBarShown(const char* name) { return w->findChild<QToolBar*>(name)->isVisibleTo(w); }
};

TEST_F(MainWindowTest, ListsTheSimulatorsPackagesInTheSixColumns) {
  ASSERT_NO_FATAL_FAILURE(open());
  QTreeWidget* lv = w->projectList();
  ASSERT_EQ(lv->topLevelItemCount(), 5) << boxes->seen.size();
  EXPECT_TRUE(boxes->seen.empty());
  QStringList headers;
  for (int i = 0; i < lv->columnCount(); ++i) headers << lv->headerItem()->text(i);
  EXPECT_EQ(headers.join('|').toStdString(), "项目名称|包号|招标编号|采购方式|投标截止时间|采购文件版本");
  QTreeWidgetItem* classic = rowNamed("福州市数据中心设备采购项目");
  ASSERT_NE(classic, nullptr);
  EXPECT_EQ(str(classic->text(1)), "1");  // package number; the package id stays hidden
  ASSERT_EQ(w->controller().rows().size(), 5u);
  // The widget's rows follow the controller's rows in the same order.
  EXPECT_EQ(str(lv->topLevelItem(1)->text(0)), w->controller().rows()[1].caption);
  // Before any row is selected, the list page is current and ToolBar2 is the one shown.
  EXPECT_EQ(w->pageControl()->currentIndex(), 0);
  EXPECT_TRUE(toolBarShown("ToolBar2"));
  EXPECT_FALSE(toolBarShown("ToolBar1"));
  // The reply was kept in the data folder.
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "PojectList.json"));
}

TEST_F(MainWindowTest, SelectingAndOpeningRowsGoThroughTheController) {
  ASSERT_NO_FATAL_FAILURE(openWithList());
  QTreeWidgetItem* classic = rowNamed("福州市数据中心设备采购项目");
  QTreeWidgetItem* hosted = rowNamed("福建省政务云运维服务采购项目");
  ASSERT_TRUE(classic && hosted);

  // A single click fills the package state, the window title and the status panel. A classic row
  // swaps the toolbars.
  click(classic);
  EXPECT_EQ(w->controller().selectedRow()->caption, "福州市数据中心设备采购项目");
  EXPECT_EQ(w->state().package.workflow(), Workflow::Classic);
  EXPECT_EQ(w->state().package.packageId(), "PKG-CLASSIC-01");
  EXPECT_EQ(w->state().package.packageName(), "福州市数据中心设备采购项目(1)");
  EXPECT_EQ(str(w->windowTitle()), "福州市数据中心设备采购项目(1) 版本:V5.0.47.27");
  EXPECT_TRUE(toolBarShown("ToolBar1"));
  EXPECT_FALSE(toolBarShown("ToolBar2"));
  EXPECT_EQ(str(w->findChild<QLabel*>("StatusPanel1")->text()), "项目（包）：" + w->state().package.packageName());

  // The double click enters only the classic flow, once.
  click(classic, true);
  EXPECT_EQ(shellWindow->flows.classic.entries, 1);
  EXPECT_EQ(shellWindow->flows.hosted.entries, 0);

  // Selecting a hosted row swaps the toolbars back and enables only the first of the two hosted
  // actions.
  click(hosted);
  EXPECT_EQ(w->state().package.workflow(), Workflow::Hosted);
  EXPECT_TRUE(toolBarShown("ToolBar2"));
  EXPECT_FALSE(toolBarShown("ToolBar1"));
  EXPECT_TRUE(action("btnSaasXY")->isEnabled());
  EXPECT_FALSE(action("btnSaasGZ")->isEnabled());
  click(hosted, true);
  EXPECT_EQ(shellWindow->flows.hosted.entries, 1);
  EXPECT_TRUE(boxes->seen.empty());
}

TEST_F(MainWindowTest, ListButtonAndTabsFollowTheController) {
  ASSERT_NO_FATAL_FAILURE(openWithList());
  // The workspace as a module would leave it, then "项目主页".
  w->showPage(MainPage::Workspace);
  // Mimics a module's leftovers: step 1 and an enabled button. ToolButton4 must reset all of them.
  w->state().curpcval = 1;
  action("btnSaasydxy")->setEnabled(true);
  action("ToolButton4")->trigger();
  EXPECT_EQ(w->pageControl()->currentIndex(), 0);
  EXPECT_EQ(w->state().curpcval, 0);
  EXPECT_EQ(str(w->findChild<QLabel*>("pnlCaption")->text()), "当前步骤:主页");
  EXPECT_FALSE(action("btnSaasydxy")->isEnabled());

  // The user clicks the marking tab before any project was opened: back to the list.
  w->pageControl()->setCurrentIndex(2);
  EXPECT_EQ(w->pageControl()->currentIndex(), 0);
  ASSERT_EQ(boxes->seen.size(), 1u);
  EXPECT_EQ(boxes->seen[0].second, "此环节无法进入应答标记,请先进入投标管理页面");

  // The workspace tab without a selected row.
  w->pageControl()->setCurrentIndex(1);
  EXPECT_EQ(w->pageControl()->currentIndex(), 0);
  ASSERT_EQ(boxes->seen.size(), 2u);
  EXPECT_EQ(boxes->seen[1].second, "未选择投标项目!");
  EXPECT_EQ(shellWindow->flows.classic.entries + shellWindow->flows.hosted.entries, 0);
}

TEST_F(MainWindowTest, ClosingAsksAndOnlyOkCloses) {
  ASSERT_NO_FATAL_FAILURE(openWithList());
  // With Cancel, close() returns false and the window stays. With Ok, the exit action hides it,
  // after a second question.
  boxes->answer = QMessageBox::Cancel;
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(boxes->seen.size(), 1u);
  EXPECT_EQ(boxes->seen[0].first, "消息");
  EXPECT_EQ(boxes->seen[0].second, "确定要退出系统吗？");

  boxes->answer = QMessageBox::Ok;
  action("ToolButton11")->trigger();  // " 退出系统 "
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(boxes->seen.size(), 2u);
}

TEST_F(MainWindowTest, SettingsAreRefusedInTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(openWithList());
  // On the workspace page the settings action only shows the refusal message.
  w->showPage(MainPage::Workspace);
  action("ToolButton9")->trigger();
  ASSERT_EQ(boxes->seen.size(), 1u);
  EXPECT_EQ(boxes->seen[0].second, "标书应答界面不得修改系统设置,请切换到项目主页修改！");
}

TEST_F(MainWindowTest, AChangedVersionIsRedAndTheAttachmentHeaderFollowsTheMode) {
  // The scenario file replaces the list reply. fileUpdated "1" marks the version as changed. The
  // third element has no project name, so it adds no row.
  testutil::writeFile(
      scenario / "rf_getTenderList.json",
      R"({"reply":{"code":"200","data":[)"
      R"({"purchaseProjectName":"甲","packageNo":"1","packageId":"A","updateVersion":"3","fileUpdated":"1"},)"
      R"({"purchaseProjectName":"乙","packageNo":"2","packageId":"B","updateVersion":"2","fileUpdated":"0"},)"
      R"({"packageNo":"3","packageId":"C"}]}})");
  ASSERT_NO_FATAL_FAILURE(open());
  QTreeWidget* lv = w->projectList();
  ASSERT_EQ(lv->topLevelItemCount(), 2);  // the element without a name adds no row
  EXPECT_EQ(str(lv->topLevelItem(0)->text(5)), "3(已变更)");
  EXPECT_EQ(lv->topLevelItem(0)->foreground(5).color(), QColor(Qt::red));
  EXPECT_EQ(str(lv->topLevelItem(1)->text(5)), "2");
  EXPECT_NE(lv->topLevelItem(1)->foreground(5).color(), QColor(Qt::red));

  // The three buttons share the slots at x = 12, 109 and 205. In uaSaas mode the template button
  // is hidden and moved to the last slot.
  auto x = [&](const char* name) { return w->findChild<QPushButton*>(name)->x(); };
  auto templateShown = [&] { return !w->findChild<QPushButton*>("btnDownTemplete")->isHidden(); };
  w->controller().setUploadAttactment(TUploadAttactment::uaTechDeviation);
  EXPECT_TRUE(templateShown());
  EXPECT_EQ(std::vector<int>({x("btnDownTemplete"), x("saasinpdf"), x("saasdelpdf")}),
            std::vector<int>({12, 109, 205}));
  w->controller().setUploadAttactment(TUploadAttactment::uaSaas);
  EXPECT_FALSE(templateShown());
  EXPECT_EQ(std::vector<int>({x("saasinpdf"), x("saasdelpdf"), x("btnDownTemplete")}),
            std::vector<int>({12, 109, 205}));
}

TEST_F(MainWindowTest, ARefusedListEndsTheProgramWithoutAskingToClose) {
  // The message is the reply's msg followed by a fixed suffix asking for a restart.
  testutil::writeFile(scenario / "rf_getTenderList.json", R"({"reply":{"code":"500","msg":"服务维护中"}})");
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(w->projectList()->topLevelItemCount(), 0);
  EXPECT_TRUE(w->terminateRequested());
  ASSERT_EQ(boxes->seen.size(), 1u);
  EXPECT_EQ(boxes->seen[0].second, "服务维护中请重启投标客户端！");
  // Once termination is requested, close() succeeds without the exit question.
  EXPECT_TRUE(w->close());  // no closing question once the program is ending
  EXPECT_EQ(boxes->seen.size(), 1u);
}

// ---- the program itself -----------------------------------------------------------------

TEST(Program, WebLoginOpensTheMainWindowWithTheProjectList) {
  testsim::SimProcess sim;
  testutil::TempDir folder, keys, runtime;
  // This file holds only two lines, unlike the three the fixture writes.
  testutil::writeFile(folder / "PathConfig.cfg", common::utf8ToAnsi((folder / "标书").string() + "\r\nfalse\r\n"));
  const std::string arg = "vqnv1://url-login/?loginId=WEB-7&url=" + sim.baseUrl();
  pid_t pid = guitest::startProgram(folder.path(), keys.path(), runtime.path(), arg);
  ASSERT_GE(pid, 0);
  bool opened = false, listed = false, alive = true;
  // Up to 300 polls of 50 ms, about 15 s. The flags are recomputed from the whole log on each
  // pass, and WNOHANG makes waitpid return 0 while the child is still running.
  for (int i = 0; i < 300 && !listed && alive; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = listed = false;
    for (const auto& line : guitest::logLines(folder.path())) {
      opened = opened || line.find("info:主窗口已打开") != std::string::npos;
      listed = listed || line.find("info:项目列表:5个项目") != std::string::npos;
    }
    alive = waitpid(pid, nullptr, WNOHANG) == 0;
  }
  EXPECT_TRUE(alive) << "the program ended instead of showing its list";
  if (alive) {
    // A program that is still running is stopped and reaped so that no process outlives the test.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(opened) << testing::PrintToString(guitest::logLines(folder.path()));
  EXPECT_TRUE(listed) << testing::PrintToString(guitest::logLines(folder.path()));
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "PojectList.json"));
}

}  // namespace
