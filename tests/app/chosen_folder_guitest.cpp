// The folder written is the folder chosen, to the blank at the end of its name: the simulator's
// hosted package carried to its seals through the windows (tests/support/hosted_steps.h), then
// encrypted three times, each export folder chosen in the export-folder window through its
// widgets: "导出" typed; "导出 " picked in the window's own tree, beside an earlier export in
// "导出" that stays as it was; "投标导出 " made by "新建文件夹". Each run writes into exactly the
// folder chosen, and the window opens next time at exactly the folder chosen last. Then the
// settings window's tree picks "标书 " as the bid-document folder, and "PathConfig.cfg" keeps
// exactly that folder.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "gui/folder_tree.h"
#include "gui/hosted_workspace_page.h"
#include "gui/settings_window.h"
#include "support/hosted_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::click;
using programtest::str;

namespace {

constexpr const char* kHosted = "福建省政务云运维服务采购项目";
constexpr const char* kConfirm = "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！";
constexpr const char* kSuccess = "投标文件加密成功！";

// A click on the folder's row in the tree, once the tree shows it; the row is then selected.
void clickFolder(FolderTree* tree, const fs::path& folder) {
  ASSERT_NE(tree, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  QModelIndex index;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        index = model->index(QString::fromStdString(folder.string()));
        if (!index.isValid()) return false;
        tree->scrollTo(index);
        return !tree->visualRect(index).isEmpty();
      },
      10000))
      << folder;
  click(tree->viewport(), tree->visualRect(index).center());
  ASSERT_EQ(tree->selectedFolder(), folder.string());
}

// The bid packages below the folder.
std::vector<fs::path> packagesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().extension() == ".标书") out.push_back(e.path());
  return out;
}

class ChosenFolder : public ::testing::Test {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  const fs::path exports = folder.root / "exports";

  void scenario(programtest::ProgramRun& r);
  // "标书加密", the panel's "加密", the confirmation answered OK, the export window answered by
  // `answer`; the run ends with the server's success message.
  void encrypt(programtest::ProgramRun& r, const std::function<void(QDialog&)>& answer);
  // The encryption undone from the encrypted mark's menu, the steps to the panel again.
  void undo(programtest::ProgramRun& r);
};

TEST_F(ChosenFolder, EveryRunWritesIntoExactlyTheFolderChosen) {
  run.run([this](programtest::ProgramRun& r) { scenario(r); });
}

void ChosenFolder::encrypt(programtest::ProgramRun& r, const std::function<void(QDialog&)>& answer) {
  bool answered = false;
  r.answerExportWindow = [&](QDialog& d) {
    answered = true;
    answer(d);
  };
  ASSERT_NO_FATAL_FAILURE(r.press("fcShapeBtn9"));
  auto* start = r.child<QPushButton>("JMNEW");
  ASSERT_TRUE(start && start->isVisible());
  click(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.encryptionEnded(); }, 60000));
  r.answerExportWindow = nullptr;
  EXPECT_TRUE(answered);
  EXPECT_EQ(r.messages(), (std::vector<std::string>{kConfirm, kSuccess}));
}

void ChosenFolder::undo(programtest::ProgramRun& r) {
  QWidget* mark = r.child<QWidget>("imgEncrypt");
  ASSERT_TRUE(mark->isVisible());
  bool chosen = false;
  QTimer menuWatch;
  menuWatch.setInterval(20);
  QObject::connect(&menuWatch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    for (QAction* a : menu->actions())
      if (str(a->text()) == "撤销加密") {
        menuWatch.stop();
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
  });
  menuWatch.start();
  const QPoint at = mark->rect().center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, mark->mapToGlobal(at));
  QApplication::sendEvent(mark, &rightClick);
  menuWatch.stop();
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(mark->isVisible());
  EXPECT_EQ(r.messages(), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(r.press("btnSaasydxy"));
  ASSERT_NO_FATAL_FAILURE(r.press("btnSaasGZ"));
}

