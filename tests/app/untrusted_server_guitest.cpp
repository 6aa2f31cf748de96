// The program against a server whose certificate this machine does not trust (the simulator
// behind its TLS front with a self-signed certificate), built by its composition root and driven
// through its windows: the login says that the server's certificate could not be verified,
// naming the address, and offers "忽略证书错误" under it; ticked, the client connects, the demo
// user logs in and the main window gets its project list from the same server. The choice is
// the settings window's switch, kept in "PathConfig.cfg" for the next start, where the login
// window shows it ticked and unticking it turns checking back on, for the browser too.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "common/text.h"
#include "core/http_sim.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "platform/browser_environment.h"
#include "support/program_fixture.h"
#include "support/testutil.h"

using namespace quenby;
using programtest::str;

TEST(UntrustedServer, TheLoginNamesTheCertificateAndTheWayOut) {
  if (!testutil::haveTool("openssl")) GTEST_SKIP() << "openssl missing";
  testutil::TempDir certificate;
  auto made = testutil::run("cd " + testutil::shellQuote(certificate.path().string()) +
                            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>&1"
                            " && cat cert.pem key.pem > server.pem");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  testsim::SimProcess sim({"--tls", (certificate / "server.pem").string()});
  ASSERT_EQ(sim.baseUrl().rfind("https://", 0), 0u);
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  const std::string refusal = "无法验证服务器的证书：" + folder.address +
                              "\r\n本机不信任该服务器的证书（或证书已过期、与地址不符）。"
                              "\r\n如确认地址无误且服务器可信，可勾选地址下方的“忽略证书错误”后继续登录。";

  run.logIn = [&](LoginWindow& lw) {
    auto* choice = lw.findChild<QCheckBox*>("ChkIgnoreCertErrors");
    auto* banner = lw.findChild<QLabel*>("Label6");
    auto* user = lw.findChild<QLineEdit*>("edtUserName");
    ASSERT_TRUE(choice && banner && user);
    // The handshake of the window's start reached no server it could trust.
    ASSERT_TRUE(run.waitForMessage(refusal, 20000)) << run.lastMessage();
    EXPECT_EQ(run.messages(), std::vector<std::string>{refusal});
    EXPECT_TRUE(banner->text().isEmpty());
    ASSERT_TRUE(choice->isVisible());
    EXPECT_FALSE(choice->isChecked());
    // The way out: ticked, the handshake runs again and gets through.
    QStyleOptionButton box;
    box.initFrom(choice);
    programtest::click(choice, choice->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, choice).center());
    EXPECT_TRUE(choice->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty() && user->isEnabled(); }, 20000))
        << run.lastMessage();
    EXPECT_TRUE(run.messages().empty());
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(user, "demo"));
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(lw.findChild<QLineEdit*>("edtPassword"), "demo123"));
    programtest::click(lw.findChild<QPushButton*>("Button2"));
  };
  bool listed = false;
  run.run([&](programtest::ProgramRun& r) {
    QTreeWidget* list = r.window().projectList();
    listed = QTest::qWaitFor([&] { return list->topLevelItemCount() == 5; }, 10000);
    EXPECT_TRUE(r.messages().empty()) << r.lastMessage();
  });
  EXPECT_TRUE(run.loggedIn()) << run.lastMessage();
  EXPECT_TRUE(listed) << "the main window's server client checks the certificate still";
  EXPECT_EQ(testutil::readFile(folder.program / "PathConfig.cfg"),
            common::utf8ToAnsi(folder.bids.string()) + "\r\nfalse\r\ntrue\r\n");
}

