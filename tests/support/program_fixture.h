#pragma once
// The program as main() builds it, for the program-level tests: a program folder set up as
// scripts/run.sh sets up build/dist (its settings files, the program, its library and web
// folder linked in, the demo key store made by running scripts/make-demo-keystore.sh) beside
// the user's own files, the export folder and the runtime folder; the program built through
// its composition root and run through its start-up steps; the login; the main window's
// event loop, in which the test's scenario runs. Only the simulator, the key store and the
// user's answers to the dialogs (through the dialog seam) stand in.
//
//   testsim::SimProcess sim;
//   programtest::ProgramFolder folder{sim};
//   programtest::ProgramRun run{folder};
//   run.run([&](programtest::ProgramRun& r) {  // logged in as "demo", the list shown
//     ASSERT_NO_FATAL_FAILURE(r.openPackage("福州市数据中心设备采购项目"));
//     ...
//   });
//
// One run per test: the browser engine starts once per process, so a test program whose
// tests each run the program runs them one process each (ctest does).
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/encryption_panel.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca_fixtures.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"
#include "workspace/encryption/encryption_fixture.h"

namespace programtest {

namespace fs = std::filesystem;

// The demo key store's inserted key, as scripts/make-demo-keystore.sh makes it.
inline constexpr const char* kDemoPin = "123456";

inline std::string str(const QString& s) { return s.toUtf8().toStdString(); }

// ---- what the tests click and look up in the windows ------------------------------------------

inline QAction* action(QWidget* w, const char* name) { return w->findChild<QAction*>(name); }

template <typename T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

inline quenby::TreeNode* byId(quenby::TreeModel& t, const std::string& id) {
  quenby::TreeNode* found = nullptr;
  t.forEach([&](quenby::TreeNode& n) {
    if (!found && n.request() && n.request()->requestId == id) found = &n;
  });
  return found;
}

inline quenby::TreeNode* byText(quenby::TreeModel& t, const std::string& text) {
  quenby::TreeNode* found = nullptr;
  t.forEach([&](quenby::TreeNode& n) {
    if (!found && n.text() == text) found = &n;
  });
  return found;
}

// Clicks at one place in quick succession would make a double click; the delay moves the
// events' time stamps on, which the double-click check reads.
inline void click(QWidget* w, QPoint at = {}) {
  if (at.isNull()) at = w->rect().center();
  QTest::mouseClick(w, Qt::LeftButton, {}, at, QApplication::doubleClickInterval() + 50);
}

// Replaces the text of a line edit by typing: a click into it, select all, the keys.
inline void typeInto(QLineEdit* edit, const std::string& text) {
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isVisible() && edit->isEnabled()) << str(edit->objectName());
  click(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  // Keys for ASCII; other characters (Chinese folder names) come as an input method commits them.
  const QString all = QString::fromStdString(text);
  for (qsizetype i = 0; i < all.size();) {
    qsizetype j = i;
    const bool ascii = all[i].unicode() < 0x80;
    while (j < all.size() && (all[j].unicode() < 0x80) == ascii) ++j;
    if (ascii) {
      QTest::keyClicks(edit, all.mid(i, j - i));
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(all.mid(i, j - i));
      QApplication::sendEvent(edit, &commit);
    }
    i = j;
  }
  ASSERT_EQ(str(edit->text()), text);
}

// A click on the node's row in its tree view, once the view shows the row; the row is then
// the tree's selected one.
inline void choose(quenby::WorkspaceTreeView* view, quenby::TreeNode* node) {
  ASSERT_NE(node, nullptr);
  QTreeWidgetItem* item = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (item = view->itemOf(node)) != nullptr; }, 5000)) << node->text();
  ASSERT_TRUE(view->isVisible() && view->isEnabled()) << node->text();
  view->scrollToItem(item);
  click(view->viewport(), view->visualItemRect(item).center());
  ASSERT_EQ(node->model().selected(), node) << node->text();
  QApplication::processEvents();
}

