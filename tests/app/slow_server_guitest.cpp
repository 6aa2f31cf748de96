// The program against a slow server, offscreen, built by its composition root: while it waits
// for the login, the project list, a classic package's outline, the hosted package's response
// files ("上传文件") and the deviation template, its window goes on ticking, painting and taking
// typing, shows the busy cursor and what it waits for in its status bar, refuses a second click
// on the same action, and then handles the reply as before. The simulator holds the answer of
// the one endpoint of each case until the test has seen all that and releases it, so the test
// takes the same course on a busy machine as on an idle one (how long the window may stall is
// measured in bench/slow-server.sh). Once the login is never answered and fails with its own
// message at the client's read time-out; and leaving the program meanwhile gives the wait up
// while the server still holds the answer.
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

// The simulator holds the case's answer this long, far beyond any wait of the test: the test
// releases it.
constexpr int kHeldMs = 300000;
// The client's read time-out, which ends a wait the server never answers.
constexpr int kReadTimeOutMs = 5000;

struct SlowCase {
  const char* name;
  Step step;
  const char* endpoint;  // the one whose answer the simulator holds
  const char* waitText;  // in the status bar meanwhile
  const char* failure;   // the message once the client gives up; nullptr: the reply comes
  bool closes = false;   // the user leaves the program meanwhile ("退出系统")
};

const SlowCase kCases[] = {
    {"Login", Step::Login, "rf_findPassWord", "正在登录……", nullptr},
    {"LoginBeyondTheTimeOut", Step::Login, "rf_findPassWord", "正在登录……", "无法访问政府采购云平台服务!"},
    {"ProjectList", Step::ProjectList, "rf_getTenderList", "正在获取项目列表……", nullptr},
    {"Outline", Step::Outline, "rf_getAllRequests", "正在获取投标文件目录……", nullptr},
    {"Uploads", Step::Uploads, "rf_getResponseTree", "正在获取应答文件目录……", nullptr},
    {"Template", Step::Template, "rf_queryTechDeviation", "正在下载偏离表模板……", nullptr},
    {"LeavingGivesTheWaitUp", Step::Outline, "rf_getAllRequests", "正在获取投标文件目录……", nullptr, true},
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

// What a 40 ms timer saw from the action's start until its reply was handled.
struct Observed {
  bool done = false;
  qint64 elapsedMs = 0;
  int ticksWaiting = 0;       // ticks with the busy cursor and the wait's text shown
  int paintsWaiting = 0;      // paint events of the status bar meanwhile
  bool typed = false;         // a key typed into the field meanwhile landed there
  bool released = false;      // the server's answer was let go
  bool doneBeforeIt = false;  // the step had ended before the answer was let go
  int heldAtRelease = 0;      // answers the server held then
};

// Enough seen of the window while it waits: its event loop came round, painted and took typing.
constexpr int kTicksSeen = 10;
constexpr int kPaintsSeen = 3;

class Probe : public QObject {
 public:
  // status: the window's status bar; field: a text field of the window; start: the user's
  // action; again: the same click once more (may be empty); done: the reply was handled;
  // release: lets the server's answer go (empty: the server never answers) and says how many it held.
  Observed run(QStatusBar* status, QLineEdit* field, const QString& waitText, const std::function<void()>& start,
               const std::function<void()>& again, const std::function<bool()>& done, const std::function<int()>& held,
               const std::function<int()>& release, int timeoutMs) {
    Observed o;
    QElapsedTimer clock;
    bool probed = false;
    status->installEventFilter(this);
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, [&] {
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
      // The server lets the answer go once the request is there and all is seen.
      if (release && !o.released && probed && o.ticksWaiting >= kTicksSeen && paints_ >= kPaintsSeen && held() > 0) {
        o.released = true;
        o.doneBeforeIt = done();
        o.heldAtRelease = release();
      }
    });
    clock.start();
    tick.start();
    QTimer::singleShot(0, this, start);
    o.done = QTest::qWaitFor(done, timeoutMs);
    o.elapsedMs = clock.elapsed();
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
  testsim::SimProcess sim{{"--delay-ms", std::string(GetParam().endpoint) + "=" + std::to_string(kHeldMs)}};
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
  int answeredTo(const std::string& endpoint) {
    int n = 0;
    const common::Json journal = sim.journal();
    for (const auto& e : journal.items()) n += e.text("endpoint") == endpoint;
    return n;
  }
  // The requests the case's endpoint had, once every answer held is let go and sent.
  int requestsTo(const std::string& endpoint) {
    sim.release();
    testutil::waitUntil([&] { return sim.waiting() == 0 && answeredTo(endpoint) > 0; }, std::chrono::seconds(30));
    return answeredTo(endpoint);
  }

  // The program from its login step to its main window, with the case's step watched.
  void runProgram();
  void login(LoginWindow& lw);
  void mainWindowSteps(MainWindow& w);
  void watch(QStatusBar* status, QLineEdit* field, const std::function<void()>& start,
             const std::function<void()>& again, const std::function<bool()>& done) {
    ASSERT_NE(status, nullptr);
    Probe probe;
    // The answer that the client gives up waiting for is never let go meanwhile.
    std::function<int()> release;
    if (!GetParam().failure && !GetParam().closes) release = [this] { return sim.release(); };
    seen = probe.run(
        status, field, QString::fromUtf8(GetParam().waitText), start, again, done, [this] { return sim.waiting(); },
        release, kReadTimeOutMs + 60000);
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
    // Given up at the client's read time-out, not earlier, while the server still held the answer.
    EXPECT_GE(seen.elapsedMs, kReadTimeOutMs - 500);
    EXPECT_EQ(sim.waiting(), 1);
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
    // Given up at the click, while the server still held the answer.
    EXPECT_EQ(sim.waiting(), 1);
    EXPECT_TRUE(seen.typed);
    const auto lines = guitest::logLines(folder.program);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(std::string(c.endpoint) + "已放弃,窗口已关闭") != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_EQ(requestsTo(c.endpoint), 1);
    return;
  }
  if (c.failure) {
    EXPECT_FALSE(seen.released);
  } else {
    // The window ran its events while the server held the answer, and handled it once let go.
    EXPECT_TRUE(seen.released) << "busy cursor and the wait's text in the status bar, painted";
    EXPECT_FALSE(seen.doneBeforeIt);
    EXPECT_EQ(seen.heldAtRelease, 1);
  }
  EXPECT_GE(seen.ticksWaiting, kTicksSeen);
  EXPECT_GE(seen.paintsWaiting, kPaintsSeen);
  EXPECT_TRUE(seen.typed);
  // The second click was refused: the server was asked once.
  EXPECT_EQ(requestsTo(c.endpoint), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SlowServer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
