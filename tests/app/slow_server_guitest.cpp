// The program against a slow server, offscreen, built by its composition root: while it waits
// for the login, the project list, a classic package's outline, the hosted package's response
// files ("上传文件") and the deviation template, its window goes on ticking, painting and taking
// typing, shows the busy cursor and what it waits for in its status bar, refuses a second click
// on the same action, and then handles the reply as before. The simulator slows the one
// endpoint of each case; once the login waits 10 s, beyond the client's read time-out, and fails
// with the login's own message after about 5 s; and leaving the program meanwhile gives the wait
// up at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/program.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/program_run.h"
#include "platform/softca_fixtures.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kClassicProject = "福州市数据中心设备采购项目";
constexpr const char* kHostedProject = "福建省政务云运维服务采购项目";

enum class Step { Login, ProjectList, Outline, Uploads, Template };

struct SlowCase {
  const char* name;
  Step step;
  const char* endpoint;  // the one the simulator slows
  int delayMs;
  const char* waitText;  // in the status bar meanwhile
  const char* failure;   // the message once the client gives up; nullptr: the reply comes
  bool closes = false;   // the user leaves the program meanwhile ("退出系统")
};

const SlowCase kCases[] = {
    {"Login", Step::Login, "rf_findPassWord", 2000, "正在登录……", nullptr},
    {"LoginBeyondTheTimeOut", Step::Login, "rf_findPassWord", 10000, "正在登录……", "无法访问政府采购云平台服务!"},
    {"ProjectList", Step::ProjectList, "rf_getTenderList", 2000, "正在获取项目列表……", nullptr},
    {"Outline", Step::Outline, "rf_getAllRequests", 2000, "正在获取投标文件目录……", nullptr},
    {"Uploads", Step::Uploads, "rf_getResponseTree", 2000, "正在获取应答文件目录……", nullptr},
    {"Template", Step::Template, "rf_queryTechDeviation", 2000, "正在下载偏离表模板……", nullptr},
    {"LeavingGivesTheWaitUp", Step::Outline, "rf_getAllRequests", 6000, "正在获取投标文件目录……", nullptr, true},
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

// What a 40 ms timer saw from the action's start until its reply was handled.
struct Observed {
  bool done = false;
  qint64 elapsedMs = 0;
  qint64 longestStallMs = 0;  // the longest time the event loop did not come round
  int ticksWaiting = 0;       // ticks with the busy cursor and the wait's text shown
  int paintsWaiting = 0;      // paint events of the status bar meanwhile
  bool typed = false;         // a key typed into the field meanwhile landed there
};

class Probe : public QObject {
 public:
  // status: the window's status bar; field: a text field of the window; start: the user's
  // action; again: the same click once more (may be empty); done: the reply was handled.
  Observed run(QStatusBar* status, QLineEdit* field, const QString& waitText, const std::function<void()>& start,
               const std::function<void()>& again, const std::function<bool()>& done, int timeoutMs) {
    Observed o;
    QElapsedTimer clock;
    qint64 last = 0;
    bool probed = false;
    status->installEventFilter(this);
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      o.longestStallMs = std::max(o.longestStallMs, now - last);
      last = now;
      const QCursor* cursor = QApplication::overrideCursor();
      waiting_ = cursor && cursor->shape() == Qt::BusyCursor && status->currentMessage() == waitText;
      if (!waiting_) return;
      ++o.ticksWaiting;
      status->update();
      if (!probed && o.ticksWaiting >= 5) {
        probed = true;
        const QString before = field->text();
        QTest::keyClicks(field, "x");
        o.typed = field->text() == before + "x";
        if (again) again();
      }
    });
    clock.start();
    tick.start();
    QTimer::singleShot(0, this, start);
    o.done = QTest::qWaitFor(done, timeoutMs);
    o.elapsedMs = clock.elapsed();
    o.longestStallMs = std::max(o.longestStallMs, o.elapsedMs - last);
    tick.stop();
    status->removeEventFilter(this);
    waiting_ = false;
    o.paintsWaiting = paints_;
    return o;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && waiting_) ++paints_;
    return false;
  }

 private:
  bool waiting_ = false;
  int paints_ = 0;
};

