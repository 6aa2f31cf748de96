// The login and settings windows offscreen, and the program itself started with a web-login
// argument against platform-sim.
#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "common/text.h"
#include "core/fingerprint.h"
#include "core/http_sim.h"
#include "core/settings_files.h"
#include "gui/folder_tree.h"
#include "gui/login_gate.h"
#include "gui/login_window.h"
#include "gui/program_run.h"
#include "gui/settings_window.h"
#include "platform/instance_lock.h"
#include "platform/softca/software_ca.h"
#include "platform/softca_fixtures.h"
#include "support/gui/shown_tool_tip.h"
#include "support/login_fakes.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "login_guitest";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals may be gone by the time static objects end.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

using guitest::BoxAnswerer;
using guitest::logLines;

// Environment variables set for one test and restored after it.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

LoginEnvironment environment(const std::filesystem::path& folder, const std::filesystem::path& runtime,
                             RegistryStore& registry, loginfake::FakeLauncher& launcher) {
  LoginEnvironment env;
  env.programFolder = folder;
  env.executablePath = (folder / "Quenby").string();
  env.registry = &registry;
  env.launcher = &launcher;
  env.acquireInstanceLock = [runtime](std::string_view name) { return acquireProgramInstanceLock(name, runtime); };
  env.httpOptions.ignoreCertificateErrors = [] { return false; };
  env.httpOptions.log = [](std::string_view) {};
  env.download = [](const std::string& url) { return downloadBytes(url, {}); };
  env.log = [](std::string_view) {};
  return env;
}

// The window's first handshake has its answer (the server's heading is shown): the window
// no longer waits, and a click acts at once.
void waitForHandshake(LoginWindow& w) {
  auto* heading = w.findChild<QLabel*>("Label6");
  ASSERT_NE(heading, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heading->text().isEmpty(); }, 10000)) << "no handshake";
}

class LoginWindowTest : public ::testing::Test {
 protected:
  testutil::TempDir folder, runtime;
  RegistryStore registry{folder / "registry.json"};
  loginfake::FakeLauncher launcher;
  loginfake::FakeSigning signing;
  Session session;
  ServerPolicy policy;
  void SetUp() override { app(); }
};

TEST_F(LoginWindowTest, SecondInstanceIsRefusedWithTheMessageAndEndsTheProgram) {
  const std::string title = "政府采购供应商投标文件编辑客户端";
  auto running = InstanceLock::tryAcquire(title, runtime.path());  // the instance already running
  ASSERT_TRUE(running);
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, signing);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  QTimer::singleShot(15000, &w, &QDialog::reject);  // never hang
  int result = w.exec();
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(w.terminateRequested());
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].first, "系统提示");
  EXPECT_EQ(boxes.seen[0].second, "启动失败！\r\n检查是否已经打开了客户端程序，请全部关闭后重新登入！");
}

TEST_F(LoginWindowTest, AccountLoginClosesTheWindowWithOk) {
  testsim::SimProcess sim;
  testutil::writeFile(folder / "Logininfo.ini", "demo\r\n" + sim.baseUrl() + "\r\n0\r\n");
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, signing);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  QTimer::singleShot(15000, &w, &QDialog::reject);
  // Once the window has run its handshake: the password, then "登录".
  QTimer::singleShot(0, &w, [&] {
    waitForHandshake(w);
    auto* user = w.findChildren<QLineEdit*>()[0];
    EXPECT_EQ(user->text(), "demo");
    for (QLineEdit* e : w.findChildren<QLineEdit*>())
      if (e->echoMode() == QLineEdit::Password && e->isVisibleTo(&w)) e->setText("demo123");
    for (QPushButton* b : w.findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("登录")) b->click();
  });
  EXPECT_EQ(w.exec(), QDialog::Accepted) << (boxes.seen.empty() ? "" : boxes.seen[0].second);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(session.userName, "福州闽江数据科技有限公司\\演示用户");
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "政府采购云平台（模拟）");
  EXPECT_EQ(common::ansiToUtf8(testutil::readFile(folder / "Logininfo.ini")), "demo\r\n" + sim.baseUrl() + "\r\n0\r\n");
}