namespace {

// A click on the check box's indicator.
void clickBox(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  programtest::click(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

std::string selfSignedServerPem(const testutil::TempDir& folder) {
  auto made = testutil::run("cd " + testutil::shellQuote(folder.path().string()) +
                            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>&1"
                            " && cat cert.pem key.pem > server.pem");
  EXPECT_EQ(made.exitCode, 0) << made.output;
  return (folder / "server.pem").string();
}

}  // namespace

// The switch left on by an earlier start: the login window shows it ticked and the handshake
// gets through; unticked, checking is back at once (the handshake names the server it cannot
// trust, the settings file says so); ticked again, the user logs in.
TEST(UntrustedServer, ASwitchLeftOnIsShownTickedAndUntickingChecksAgain) {
  if (!testutil::haveTool("openssl")) GTEST_SKIP() << "openssl missing";
  testutil::TempDir certificate;
  testsim::SimProcess sim({"--tls", selfSignedServerPem(certificate)});
  programtest::ProgramFolder folder{sim};
  const std::string bids = common::utf8ToAnsi(folder.bids.string());
  testutil::writeFile(folder.program / "PathConfig.cfg", bids + "\r\nfalse\r\ntrue\r\n");
  programtest::ProgramRun run{folder};
  const std::string refusal = "无法验证服务器的证书：" + folder.address +
                              "\r\n本机不信任该服务器的证书（或证书已过期、与地址不符）。"
                              "\r\n如确认地址无误且服务器可信，可勾选地址下方的“忽略证书错误”后继续登录。";

  run.logIn = [&](LoginWindow& lw) {
    auto* choice = lw.findChild<QCheckBox*>("ChkIgnoreCertErrors");
    auto* banner = lw.findChild<QLabel*>("Label6");
    auto* user = lw.findChild<QLineEdit*>("edtUserName");
    ASSERT_TRUE(choice && banner && user);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty() && user->isEnabled(); }, 20000))
        << run.lastMessage();
    EXPECT_TRUE(run.messages().empty());
    EXPECT_TRUE(choice->isVisible());
    EXPECT_TRUE(choice->isChecked());

    clickBox(choice);
    ASSERT_TRUE(run.waitForMessage(refusal, 20000)) << run.lastMessage();
    EXPECT_EQ(run.messages(), std::vector<std::string>{refusal});
    EXPECT_EQ(testutil::readFile(folder.program / "PathConfig.cfg"), bids + "\r\nfalse\r\nfalse\r\n");
    EXPECT_TRUE(choice->isVisible());
    EXPECT_FALSE(choice->isChecked());
    EXPECT_TRUE(banner->text().isEmpty());

    clickBox(choice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty(); }, 20000)) << run.lastMessage();
    EXPECT_TRUE(run.messages().empty());
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(user, "demo"));
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(lw.findChild<QLineEdit*>("edtPassword"), "demo123"));
    programtest::click(lw.findChild<QPushButton*>("Button2"));
  };
  run.run({});
  EXPECT_TRUE(run.loggedIn()) << run.lastMessage();
  EXPECT_EQ(testutil::readFile(folder.program / "PathConfig.cfg"), bids + "\r\nfalse\r\ntrue\r\n");
}

// Turned off at the login of a server this machine trusts: the embedded browser, which the
// start had told to ignore certificate errors, checks them again.
TEST(TrustedServer, TheSwitchTurnedOffAtLoginIsOffForTheBrowserToo) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  const std::string bids = common::utf8ToAnsi(folder.bids.string());
  testutil::writeFile(folder.program / "PathConfig.cfg", bids + "\r\nfalse\r\ntrue\r\n");
  programtest::ProgramRun run{folder};
  bool flagAtStart = false;
  run.logIn = [&](LoginWindow& lw) {
    flagAtStart = chromiumFlags().find("--ignore-certificate-errors") != std::string::npos;
    auto* choice = lw.findChild<QCheckBox*>("ChkIgnoreCertErrors");
    auto* banner = lw.findChild<QLabel*>("Label6");
    auto* user = lw.findChild<QLineEdit*>("edtUserName");
    ASSERT_TRUE(choice && banner && user);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty() && user->isEnabled(); }, 20000));
    ASSERT_TRUE(choice->isVisible() && choice->isChecked());
    clickBox(choice);
    EXPECT_FALSE(choice->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->text().isEmpty() && user->isEnabled(); }, 20000));
    EXPECT_TRUE(run.messages().empty());
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(user, "demo"));
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(lw.findChild<QLineEdit*>("edtPassword"), "demo123"));
    programtest::click(lw.findChild<QPushButton*>("Button2"));
  };
  std::string flagsOfTheBrowser = "(no main window)";
  run.run([&](programtest::ProgramRun&) { flagsOfTheBrowser = chromiumFlags(); });
  EXPECT_TRUE(run.loggedIn()) << run.lastMessage();
  EXPECT_TRUE(flagAtStart) << "the start reads the switch from the settings file";
  EXPECT_EQ(flagsOfTheBrowser.find("--ignore-certificate-errors"), std::string::npos) << flagsOfTheBrowser;
  EXPECT_EQ(testutil::readFile(folder.program / "PathConfig.cfg"), bids + "\r\nfalse\r\nfalse\r\n");
}