std::string str(const QString& s) { return s.toUtf8().toStdString(); }

class SlowServer : public ::testing::TestWithParam<SlowCase> {
 protected:
  testsim::SimProcess sim{{"--delay-ms", std::string(GetParam().endpoint) + "=" + std::to_string(GetParam().delayMs)}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ProgramUi& ui = run.ui;  // the user's answers to every dialog
  const fs::path work = folder.work;
  Observed seen;

  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  // The simulator notes a request once it has answered it.
  int requestsTo(const std::string& endpoint) {
    if (seen.elapsedMs < GetParam().delayMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delayMs - seen.elapsedMs + 1000));
    int n = 0;
    const common::Json journal = sim.journal();
    for (const auto& e : journal.items()) n += e.text("endpoint") == endpoint;
    return n;
  }

  // The program from its login step to its main window, with the case's step watched.
  void runProgram();
  void login(LoginWindow& lw);
  void mainWindowSteps(MainWindow& w);
  void watch(QStatusBar* status, QLineEdit* field, const std::function<void()>& start,
             const std::function<void()>& again, const std::function<bool()>& done) {
    ASSERT_NE(status, nullptr);
    Probe probe;
    seen = probe.run(status, field, QString::fromUtf8(GetParam().waitText), start, again, done,
                     GetParam().delayMs + 15000);
    // The wait leaves nothing behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(status->currentMessage().isEmpty()) << str(status->currentMessage());
  }
};

// The login window's step with the case's login; the main window's steps unless the case
// is the login's.
void SlowServer::runProgram() {
  run.logIn = [this](LoginWindow& lw) { login(lw); };
  run.untilShown = false;  // the project list's download is watched from the window's start
  if (GetParam().step == Step::Login) {
    run.run({});
    return;
  }
  run.run([this](programtest::ProgramRun& r) { mainWindowSteps(r.window()); });
  ASSERT_TRUE(run.loggedIn()) << (ui.texts().empty() ? "" : ui.texts().back());
}

// The demo account typed in once the handshake is through, "登录" clicked.
void SlowServer::login(LoginWindow& lw) {
  auto* user = lw.findChild<QLineEdit*>("edtUserName");
  auto* password = lw.findChild<QLineEdit*>("edtPassword");
  auto* button = lw.findChild<QPushButton*>("Button2");
  auto* banner = lw.findChild<QLabel*>("Label6");
  ASSERT_TRUE(user && password && button && banner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty(); }, 15000)) << "no handshake";
  password->setText("demo123");
  auto click = [button] { QTest::mouseClick(button, Qt::LeftButton); };
  if (GetParam().step != Step::Login) {
    click();
    return;
  }
  const char* failure = GetParam().failure;
  watch(lw.findChild<QStatusBar*>("StatusBar1"), user, click, click,
        [&] { return failure ? !ui.texts().empty() : !lw.isVisible(); });
  if (failure) {
    EXPECT_EQ(messages(), std::vector<std::string>{failure});
    EXPECT_TRUE(lw.isVisible());
    EXPECT_GE(seen.elapsedMs, 4500) << "the client's read time-out";
    EXPECT_LT(seen.elapsedMs, GetParam().delayMs);
    lw.reject();
  } else {
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(run.program().session().userName, "福州闽江数据科技有限公司\\演示用户");
  }
}