// The whole certificate login through the HRPT frame over the software CA: read the key,
// check the PIN, and the platform decodes the key's serial number from the token.
TEST_F(LoginWindowTest, CertificateLoginReadsTheKeyAndChecksThePin) {
  testutil::TempDir keys, work, scenario;
  ASSERT_TRUE(softca_fixtures::makeIdentity(keys.path(), work.path(), {"alice", "福州测试有限公司", "HRCA", "111111"}));
  ScopedEnv env;
  env.set("QUENBY_SOFTCA_KEYSTORE", keys.path().string());
  testsim::SimProcess sim({"--scenario", scenario.path().string()});
  testutil::writeFile(scenario / "rf_verification.json",
                      R"({"merge":{"data":{"result":"true","message":"CA平台","calogin":"1","caType":"HRPT",)"
                      R"("client":{"quenby":{"version":"VQN5.0.47.27"}}}}})");
  testutil::writeFile(folder / "Logininfo.ini", "\r\n" + sim.baseUrl() + "\r\n1\r\n");
  softca::SoftwareCa ca(folder.path(), [] { return getHardwareInfo(); });
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, ca);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  QTimer::singleShot(20000, &w, &QDialog::reject);
  std::string serial;
  QTimer::singleShot(0, &w, [&] {
    waitForHandshake(w);
    auto click = [&](const char* text) {
      for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text)) b->click();
    };
    click("读取CA");
    serial = w.text(LoginControl::CaNo);
    EXPECT_EQ(w.text(LoginControl::Supplier), "福州测试有限公司");
    w.setText(LoginControl::CaPin, "111111");
    click("登录");
  });
  ASSERT_EQ(w.exec(), QDialog::Accepted) << (boxes.seen.empty() ? "" : boxes.seen[0].second);
  EXPECT_FALSE(serial.empty());
  EXPECT_FALSE(session.caClientVersion.empty());
  EXPECT_EQ(session.userName, "福州闽江数据科技有限公司\\证书用户");
  EXPECT_EQ(testutil::readFile(folder / "Logininfo.ini"), "\r\n" + sim.baseUrl() + "\r\n1\r\n");
  // The token carries the serial number: openssl decrypts it back.
  std::string keysn;
  const common::Json journal = sim.journal();
  for (const auto& e : journal.items())
    if (e.text("endpoint") == "rf_findCaNo") keysn = common::Json::parse(e.text("request")).text("keysn");
  auto r = testutil::run("printf %s " + testutil::shellQuote(keysn) +
                         " | base64 -d | xxd -r -p | openssl enc -d -des-ecb -provider legacy -provider default "
                         "-nosalt -K 7B352A3821324036");
  EXPECT_EQ(r.output, serial);
}

// Each handshake that names an authority leaves that authority's frame in the panel and
// frees the others, the "HRPT" frame of the start included.
TEST_F(LoginWindowTest, EachAuthorityGetsItsFrameAndTheOthersAreFreed) {
  testutil::TempDir keys, work, scenario;
  ASSERT_TRUE(softca_fixtures::makeIdentity(keys.path(), work.path(), {"bob", "福州测试有限公司", "HRCA", "222222"}));
  ScopedEnv env;
  env.set("QUENBY_SOFTCA_KEYSTORE", keys.path().string());
  testsim::SimProcess sim({"--scenario", scenario.path().string()});
  auto announce = [&](const char* caType) {
    testutil::writeFile(scenario / "rf_verification.json",
                        std::string(
                            R"({"merge":{"data":{"result":"true","message":"CA平台","calogin":"1","caType":")") +
                            caType + R"(","client":{"quenby":{"version":"VQN5.0.47.27"}}}}})");
  };
  announce("FJCA_KT");
  testutil::writeFile(folder / "Logininfo.ini", "\r\n" + sim.baseUrl() + "\r\n1\r\n");
  softca::SoftwareCa ca(folder.path(), [] { return getHardwareInfo(); });
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, ca);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  QTimer::singleShot(20000, &w, &QDialog::reject);
  std::vector<std::vector<std::string>> framesSeen;
  auto frames = [&] {
    std::vector<std::string> names;
    for (const char* name : {"HRPTFrm", "KTCAFrm", "BJCAFrm", "FJCAFrm"})
      if (w.framePanel()->findChild<QWidget*>(name)) names.push_back(name);
    return names;
  };
  QTimer::singleShot(0, &w, [&] {
    waitForHandshake(w);
    framesSeen.push_back(frames());
    for (const char* ca : {"BJCA", "FJCA", "HRPT"}) {
      announce(ca);
      w.controller().Label7Click();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      framesSeen.push_back(frames());
    }
    w.reject();
  });
  w.exec();
  EXPECT_FALSE(w.terminateRequested()) << (boxes.seen.empty() ? "" : boxes.seen[0].second);
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].second;
  using V = std::vector<std::string>;
  EXPECT_EQ(framesSeen, (std::vector<V>{{"KTCAFrm"}, {"BJCAFrm"}, {"FJCAFrm"}, {"HRPTFrm"}}));
}