// A click on the classic outline's node at that path of indexes.
inline void clickNode(quenby::MainWindow& w, std::initializer_list<int> path) {
  auto* tv = w.findChild<quenby::WorkspaceTreeView*>("tv");
  ASSERT_NE(tv, nullptr);
  quenby::TreeNode* node = nullptr;
  for (int row : path) node = node ? node->child(row) : w.state().tv.top(row);
  ASSERT_NE(node, nullptr);
  QTreeWidgetItem* item = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (item = tv->itemOf(node)) != nullptr; }, 5000));
  tv->scrollToItem(item);
  click(tv->viewport(), tv->visualItemRect(item).center());
  ASSERT_EQ(node, w.state().tv.selected());
}

// A click on a row of the classic workspace's document list.
inline void clickDocumentRow(quenby::MainWindow& w, int row) {
  auto* list = w.findChild<QListWidget*>("ListView1");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisibleTo(&w));
  ASSERT_TRUE(list->isEnabled());
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  click(list->viewport(), list->visualItemRect(item).center());
}

// A PDF of that many pages written into dir.
inline fs::path pdf(const fs::path& dir, const std::string& name, int pages) {
  fs::path p = dir / name;
  softca_fixtures::writePdf(p, pages);
  return p;
}

// ---- the folders of one run ---------------------------------------------------------------

// The program folder is what scripts/run.sh leaves in build/dist (the program, the library
// and the web folder linked in from there, the settings files it writes, the demo key store);
// the bid folder is the one its PathConfig.cfg names; the user's own files, the export folder
// and the runtime folder are the outside world; work/ is the test's own.
struct ProgramFolder {
  testutil::TempDir root;
  fs::path program, bids, outside, exportFolder, runtime, work;
  std::string address;  // the simulator's address, as run.sh writes it

