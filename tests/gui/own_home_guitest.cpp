// Tests keep to their own folders: a test program, however it is started, writes nothing into
// the home of the user who runs it. The proof runs this program again as a child with a home
// of the user's own (an empty folder here) and has it show a real file dialog, whose history Qt
// keeps in QtProject.conf in the config folder.
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "gui/qt_ui.h"
#include "support/own_home.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChildReport = "QUENBY_OWN_HOME_CHILD_REPORT";

QApplication& app() {
  static int argc = 1;
  static char name[] = "own_home_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

bool inside(const fs::path& p, const fs::path& folder) {
  const auto rel = p.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

TEST(OwnHome, EveryUserFolderQtAndOurCodeUseIsTheTestsOwn) {
  app();
  const fs::path home = testsupport::ownHome();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(fs::path(std::getenv("HOME")), home);
  if (const passwd* user = getpwuid(getuid())) {
    EXPECT_FALSE(inside(user->pw_dir, home)) << user->pw_dir;
  }
  for (auto where :
       {QStandardPaths::HomeLocation, QStandardPaths::ConfigLocation, QStandardPaths::GenericConfigLocation,
        QStandardPaths::CacheLocation, QStandardPaths::GenericCacheLocation, QStandardPaths::AppDataLocation,
        QStandardPaths::GenericDataLocation, QStandardPaths::AppConfigLocation}) {
    const fs::path p = QStandardPaths::writableLocation(where).toStdString();
    EXPECT_TRUE(p == home || inside(p, home)) << int(where) << ": " << p;
  }
}

namespace {

// The child of the test below: shows a file dialog through the dialog seam and reports its home
// and whether Qt wrote the dialog's history there.
void childShowsAFileDialog(const char* report) {
  app();
  testutil::TempDir dir;
  testutil::writeFile(dir / "bid.pdf", "%PDF-1.4\n");
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->selectFile(QString::fromStdString((dir / "bid.pdf").string()));
    QMetaObject::invokeMethod(dlg, "accept");
  });
  quenby::QtUi ui;
  ASSERT_EQ(ui.openFile("选择文件", "PDF (*.pdf)", dir.path()), dir / "bid.pdf");
  const fs::path config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  std::ofstream(report) << testsupport::ownHome().string() << '\n'
                        << (fs::exists(config / "QtProject.conf") ? "history written" : "no history") << '\n';
}

// Only the child has it, so that it is neither listed nor run in the suite itself.
const bool childRegistered = [] {
  if (const char* report = std::getenv(kChildReport))
    testing::RegisterTest("OwnHome", "Child", nullptr, nullptr, __FILE__, __LINE__, [report]() -> testing::Test* {
      struct Child : testing::Test {
        const char* report;
        explicit Child(const char* r) : report(r) {}
        void TestBody() override { childShowsAFileDialog(report); }
      };
      return new Child(report);
    });
  return true;
}();

}  // namespace

TEST(OwnHome, WhatATestWritesStaysOutOfTheUsersHome) {
  testutil::TempDir userHome;  // the user's own, as the child is started
  testutil::TempDir out;
  const fs::path report = out / "report.txt";
  const std::string command =
      "env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u QUENBY_TEST_HOME HOME=" +
      testutil::shellQuote(userHome.path().string()) + " " + kChildReport + "=" +
      testutil::shellQuote(report.string()) + " " + testutil::shellQuote(fs::read_symlink("/proc/self/exe").string()) +
      " --gtest_filter=OwnHome.Child >/dev/null 2>&1";
  ASSERT_EQ(testutil::run(command).exitCode, 0);
  std::ifstream in(report);
  std::string childHome, history;
  std::getline(in, childHome);
  std::getline(in, history);
  // The child did write the history, into a home of its own that is gone with it.
  EXPECT_EQ(history, "history written");
  ASSERT_FALSE(childHome.empty());
  EXPECT_FALSE(inside(childHome, userHome.path())) << childHome;
  EXPECT_FALSE(fs::exists(childHome)) << childHome;
  // The user's home is as it was: empty.
  EXPECT_EQ(testutil::folderSnapshot(userHome.path()), (std::map<std::string, std::string>{}));
}
