#pragma once
// The supplier's journey through the program as main() builds it, for the acceptance tests:
// a program folder set up as scripts/run.sh sets up build/dist (its settings files, the demo
// key store made by running scripts/make-demo-keystore.sh), the platform simulator on a free
// loopback port, the user's own files in a folder of their own, and the windows driven by
// mouse and key events only: the login window, the project list, the tool bars, the
// export-folder window. The bid packages are then opened with outside tools only.
//
//   journey::Folders folders(sim);
//   journey::Journey j(folders);
//   j.run([&](journey::Journey& j) {  // in the main window's event loop, logged in as "demo"
//     ASSERT_NO_FATAL_FAILURE(j.openPackage("福州市数据中心设备采购项目"));
//     ...
//   });
//
// One run per test program: the browser engine starts once per process.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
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
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/dm.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/encryption_panel.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"
#include "workspace/encryption_fixture.h"

namespace journey {

namespace fs = std::filesystem;

// The demo key store's inserted key, as scripts/make-demo-keystore.sh makes it.
inline constexpr const char* kDemoPin = "123456";

inline std::string str(const QString& s) { return s.toUtf8().toStdString(); }

// The folders of one run. The program folder is what scripts/run.sh leaves in build/dist
// (the program and the library linked in from there); the bid folder is the one run.sh gives
// a first run; the user's own files and the export folder are the outside world.
struct Folders {
  testutil::TempDir root;
  fs::path program, bids, outside, exportFolder, runtime, work;
  std::string address;  // the simulator's address, as run.sh writes it