  // bidFolder: the bid folder's name beside the program folder (run.sh's is "demo-bids").
  explicit ProgramFolder(const testsim::SimProcess& sim, const std::string& bidFolder = "标书")
      : program(root / "program"),
        bids(root / bidFolder),
        outside(root / "outside"),
        exportFolder(root / "export"),
        runtime(root / "runtime"),
        work(root / "work"),
        address(sim.baseUrl()) {
    for (const fs::path& p : {program, bids, outside, exportFolder, runtime, work}) fs::create_directories(p);
    fs::permissions(runtime, fs::perms::owner_all);
    for (const char* shipped : {"Quenby", "libFolioset.so", "web"})
      fs::create_symlink(fs::path(QUENBY_DIST_DIR) / shipped, program / shipped);
    const std::string port = std::to_string(sim.port());
    // scripts/run.sh, line for line (the bid folder's name in the settings' code page).
    testutil::writeFile(program / "Logininfo.ini", "demo\r\n" + address + "\r\n0\r\n");
    testutil::writeFile(program / "ServicesUrl.json",
                        "{\"servicesUrl\":\"" + address + "/services/QuenbyServices.json\"}\n");
    testutil::writeFile(program / "HelpUrl.txt", "http://127.0.0.1:" + port + "/__sim/help\r\n");
    testutil::writeFile(program / "PathConfig.cfg", common::utf8ToAnsi(bids.string() + "\r\nfalse\r\nfalse\r\n"));
    auto made = testutil::run("bash " +
                              testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/scripts/make-demo-keystore.sh") +
                              " " + testutil::shellQuote(program.string()) + " 2>&1");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    unsetenv("QUENBY_SOFTCA_KEYSTORE");
    setenv("QUENBY_SOFTCA_CLOUD", ("http://127.0.0.1:" + port + "/cloudsign").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  // The private key of a container of the demo key store, taken out by openssl (the bid
  // opening's key).
  fs::path keyPem(const std::string& container = "demo", const std::string& pin = kDemoPin) const {
    fs::path pem = work / (container + ".key.pem");
    auto r = testutil::run(
        "openssl pkcs12 -in " + testutil::shellQuote((program / "demo-keys" / (container + ".p12")).string()) +
        " -nocerts -nodes -passin pass:" + pin + " -out " + testutil::shellQuote(pem.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return pem;
  }

  // A PDF of the user's, outside the program's folders.
  fs::path userPdf(const std::string& name, int pages) const { return pdf(outside, name, pages); }
};

// ---- the run --------------------------------------------------------------------------------

// The user's answers to the program's dialogs through the dialog seam: files from `files`,
// the PIN of the demo key whenever one is asked, the first certificate offered, every
// question answered OK / Yes unless `answers` says otherwise.
struct ProgramUi : testsupport::ScriptedUi {
  std::string pin = kDemoPin;
  size_t pinsAsked = 0;             // how often a PIN was asked in the run
  std::function<void()> onConfirm;  // called while a confirmation is asked
  // Called while a message box shows the text (the window behind it as the user sees it).
  std::function<void(const std::string&)> onMessage;

  void showMessage(const std::string& text) override {
    ScriptedUi::showMessage(text);
    if (onMessage) onMessage(text);
  }
  void messageBox(const std::string& text, const std::string& caption, quenby::MessageIcon icon) override {
    ScriptedUi::messageBox(text, caption, icon);
    if (onMessage) onMessage(text);
  }

  std::optional<std::string> askText(const std::string& title, const std::string& label, bool secret) override {
    if (!secret) return ScriptedUi::askText(title, label, secret);
    asked.push_back({"askText", title, label});
    ++pinsAsked;
    return pin;
  }
  bool confirm(const std::string& text, const std::string& caption) override {
    if (onConfirm) onConfirm();
    return ScriptedUi::confirm(text, caption);
  }
};

// How the run gets past the login step.
enum class Login {
  ThroughTheWindow,  // the user types "demo" / "demo123" into the login window and clicks "登录"
  AsTheLoginLeft,    // no login window: the session holds what the demo login leaves in it
};

class ProgramRun {
 public:
  explicit ProgramRun(ProgramFolder& folder) : f_(folder), redirect_(ui) {}
  ~ProgramRun() {
    program_.reset();
    quenby::setProgramFolderOverride(std::nullopt);
  }

  ProgramUi ui;
  Login login = Login::ThroughTheWindow;
  // In place of the typed login, in the login window's event loop (the window is given at most
  // a minute to close afterwards); the test then checks the login itself.
  std::function<void(quenby::LoginWindow&)> logIn;
  // With Login::AsTheLoginLeft: more of the login's values, set after the usual ones.
  std::function<void(quenby::Session&, quenby::ServerPolicy&)> afterLogin;
  // The scenario starts once the main window's first show has run (the project list
  // downloaded); false: as soon as the main window's event loop runs.
  bool untilShown = true;
  int exportWindows = 0;  // how often the export-folder window was answered
  // Answers the export-folder window through its widgets in place of the typed export folder.
  std::function<void(QDialog&)> answerExportWindow;
  // The messages and questions from the start to the scenario's (the scenario starts with none).
  std::vector<std::string> startupMessages;

  // Builds the program through the composition root and runs its start-up steps as main()
  // does: the login, then the main window, in whose event loop `scenario` runs; the window
  // is closed after it (the closing question answered OK). Without a scenario the run ends
  // after the login step.
  void run(const std::function<void(ProgramRun&)>& scenario) {
    static int argc = 1;
    static char name[] = "Quenby";
    static char* argv[] = {name, nullptr};
    quenby::setProgramFolderOverride(f_.program);  // as main() does with QUENBY_PROGRAM_FOLDER
    program_ = quenby::buildProgram(argc, argv, {f_.program});
    quenby::StartupSteps steps = program_->steps();
    if (login == Login::AsTheLoginLeft) {
      steps.createLoginWindow = [] {};
      steps.showLoginWindow = [this] {
        leaveWhatTheLoginLeaves();
        loggedIn_ = true;
        return quenby::LoginOutcome::Ok;
      };
      steps.freeLoginWindow = [] {};
    } else {
      auto showLogin = steps.showLoginWindow;
      steps.showLoginWindow = [this, showLogin] {
        quenby::LoginWindow* lw = program_->loginWindow();
        QTimer::singleShot(0, lw, [this, lw] {
          if (logIn) {
            logIn(*lw);
            if (!QTest::qWaitFor([&] { return !lw->isVisible(); }, 60000)) lw->reject();
          } else {
            typeTheDemoLogin(lw);
          }
        });
        const quenby::LoginOutcome outcome = showLogin();
        loggedIn_ = outcome == quenby::LoginOutcome::Ok;
        return outcome;
      };
    }
    auto runMain = steps.runMainWindow;
    steps.runMainWindow = [&] {
      if (!scenario) return;
      QTimer dialogs;  // the windows the encryption opens, answered through their widgets
      dialogs.setInterval(30);
      QObject::connect(&dialogs, &QTimer::timeout, [this] { answerDialogs(); });
      dialogs.start();
      QTimer::singleShot(0, [&] {
        w_ = program_->mainWindow();
        if (w_ && (!untilShown || QTest::qWaitFor([&] { return w_->shown(); }, 20000))) {
          startupMessages = ui.texts();
          ui.asked.clear();
          scenario(*this);
          ran_ = true;
        } else {
          ADD_FAILURE() << "the main window did not open";
        }
        if (w_) w_->close();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      });
      runMain();
      dialogs.stop();
      w_ = nullptr;
    };
    quenby::runProgram(steps, program_->paths());
    if (!logIn) {
      EXPECT_TRUE(loggedIn_) << "the login window did not let the demo user in: " << lastMessage();
    }
    if (scenario && loggedIn_) {
      EXPECT_TRUE(ran_);
    }
  }

  bool loggedIn() const { return loggedIn_; }
  quenby::Program& program() { return *program_; }
  // The package the program has open.
  const quenby::OpenPackage& package() { return program_->openPackage(); }
  quenby::MainWindow& window() { return *w_; }
  quenby::MainWindowState& state() { return w_->state(); }
  fs::path exportFolder() const { return f_.exportFolder; }

  // The messages and questions since the last call.
  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  std::string lastMessage() const { return ui.texts().empty() ? "" : ui.texts().back(); }

  template <typename T>
  T* child(const char* name) {
    return programtest::child<T>(w_, name);
  }
  QAction* action(const char* name) { return child<QAction>(name); }

  // A mouse click on the tool button of the main window's action.
  void press(const char* actionName) {
    QAction* a = action(actionName);
    ASSERT_NE(a, nullptr);
    QWidget* button = nullptr;
    for (QToolBar* bar : w_->findChildren<QToolBar*>())
      if (!button) button = bar->widgetForAction(a);
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << actionName;
    click(button);
  }
  // A mouse click on a tool button of any tool bar by its caption (a frame's seal tools).
  static void pressToolIn(QWidget* parent, const std::string& caption) {
    QToolButton* found = nullptr;
    for (QToolBar* bar : parent->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (str(a->text()) == caption && a->isVisible())
          if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) found = b;
    ASSERT_NE(found, nullptr) << caption;
    // A tool set just changed is laid out on the bar by the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return found->isVisible() && found->isEnabled(); }, 5000))
        << caption << (found->isVisible() ? " is off" : " is hidden (no room on its tool bar)");
    click(found);
  }

  // The package's row of the project list: clicked, and double-clicked to open it.
  void selectPackage(const std::string& project, bool open) {
    QTreeWidget* lv = w_->projectList();
    ASSERT_TRUE(lv->isVisible());
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (str(lv->topLevelItem(i)->text(0)) == project) row = lv->topLevelItem(i);
    ASSERT_NE(row, nullptr) << project;
    lv->scrollToItem(row);
    const QPoint at = lv->visualItemRect(row).center();
    click(lv->viewport(), at);
    if (open) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
  }
  // Opens the package from the project list by a double click on its row; its workspace shows.
  void openPackage(const std::string& project) {
    ASSERT_NO_FATAL_FAILURE(selectPackage(project, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->pageControl()->currentIndex() == 1; }, 10000)) << lastMessage();
  }
  // "项目主页" of the workflow shown.
  void backToList() {
    const bool classic = child<QToolBar>("ToolBar1")->isVisible();
    ASSERT_NO_FATAL_FAILURE(press(classic ? "btnPrjList" : "ToolButton4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->pageControl()->currentIndex() == 0; }, 5000));
  }

  // Waits until a message box or question says `text`, at most `ms`; the messages seen so far
  // stay readable in `ui`.
  bool waitForMessage(const std::string& text, int ms = 120000) {
    return QTest::qWaitFor(
        [&] {
          for (const std::string& t : ui.texts())
            if (t == text) return true;
          return false;
        },
        ms);
  }

  // The encryption has ended as the window shows it: the run stopped, the tool bars and the
  // page control given back.
  bool encryptionEnded() {
    return !program_->encryption()->controller().running() && w_->findChild<QToolBar*>("ToolBar1")->isEnabled() &&
           w_->findChild<QToolBar*>("ToolBar2")->isEnabled() && w_->pageControl()->isEnabled();
  }

  // The bid packages in the export folder.
  std::vector<fs::path> packages() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(f_.exportFolder, ec))
      if (e.path().extension() == ".标书") out.push_back(e.path());
    return out;
  }

 private:
  // The demo account typed in once the window is ready, "登录" clicked; the window closes.
  void typeTheDemoLogin(quenby::LoginWindow* lw) {
    auto* user = lw->findChild<QLineEdit*>("edtUserName");
    auto* password = lw->findChild<QLineEdit*>("edtPassword");
    auto* address = lw->findChild<QLineEdit*>("ServiceIp");
    auto* login = lw->findChild<QPushButton*>("Button2");
    if (!user || !password || !address || !login) {
      ADD_FAILURE() << "the login window lacks its fields";
      lw->reject();
      return;
    }
    // Shown, with the last login's address filled in and its handshake done.
    if (!QTest::qWaitFor([&] { return lw->isVisible() && !address->text().isEmpty() && user->isEnabled(); }, 20000)) {
      ADD_FAILURE() << "the login window did not get ready: " << lastMessage();
      lw->reject();
      return;
    }
    typeInto(user, "demo");
    typeInto(password, "demo123");
    if (::testing::Test::HasFatalFailure()) {
      lw->reject();
      return;
    }
    click(login);
    if (!QTest::qWaitFor([&] { return !lw->isVisible(); }, 20000)) {
      ADD_FAILURE() << "the login window stayed open: " << lastMessage();
      lw->reject();
    }
  }

  // What the demo account's login leaves in the program's session and policy.
  void leaveWhatTheLoginLeaves() {
    quenby::Session& session = program_->session();
    quenby::ServerPolicy& policy = program_->policy();
    session.setServer(f_.address);
    session.supplierId = "SUP0001";
    session.accessToken = "TOKEN-SUP0001-7F3A";
    session.orgName = "福州闽江数据科技有限公司";
    session.serverTime = "2024-05-20 09:30:00";
    policy.singleFileSizeMb = 1;
    if (afterLogin) afterLogin(session, policy);
  }

  // The export-folder window: the folder typed into its path field, "确定" clicked; the
  // encryption-method window: "KEY加密方式".
  void answerDialogs() {
    for (QWidget* t : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(t);
      if (!d || !d->isVisible() || answering_) continue;
      answering_ = true;
      if (d->objectName() == "ExportBidForm") {
        auto* path = d->findChild<QLineEdit*>("edtExportPath");
        auto* ok = d->findChild<QPushButton*>("Button1");
        if (answerExportWindow) {
          answerExportWindow(*d);
          ++exportWindows;
        } else if (path && ok) {
          typeInto(path, f_.exportFolder.string());
          click(ok);
          ++exportWindows;
        }
      } else if (d->windowTitle() == QString::fromUtf8("加密方式")) {
        for (auto* b : d->findChildren<QPushButton*>())
          if (b->text() == QString::fromUtf8("KEY加密方式")) click(b);
      }
      answering_ = false;
    }
  }

  ProgramFolder& f_;
  quenby::QtUi::Redirect redirect_;
  std::unique_ptr<quenby::Program> program_;
  quenby::MainWindow* w_ = nullptr;
  bool loggedIn_ = false, ran_ = false, answering_ = false;
};

// Opens the bid package with outside tools (Python's zipfile, `openssl cms -decrypt`,
// `openssl enc -d -des-cbc`) as the bid opening would; the documents land in
// out/docs/<group>/. The result's output ends in "OK" when the package opens.
inline testutil::CommandResult openWithOutsideTools(const fs::path& bidPackage, const fs::path& keyPem,
                                                    const fs::path& out, bool hosted) {
  const std::string path = bidPackage.string();
  const fs::path backup = path.substr(0, path.size() - std::string(".标书").size()) + ".备用标书";
  return encfix::openLikeTheBidOpening(bidPackage, backup, out, hosted, keyPem);
}

}  // namespace programtest