void ChosenFolder::scenario(programtest::ProgramRun& r) {
  HostedWorkspacePage* hosted = r.program().hostedWorkspace();
  ASSERT_NE(hosted, nullptr);
  programtest::HostedSteps steps{r, folder, *hosted};
  ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
  ASSERT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
  ASSERT_NO_FATAL_FAILURE(steps.importEveryUpload());
  ASSERT_NO_FATAL_FAILURE(steps.markEveryReviewItem());
  ASSERT_NO_FATAL_FAILURE(steps.typeTheQuotations());
  ASSERT_NO_FATAL_FAILURE(steps.sealEveryListed());

  // Two folders whose names differ by a blank at the end.
  const fs::path plain = exports / "导出", blank = exports / "导出 ", made = exports / "投标导出 ";
  fs::create_directories(plain);
  fs::create_directories(blank);

  // "导出" typed.
  ASSERT_NO_FATAL_FAILURE(encrypt(r, [&](QDialog& d) {
    programtest::typeInto(d.findChild<QLineEdit*>("edtExportPath"), plain.string());
    click(d.findChild<QPushButton*>("Button1"));
  }));
  ASSERT_EQ(packagesIn(plain).size(), 1u);
  const auto earlier = testutil::folderSnapshot(plain);

  // "导出 " picked in the window's tree: the earlier export in "导出" stays as it was.
  ASSERT_NO_FATAL_FAILURE(undo(r));
  ASSERT_NO_FATAL_FAILURE(encrypt(r, [&](QDialog& d) {
    auto* path = d.findChild<QLineEdit*>("edtExportPath");
    EXPECT_EQ(str(path->text()), plain.string()) << "opens where the last run wrote";
    programtest::typeInto(path, exports.string());
    QTest::keyClick(path, Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(clickFolder(d.findChild<FolderTree*>("ShellTreeView1"), blank));
    EXPECT_EQ(str(path->text()), blank.string());
    click(d.findChild<QPushButton*>("Button1"));
  }));
  EXPECT_EQ(packagesIn(blank).size(), 1u);
  EXPECT_EQ(testutil::folderSnapshot(plain), earlier);

  // "投标导出 " made by "新建文件夹" and taken.
  ASSERT_NO_FATAL_FAILURE(undo(r));
  ASSERT_NO_FATAL_FAILURE(encrypt(r, [&](QDialog& d) {
    auto* path = d.findChild<QLineEdit*>("edtExportPath");
    EXPECT_EQ(str(path->text()), blank.string()) << "opens where the last run wrote";
    programtest::typeInto(path, exports.string());
    r.ui.textAnswers = {std::string("投标导出 ")};
    click(d.findChild<QPushButton*>("btnNewFolder"));
    EXPECT_EQ(str(path->text()), made.string());
    click(d.findChild<QPushButton*>("Button1"));
  }));
  EXPECT_EQ(packagesIn(made).size(), 1u);
  EXPECT_FALSE(fs::exists(exports / "投标导出"));
  EXPECT_EQ(packagesIn(blank).size(), 1u);
  EXPECT_EQ(testutil::folderSnapshot(plain), earlier);

  // The settings window's bid-document folder: "标书 " beside "标书", picked in its tree.
  const fs::path bidsBlank = folder.bids.string() + " ";
  fs::create_directories(bidsBlank);
  ASSERT_NO_FATAL_FAILURE(r.backToList());
  bool saved = false;
  QTimer::singleShot(0, [&] {
    SettingsWindow* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (window = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget())) != nullptr; }, 10000));
    ASSERT_NO_FATAL_FAILURE(clickFolder(window->findChild<FolderTree*>(), bidsBlank));
    for (auto* b : window->findChildren<QPushButton*>())
      if (str(b->text()) == "确定(&O)") {
        saved = true;
        click(b);
      }
  });
  ASSERT_NO_FATAL_FAILURE(r.press("ToolButton9"));
  EXPECT_TRUE(saved);
  EXPECT_EQ(r.messages(), std::vector<std::string>{"请重启程序使配置信息生效！"});
  const std::string config = testutil::readFile(folder.program / "PathConfig.cfg");
  EXPECT_EQ(config.substr(0, config.find("\r\n")), common::utf8ToAnsi(bidsBlank.string()));
}

}  // namespace