// Screen readers name each field by its label, and "刷新服务" says what it did, for a server
// that answers and for one that does not.
TEST_F(LoginWindowTest, FieldsAreNamedAndRefreshSaysWhatItDid) {
  testsim::SimProcess sim;
  testutil::writeFile(folder / "Logininfo.ini", "demo\r\n" + sim.baseUrl() + "\r\n0\r\n");
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, signing);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  for (auto [name, label] : {std::pair{"edtUserName", "用户名"}, std::pair{"edtPassword", "密码"},
                             std::pair{"camm", "CA密码"}, std::pair{"ServiceIp", "服务器地址"}}) {
    auto* field = w.findChild<QLineEdit*>(name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->accessibleName().toStdString(), label);
    bool buddied = false;
    for (QLabel* l : w.findChildren<QLabel*>()) buddied = buddied || l->buddy() == field;
    EXPECT_TRUE(buddied) << name;
  }
  auto* refresh = w.findChild<QPushButton*>("Label7");
  auto* result = w.findChild<QLabel*>("labRefresh");
  ASSERT_TRUE(refresh && result);
  auto shown = [&] { return result->text().remove(QChar(0x200B)).toStdString(); };
  auto* heading = w.findChild<QLabel*>("Label6");
  ASSERT_NE(heading, nullptr);
  QTimer::singleShot(0, &w, [&] {
    waitForHandshake(w);
    refresh->click();
    EXPECT_EQ(shown().rfind("已刷新服务：" + sim.baseUrl(), 0), 0u) << shown();
    EXPECT_EQ(testsupport::shownToolTip(result->toolTip()).toStdString(), shown());
    const QString banner = heading->text();
    EXPECT_FALSE(banner.isEmpty());
    // A long address wraps inside the window instead of running off its edge.
    const std::string far = "http://127.0.0.1:1/ebid/" + std::string(120, 'x') + "/services/QuenbyServices.json";
    w.findChild<QLineEdit*>("ServiceIp")->setText(QString::fromStdString(far));
    refresh->click();
    EXPECT_EQ(shown().rfind("刷新服务失败：" + far, 0), 0u) << shown();
    EXPECT_EQ(testsupport::shownToolTip(result->toolTip()).toStdString(), shown());
    // Every line shows whole without the window being resized by hand.
    QApplication::processEvents();
    EXPECT_GE(result->height(), result->heightForWidth(result->width()));
    EXPECT_LE(result->mapTo(&w, QPoint(0, result->height())).y(), w.height());
    w.adjustSize();
    QApplication::processEvents();
    EXPECT_LE(result->mapTo(&w, QPoint(result->width(), 0)).x(), w.width());
    EXPECT_LE(w.width(), 800);  // the text wraps; it does not widen the window
    // The failed refresh keeps the heading of the server reached before.
    EXPECT_EQ(heading->text(), banner);
    w.reject();
  });
  w.exec();
  EXPECT_EQ(boxes.seen.size(), 1u);  // the failed connection's own message
}

TEST_F(LoginWindowTest, MissingCertificateClientEndsTheProgram) {
  signing.broken.insert("HRPT");
  guitest::LoginGate gate(environment(folder.path(), runtime.path(), registry, launcher), session, policy, signing);
  LoginWindow& w = gate.window;
  BoxAnswerer boxes;
  QTimer::singleShot(15000, &w, &QDialog::reject);
  EXPECT_EQ(w.exec(), QDialog::Rejected);
  EXPECT_TRUE(w.terminateRequested());
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].second, "HRPT电子签章软件加载失败，请重试重装HRPT电子签章后重试！");
}

