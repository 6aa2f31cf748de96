// The programs the client starts on the desktop, in the program as main() builds it: the help
// page's browser and the program that opens an attachment get the environment the client was
// started with, without what it set for its embedded browser alone (the certificate switch is
// on: the browser's flags say so); an attachment no program opens is said with the place of
// the file, as the help page and the file location are. xdg-open is a test double on PATH that
// records what it was given.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "common/text.h"
#include "core/http_sim.h"
#include "gui/hosted_workspace_page.h"
#include "platform/browser_environment.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::byId;

namespace {

std::map<std::string, std::string> variables(const std::string& envText) {
  std::map<std::string, std::string> out;
  std::istringstream in(envText);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  for (const char* shells : {"PWD", "OLDPWD", "SHLVL", "_"}) out.erase(shells);  // the double's shell's own
  return out;
}

std::map<std::string, std::string> ownEnvironment() {
  std::string text;
  for (char** e = environ; *e; ++e) text += std::string(*e) + "\n";
  return variables(text);
}

// xdg-open on PATH: records its arguments and its environment, one file each per start, and
// ends with the code in "answer" (0 until the test says otherwise).
struct OpenerDouble {
  fs::path bin, runs;
  int started = 0;

  explicit OpenerDouble(const fs::path& folder) : bin(folder / "bin"), runs(folder / "runs") {
    fs::create_directories(bin);
    fs::create_directories(runs);
    answer(0);
    testutil::writeFile(bin / "xdg-open", "#!/bin/sh\nr=" + testutil::shellQuote(runs.string()) +
                                              "/$$\nprintf '%s' \"$*\" > \"$r.args\"\nenv > \"$r.env\"\n"
                                              "mv \"$r.args\" \"$r.args.done\"\nexit $(cat " +
                                              testutil::shellQuote((bin / "answer").string()) + ")\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  }
  void answer(int code) { testutil::writeFile(bin / "answer", std::to_string(code) + "\n"); }
  // The next start's arguments and environment.
  std::pair<std::string, std::map<std::string, std::string>> next() {
    std::pair<std::string, std::map<std::string, std::string>> out;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          int done = 0;
          for (const auto& e : fs::directory_iterator(runs)) done += e.path().extension() == ".done";
          return done > started;
        },
        10000))
        << "xdg-open was not started";
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(runs))
      if (e.path().extension() == ".done") all.push_back(e.path());
    std::sort(all.begin(), all.end(),
              [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
    if (all.size() <= static_cast<size_t>(started)) return out;
    const fs::path args = all[started++];
    out.first = testutil::readFile(args);
    out.second = variables(testutil::readFile(fs::path(args).replace_extension("").replace_extension(".env")));
    return out;
  }
};

TEST(StartedPrograms, GetNoBrowserVariablesAndAnAttachmentNoProgramOpensIsShownByItsPlace) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  // The certificate switch is on: the client adds its flag to the browser's.
  testutil::writeFile(folder.program / "PathConfig.cfg",
                      common::utf8ToAnsi(folder.bids.string() + "\r\nfalse\r\ntrue\r\n"));
  OpenerDouble opener(folder.work);
  const auto startedWith = ownEnvironment();
  ASSERT_EQ(startedWith.count("QTWEBENGINE_CHROMIUM_FLAGS"), 0u) << "the tests run without browser flags of their own";
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    EXPECT_NE(chromiumFlags().find("--ignore-certificate-errors"), std::string::npos) << chromiumFlags();

    // The help page, from the tool bar the list shows.
    const bool classicBar = r.child<QWidget>("ToolBar1")->isVisible();
    ASSERT_NO_FATAL_FAILURE(r.press(classicBar ? "btnHelp" : "btnHelpSaas"));
    auto [helpArgs, helpEnvironment] = opener.next();
    EXPECT_EQ(helpArgs, "http://127.0.0.1:" + std::to_string(sim.port()) + "/__sim/help");
    EXPECT_EQ(helpEnvironment, startedWith);

    // An attachment of the hosted package, opened by a click on its name.
    ASSERT_NO_FATAL_FAILURE(r.openPackage("福建省政务云运维服务采购项目"));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor("福建省政务云运维服务采购项目")});
    HostedWorkspacePage* hosted = r.program().hostedWorkspace();
    ASSERT_NO_FATAL_FAILURE(programtest::choose(hosted->uploadTree(), byId(r.state().tvsaas, "2101")));
    const fs::path scan = folder.outside / "合同扫描.JPG";
    testutil::writeFile(scan, "\xFF\xD8\xFF\xE0 jpeg");
    r.ui.files.push_back(scan);
    programtest::click(r.child<QPushButton>("affixup"));
    auto* name = r.child<QLabel>("affixname");
    ASSERT_EQ(programtest::str(name->text()), "合同扫描.JPG");
    const std::string copy = byId(r.state().tvsaas, "2101")->request()->bookMark;
    programtest::click(name);
    auto [attachmentArgs, attachmentEnvironment] = opener.next();
    EXPECT_EQ(attachmentArgs, copy);
    EXPECT_EQ(attachmentEnvironment, startedWith);
    QTest::qWait(300);
    EXPECT_EQ(r.messages(), std::vector<std::string>{});

    // No program for it (the opener says so by its exit code, or there is no opener): the
    // user learns where the file is.
    const std::string notOpened = "没有找到可以打开该附件的程序。附件位于：\n" + copy;
    opener.answer(3);
    programtest::click(name);
    ASSERT_TRUE(r.waitForMessage(notOpened, 10000)) << r.lastMessage();
    EXPECT_EQ(r.messages(), std::vector<std::string>{notOpened});
    fs::remove(opener.bin / "xdg-open");
    programtest::click(name);
    ASSERT_TRUE(r.waitForMessage(notOpened, 10000)) << r.lastMessage();
    EXPECT_EQ(r.messages(), std::vector<std::string>{notOpened});
  });
}

}  // namespace