void SlowServer::mainWindowSteps(MainWindow& w) {
  QTreeWidget* lv = w.projectList();
  QStatusBar* status = w.statusBar();
  auto* field = new QLineEdit(&w);  // any text field of the window
  field->show();
  auto listed = [&] { return w.shown() && lv->topLevelItemCount() == 5; };
  const Step step = GetParam().step;
  if (step == Step::ProjectList) {
    watch(
        status, field, [] {}, {}, listed);
    EXPECT_TRUE(messages().empty());
    return;
  }
  ASSERT_TRUE(QTest::qWaitFor(listed, 15000));
  auto rowAt = [&](const char* project) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (str(lv->topLevelItem(i)->text(0)) == project) return lv->visualItemRect(lv->topLevelItem(i)).center();
    ADD_FAILURE() << "no row " << project;
    return QPoint();
  };
  auto open = [&](const char* project) {
    return [&, project] {
      QPoint at = rowAt(project);
      QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    };
  };
  auto again = [&](const char* project) {
    return [&, project] { QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, rowAt(project)); };
  };
  auto inWorkspace = [&](TreeModel& tree) {
    return [&] { return w.pageControl()->currentIndex() == 1 && !tree.empty(); };
  };
  if (GetParam().closes) {
    // The close question is answered yes; the window closes at once, not when the server answers.
    QWidget* leave = w.findChild<QToolBar*>("ToolBar1")->widgetForAction(w.findChild<QAction*>("ToolButton7"));
    ASSERT_NE(leave, nullptr);
    watch(
        status, field, open(kClassicProject), [leave] { QTest::mouseClick(leave, Qt::LeftButton); },
        [&] { return !w.isVisible(); });
    EXPECT_EQ(messages(), std::vector<std::string>{"确定要退出系统吗？"});
    return;
  }
  switch (step) {
    case Step::Outline:
      watch(status, field, open(kClassicProject), again(kClassicProject), inWorkspace(w.state().tv));
      EXPECT_EQ(messages(), std::vector<std::string>{simguide::shownFor(kClassicProject)});
      break;
    case Step::Uploads:
      watch(status, field, open(kHostedProject), again(kHostedProject), inWorkspace(w.state().tvsaas));
      EXPECT_EQ(messages(), std::vector<std::string>{simguide::shownFor(kHostedProject)});
      break;
    case Step::Template: {
      // The technical deviation table of the classic outline offers its template.
      open(kClassicProject)();
      ASSERT_EQ(w.pageControl()->currentIndex(), 1);
      messages();
      programtest::choose(w.findChild<WorkspaceTreeView*>("tv"), programtest::byText(w.state().tv, "技术偏离表"));
      auto* button = w.findChild<QPushButton*>("btnDownTemplete");
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(button->isVisibleTo(&w));
      const fs::path saved = work / "模板.doc";
      ui.files.push_back(saved);
      auto click = [button] { QTest::mouseClick(button, Qt::LeftButton); };
      watch(status, field, click, click, [&] { return fs::exists(saved) && !ui.texts().empty(); });
      EXPECT_EQ(messages(), std::vector<std::string>{"偏离表模板已经下载到\r\n【" + saved.string() + "】"});
      break;
    }
    default: break;
  }
}

TEST_P(SlowServer, WindowGoesOnWhileItWaitsAndHandlesTheReplyAsBefore) {
  const SlowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(runProgram());
  ASSERT_TRUE(seen.done) << "the step did not end";
  if (c.closes) {
    // Given up within about a second of the click, long before the server or the time-out.
    EXPECT_LT(seen.elapsedMs, 3000);
    EXPECT_TRUE(seen.typed);
    const auto lines = guitest::logLines(folder.program);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(std::string(c.endpoint) + "已放弃,窗口已关闭") != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_EQ(requestsTo(c.endpoint), 1);
    return;
  }
  EXPECT_GE(seen.elapsedMs, std::min(c.delayMs, 4500)) << "the server was slow";
  // The window ran its events all along: no stall near the server's delay.
  EXPECT_LT(seen.longestStallMs, 1000);
  EXPECT_GE(seen.ticksWaiting, 10) << "busy cursor and the wait's text in the status bar";
  EXPECT_GE(seen.paintsWaiting, 3);
  EXPECT_TRUE(seen.typed);
  // The second click was refused: the server was asked once.
  EXPECT_EQ(requestsTo(c.endpoint), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SlowServer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