TEST_F(LoginWindowTest, SettingsWindowWritesPathConfigAndEndsTheProgram) {
  testutil::TempDir chosen, home;
  // The default folder goes under this home, not the user's.
  ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home / ".config").string());
  bool ended = false;
  // Windows-only options: stored values shown and kept, but nothing here can change them.
  registry.writeString(kCompatLayersKey, (folder / "Quenby").string(), "~  RUNASADMIN DPIUNAWARE");
  ProgramPaths paths(folder.path());
  SettingsWindow w(nullptr, [&] { ended = true; });
  SettingsController controller(w.ui(), paths, registry, (folder / "Quenby").string());
  w.attach(controller);
  BoxAnswerer boxes;
  QTimer::singleShot(15000, &w, &QDialog::reject);
  QTimer::singleShot(0, &w, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, 10000));
    EXPECT_TRUE(w.tree()->selectFolder(chosen.path().string()));
    for (const char* name : {"ChkAdmin", "chkDPI", "rgDpi"}) {
      auto* option = w.findChild<QWidget*>(name);
      ASSERT_NE(option, nullptr) << name;
      EXPECT_FALSE(option->isEnabled()) << name;
      EXPECT_NE(option->toolTip().indexOf(QString::fromUtf8("Windows")), -1) << name;
    }
    EXPECT_TRUE(w.findChild<QAbstractButton*>("ChkAdmin")->isChecked());
    EXPECT_TRUE(w.findChild<QAbstractButton*>("chkDPI")->isChecked());
    w.findChild<QAbstractButton*>("ChkAdmin")->click();  // disabled: nothing changes
    w.findChild<QAbstractButton*>("ChkIgnoreCertErrors")->click();
    w.okButton()->click();
  });
  EXPECT_EQ(w.exec(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::is_directory(home / "Documents" / "标书目录")) << "the default folder is made";
  EXPECT_TRUE(w.saved());
  EXPECT_TRUE(ended) << "saving ends the program";
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].second, "请重启程序使配置信息生效！");
  auto r = testutil::run("iconv -f CP936 -t UTF-8 " + testutil::shellQuote((folder / "PathConfig.cfg").string()));
  EXPECT_EQ(r.output, chosen.path().string() + "\r\nfalse\r\ntrue\r\n");
  EXPECT_EQ(paths.bidDocumentRoot, chosen.path());
  EXPECT_EQ(registry.readString(kCompatLayersKey, (folder / "Quenby").string()), "~  RUNASADMIN DPIUNAWARE");
}

TEST_F(LoginWindowTest, SettingsWindowOpensOnTheSavedFolder) {
  testutil::TempDir saved;
  const std::filesystem::path deep = saved / "a" / "b" / "c" / "标书";
  std::filesystem::create_directories(deep);
  writePathConfig(folder.path(), {deep.string(), false, false, 3});
  ProgramPaths paths(folder.path());
  SettingsWindow w(nullptr, [] {});
  SettingsController controller(w.ui(), paths, registry, (folder / "Quenby").string());
  w.attach(controller);
  FolderTree* tree = w.tree();
  // The file-system model reads the folders on the way in the background, and each that
  // arrives moves the rows under the view: noted as they come (queued to this thread, so
  // none is missed before the event loop runs).
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  std::set<std::string> read;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& p) { read.insert(p.toStdString()); });
  w.resize(400, 300);  // small enough that a folder this deep must be scrolled to
  w.show();
  auto shown = [&] {
    QModelIndex i = tree->currentIndex();
    return i.isValid() && tree->viewport()->rect().contains(tree->visualRect(i));
  };
  // Every folder above the saved one read in (each opened to show it), and the model's
  // re-sorting after them done: the folders read in later must not have scrolled it away.
  auto allRead = [&] {
    for (std::filesystem::path p = deep.parent_path(); p != p.root_path(); p = p.parent_path())
      if (!read.count(p.string())) return false;
    return read.count("/") == 1;
  };
  ASSERT_TRUE(QTest::qWaitFor(allRead, 10000)) << testing::PrintToString(read);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(tree->selectedFolder(), deep.string());
  EXPECT_TRUE(shown()) << "the saved folder is scrolled into view";
  for (QModelIndex p = tree->currentIndex().parent(); p.isValid(); p = p.parent())
    EXPECT_TRUE(tree->isExpanded(p)) << "its parents are open";
  w.close();
}

