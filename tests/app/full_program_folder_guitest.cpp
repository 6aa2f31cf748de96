// The program folder on a disk that fills up before the login (a real, small tmpfs): the login
// window says the disk is full and names the settings file it could not write, for the login and
// for "刷新服务", keeps the last login's file as it was and leaves no temporary file behind; once
// space is freed the same window logs in.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

#include "core/http_sim.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "support/program_fixture.h"
#include "support/testutil.h"
#include "support/tiny_disk.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

// Fills the disk to its last byte.
void fill(const fs::path& filler) {
  std::ofstream out(filler, std::ios::binary);
  const std::string block(4096, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

// The entries of the folder, without the log's.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "log") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FullProgramFolder, TheLoginNamesTheFileItCouldNotWrite) {
  testsupport::TinyDisk disk{"4m"};
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  // The program folder as run.sh lays it out, on the small disk.
  const fs::path program = disk.path() / "program";
  fs::copy(folder.program, program, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  folder.program = program;
  const fs::path loginInfo = program / "Logininfo.ini", filler = disk.path() / "filler";
  programtest::ProgramRun run{folder};

  std::string loginInfoBefore;
  std::vector<std::string> entriesBefore;
  run.logIn = [&](LoginWindow& lw) {
    auto* user = lw.findChild<QLineEdit*>("edtUserName");
    auto* address = lw.findChild<QLineEdit*>("ServiceIp");
    auto* login = lw.findChild<QPushButton*>("Button2");
    auto* refresh = lw.findChild<QPushButton*>("Label7");
    ASSERT_TRUE(user && address && login && refresh);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !address->text().isEmpty() && user->isEnabled(); }, 20000))
        << run.lastMessage();
    EXPECT_TRUE(run.messages().empty());
    loginInfoBefore = testutil::readFile(loginInfo);
    entriesBefore = entries(program);

    fill(filler);
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(user, "demo"));
    ASSERT_NO_FATAL_FAILURE(programtest::typeInto(lw.findChild<QLineEdit*>("edtPassword"), "demo123"));
    programtest::click(login);
    const std::string full = "磁盘空间不足，无法写入文件：" + loginInfo.string();
    ASSERT_TRUE(run.waitForMessage(full, 20000)) << run.lastMessage();
    EXPECT_EQ(run.messages(), std::vector<std::string>{full});
    EXPECT_TRUE(lw.isVisible()) << "the window stays for another try";
    // "刷新服务" writes the upgrader's file first.
    programtest::click(refresh);
    const std::string fullToo = "磁盘空间不足，无法写入文件：" + (program / "update_url.ini").string();
    ASSERT_TRUE(run.waitForMessage(fullToo, 20000)) << run.lastMessage();
    EXPECT_EQ(run.messages(), std::vector<std::string>{fullToo});
    EXPECT_EQ(testutil::readFile(loginInfo), loginInfoBefore);
    EXPECT_EQ(entries(program), entriesBefore) << "no temporary file is left";

    // Room again: the same window logs in.
    fs::remove(filler);
    programtest::click(login);
    if (!QTest::qWaitFor([&] { return !lw.isVisible(); }, 20000)) ADD_FAILURE() << run.lastMessage();
  };
  bool listed = false;
  run.run([&](programtest::ProgramRun& r) {
    listed = QTest::qWaitFor([&] { return r.window().projectList()->topLevelItemCount() == 5; }, 10000);
    EXPECT_TRUE(r.messages().empty()) << r.lastMessage();
  });
  EXPECT_TRUE(run.loggedIn()) << run.lastMessage();
  EXPECT_TRUE(listed);
  EXPECT_EQ(testutil::readFile(loginInfo), "demo\r\n" + folder.address + "\r\n0\r\n");
}