  explicit Folders(const testsim::SimProcess& sim)
      : program(root / "program"),
        bids(root / "demo-bids"),
        outside(root / "outside"),
        exportFolder(root / "export"),
        runtime(root / "runtime"),
        work(root / "work"),
        address(sim.baseUrl()) {
    for (const fs::path& p : {program, outside, exportFolder, runtime, work}) fs::create_directories(p);
    fs::permissions(runtime, fs::perms::owner_all);
    for (const char* shipped : {"Quenby", "libFolioset.so", "web"})
      fs::create_symlink(fs::path(QUENBY_DIST_DIR) / shipped, program / shipped);
    const std::string port = std::to_string(sim.port());
    // scripts/run.sh, line for line.
    testutil::writeFile(program / "Logininfo.ini", "demo\r\n" + address + "\r\n0\r\n");
    testutil::writeFile(program / "ServicesUrl.json",
                        "{\"servicesUrl\":\"" + address + "/services/QuenbyServices.json\"}\n");
    testutil::writeFile(program / "HelpUrl.txt", "http://127.0.0.1:" + port + "/__sim/help\r\n");
    fs::create_directories(bids);
    testutil::writeFile(program / "PathConfig.cfg", bids.string() + "\r\nfalse\r\nfalse\r\n");
    auto made = testutil::run("bash " + testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/scripts/make-demo-keystore.sh") +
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
    auto r = testutil::run("openssl pkcs12 -in " + testutil::shellQuote((program / "demo-keys" / (container + ".p12")).string()) +
                           " -nocerts -nodes -passin pass:" + pin + " -out " + testutil::shellQuote(pem.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return pem;
  }

  // A PDF of the user's, outside the program's folders.
  fs::path userPdf(const std::string& name, int pages) const {
    fs::path p = outside / name;
    softca_fixtures::writePdf(p, pages);
    return p;
  }
};

// The user's answers to the program's dialogs through the dialog seam: files from `files`,
// the PIN of the demo key whenever one is asked, the first certificate offered, every
// question answered OK / Yes unless `answers` says otherwise.
struct JourneyUi : testsupport::ScriptedUi {
  std::string pin = kDemoPin;
  std::optional<std::string> askText(const std::string& title, const std::string& label, bool secret) override {
    if (!secret) return ScriptedUi::askText(title, label, secret);
    asked.push_back({"askText", title, label});
    ++pinsAsked;
    return pin;
  }
  size_t pinsAsked = 0;  // how often a PIN was asked in the run
};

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
  QTest::keyClicks(edit, QString::fromStdString(text));
  ASSERT_EQ(str(edit->text()), text);
}

class Journey {
 public:
  explicit Journey(Folders& folders) : f_(folders), redirect_(ui) {}
  ~Journey() {
    program_.reset();
    quenby::setProgramFolderOverride(std::nullopt);
  }

  JourneyUi ui;
  // The folder typed into the export-folder window when the encryption shows it.
  fs::path exportFolder() const { return f_.exportFolder; }

  // Builds the program through the composition root and runs its start-up steps as main()
  // does: the login window (the user types "demo" / "demo123" and clicks "登录"), then the
  // main window, in whose event loop `scenario` runs; the window is closed after it.
  void run(const std::function<void(Journey&)>& scenario) {
    static int argc = 1;
    static char name[] = "Quenby";
    static char* argv[] = {name, nullptr};
    quenby::setProgramFolderOverride(f_.program);  // as main() does with QUENBY_PROGRAM_FOLDER
    program_ = quenby::buildProgram(argc, argv, {f_.program});
    quenby::StartupSteps steps = program_->steps();
    auto showLogin = steps.showLoginWindow;
    steps.showLoginWindow = [&] {
      quenby::LoginWindow* lw = program_->loginWindow();
      QTimer::singleShot(0, lw, [this, lw] {
        logIn(lw);
        if (!loggedIn_) lw->reject();
      });
      return showLogin();
    };
    auto runMain = steps.runMainWindow;
    steps.runMainWindow = [&] {
      QTimer dialogs;  // the windows the encryption opens, answered through their widgets
      dialogs.setInterval(30);
      QObject::connect(&dialogs, &QTimer::timeout, [this] { answerDialogs(); });
      dialogs.start();
      QTimer::singleShot(0, [&] {
        w_ = program_->mainWindow();
        if (w_ && QTest::qWaitFor([&] { return w_->shown(); }, 20000)) {
          ui.asked.clear();
          scenario(*this);
          ran_ = true;
        } else {
          ADD_FAILURE() << "the main window did not open";
        }
        if (w_) w_->close();  // the closing question is answered with OK
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      });
      runMain();
      dialogs.stop();
      w_ = nullptr;
    };
    quenby::runProgram(steps, f_.program);
    EXPECT_TRUE(loggedIn_) << "the login window did not let the demo user in: " << lastMessage();
    EXPECT_TRUE(ran_);
  }

  quenby::Program& program() { return *program_; }
  quenby::MainWindow& window() { return *w_; }
  quenby::MainWindowState& state() { return w_->state(); }

  // The messages and questions since the last call.
  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  std::string lastMessage() const { return ui.texts().empty() ? "" : ui.texts().back(); }

  template <typename T>
  T* child(const char* name) {
    T* c = w_->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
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
  void logIn(quenby::LoginWindow* lw) {
    auto* user = lw->findChild<QLineEdit*>("edtUserName");
    auto* password = lw->findChild<QLineEdit*>("edtPassword");
    auto* address = lw->findChild<QLineEdit*>("ServiceIp");
    auto* login = lw->findChild<QPushButton*>("Button2");
    if (!user || !password || !address || !login) {
      ADD_FAILURE() << "the login window lacks its fields";
      return;
    }
    // Shown, with the last login's address filled in and its handshake done.
    if (!QTest::qWaitFor([&] { return lw->isVisible() && !address->text().isEmpty() && user->isEnabled(); }, 20000)) {
      ADD_FAILURE() << "the login window did not get ready: " << lastMessage();
      return;
    }
    typeInto(user, "demo");
    typeInto(password, "demo123");
    if (::testing::Test::HasFatalFailure()) return;
    loggedIn_ = true;  // the window says otherwise by staying open
    click(login);
    if (!QTest::qWaitFor([&] { return !lw->isVisible(); }, 20000)) {
      loggedIn_ = false;
      ADD_FAILURE() << "the login window stayed open: " << lastMessage();
    }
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
        if (path && ok) {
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

 public:
  int exportWindows = 0;  // how often the export-folder window was answered

 private:
  Folders& f_;
  quenby::QtUi::Redirect redirect_;
  std::unique_ptr<quenby::Program> program_;
  quenby::MainWindow* w_ = nullptr;
  bool loggedIn_ = false, ran_ = false, answering_ = false;
};

// Opens the bid package in the export folder with outside tools (Python's zipfile, `openssl
// cms -decrypt`, `openssl enc -d -des-cbc`) as the bid opening would; the documents land in
// out/docs/<group>/. The result's output ends in "OK" when the package opens.
inline testutil::CommandResult openWithOutsideTools(const fs::path& bidPackage, const fs::path& keyPem,
                                                    const fs::path& out, bool hosted) {
  const std::string path = bidPackage.string();
  const fs::path backup = path.substr(0, path.size() - std::string(".标书").size()) + ".备用标书";
  return encfix::openLikeTheBidOpening(bidPackage, backup, out, hosted, keyPem);
}

}  // namespace journey