// The dialog a run* function is showing, once it shows; then f runs on it.
void onModalDialog(const std::function<void(QDialog&)>& f) {
  QTimer::singleShot(0, [f] {
    QDialog* d = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; },
                        10000));
    f(*d);
  });
}

void clickButton(QDialog& d, const char* text) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8(text)) return b->click();
  ADD_FAILURE() << "no button " << text;
}

TEST_F(LoginWindowTest, ExportFolderAndEncryptionMethodWindows) {
  testutil::TempDir home;
  std::filesystem::create_directories(home / "Desktop" / "投标");
  ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home / ".config").string());

  // Cancel, and OK with no folder given, choose no folder.
  onModalDialog([](QDialog& d) { clickButton(d, "取消"); });
  EXPECT_EQ(runExportBidWindow(nullptr, registry), std::nullopt);
  onModalDialog([](QDialog& d) {
    d.findChild<QLineEdit*>("edtExportPath")->clear();
    clickButton(d, "确定");
  });
  EXPECT_EQ(runExportBidWindow(nullptr, registry), std::nullopt);
  const std::string chosen = (home / "Desktop" / "投标").string();
  onModalDialog([&](QDialog& d) {
    ASSERT_TRUE(d.findChild<FolderTree*>()->selectFolder(chosen));
    clickButton(d, "确定");
  });
  EXPECT_EQ(runExportBidWindow(nullptr, registry), std::filesystem::path(chosen));

  onModalDialog([](QDialog& d) { clickButton(d, "KEY加密方式"); });
  EXPECT_EQ(runEncryptionMethodWindow(nullptr), "ca");
  onModalDialog([](QDialog& d) { clickButton(d, "手机扫描加密方式"); });
  EXPECT_EQ(runEncryptionMethodWindow(nullptr), "app");
  onModalDialog([](QDialog& d) { d.close(); });  // the title bar's close button
  EXPECT_EQ(runEncryptionMethodWindow(nullptr), "0");
}

// ---- the program itself -----------------------------------------------------------------------

// Milliseconds of the day of a log line "YYYY-MM-DD HH:MM:SSZZZ---…".
long long logMillis(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("^\\d{4}-\\d{2}-\\d{2} (\\d{2}):(\\d{2}):(\\d{2})(\\d{3})---"))) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

TEST(Program, WebLoginArgumentLogsInByItselfAndOpensTheMainWindowASecondLater) {
  testsim::SimProcess sim;
  testutil::TempDir folder, keys, runtime;
  const std::string arg = "vqnv1://url-login/?loginId=WEB-7&url=" + sim.baseUrl();
  pid_t pid = guitest::startProgram(folder.path(), keys.path(), runtime.path(), arg);
  ASSERT_GE(pid, 0);
  long long oauth = -1, opened = -1;
  bool alive = true;
  for (int i = 0; i < 300 && opened < 0 && alive; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& line : logLines(folder.path())) {
      if (line.find("rf_oauthWeb返回:HTTP/1.1 200") != std::string::npos) oauth = logMillis(line);
      if (line.find("info:主窗口已打开") != std::string::npos) opened = logMillis(line);
    }
    int status = 0;
    alive = waitpid(pid, &status, WNOHANG) == 0;
  }
  EXPECT_TRUE(alive) << "the program ended instead of opening its main window";
  if (alive) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_GE(oauth, 0) << testing::PrintToString(logLines(folder.path()));
  ASSERT_GE(opened, 0) << testing::PrintToString(logLines(folder.path()));
  EXPECT_GE(opened - oauth, 900) << "the window closes at the timer's first tick";
  EXPECT_LT(opened - oauth, 3000);
  // Nobody typed anything: the login came from the argument.
  const common::Json journal = sim.journal();
  int oauthCalls = 0;
  for (const auto& e : journal.items())
    if (e.text("endpoint") == "rf_oauthWeb") {
      ++oauthCalls;
      EXPECT_NE(e.text("request").find("\"loginId\":\"WEB-7\""), std::string::npos);
    }
  EXPECT_EQ(oauthCalls, 1);
  // The files the window leaves: the client number and the server address.
  EXPECT_TRUE(std::filesystem::exists(folder / "random.ini"));
  EXPECT_EQ(testutil::readFile(folder / "Logininfo.ini"), "\r\n" + sim.baseUrl() + "\r\n\r\n");
}

}  // namespace
