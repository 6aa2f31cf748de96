// The program as main() builds it, started over what the previous release left (its data
// folder, bid-document folder and export folder, kept in tests/app/upgrade/ by running that
// release: make_fixtures.sh), and driven through its windows against the simulator's
// long-named packages, whose bid folders that release named by a plain cut: a package with
// imported documents only keeps its folder; two packages that shared one folder get one each,
// and the supplier is told once what to do again; a run beside that release's export of the
// package says that the earlier export is still there.
#include <fcntl.h>
#include <sys/stat.h>

#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/classic_steps.h"
#include "support/program_fixture.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/shared_bid_folder.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

constexpr const char* kEndOfA = "第一标段项";
constexpr const char* kEndOfB = "第二标段项";

std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = testutil::readFile(e.path());
  return out;
}

// The state the previous release left, laid into this test's folders: the data folder's files
// (its folders' path put back for "@ROOT@"), the bid-document folder and the export folder,
// every file with its modification time.
void layEarlierState(const std::string& state, const programtest::ProgramFolder& folder) {
  const fs::path from = fs::path(QUENBY_SOURCE_DIR) / "tests" / "app" / "upgrade" / state;
  ASSERT_TRUE(fs::is_directory(from)) << from;
  const std::string root = folder.root.path().string();
  const std::pair<const char*, fs::path> places[] = {{"data", folder.program / "data"},
                                                     {"bids", folder.bids},
                                                     {"export", folder.exportFolder}};
  for (const auto& [name, to] : places) {
    if (!fs::exists(from / name)) continue;
    fs::create_directories(to);
    for (const auto& e : fs::recursive_directory_iterator(from / name)) {
      const fs::path target = to / e.path().lexically_relative(from / name);
      if (e.is_directory()) {
        fs::create_directories(target);
        continue;
      }
      std::string bytes = testutil::readFile(e.path());
      for (size_t at; std::string(name) == "data" && (at = bytes.find("@ROOT@")) != std::string::npos;)
        bytes.replace(at, 6, root);
      testutil::writeFile(target, bytes);
    }
  }
  std::ifstream times(from / "mtimes");
  for (std::string line; std::getline(times, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const fs::path rel = line.substr(0, tab);
    const long long ns = std::stoll(line.substr(tab + 1));
    const std::string top = rel.begin()->string();
    const fs::path base = top == "data" ? folder.program / "data" : top == "bids" ? folder.bids : folder.exportFolder;
    const fs::path target = base / rel.lexically_relative(top);
    const timespec at[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), at, AT_SYMLINK_NOFOLLOW), 0) << target;
  }
}

class Upgrade : public ::testing::Test {
 protected:
  testsim::SimProcess sim{{"--long-names"}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ClassicSteps steps{run, "HRPT", "介质盖章"};

  void SetUp() override { run.login = programtest::Login::AsTheLoginLeft; }

  std::string project(const std::string& end) {
    QTreeWidget* lv = run.window().projectList();
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
      const std::string caption = str(lv->topLevelItem(i)->text(0));
      if (caption.starts_with("厦门市") && caption.ends_with(end)) return caption;
    }
    ADD_FAILURE() << "no project …" << end;
    return {};
  }
  static std::string guideStart(const std::string& caption) { return caption + "（第6包）"; }
  QListWidget* documentList() { return run.child<QListWidget>("ListView1"); }
  fs::path earlierFolder(const std::string& caption) { return folder.bids / earlierPackageFolderName(caption, "6"); }
  fs::path ownFolder(const std::string& caption) { return folder.bids / packageFolderName(caption, "6"); }
};

// The release's document list keeps the MD5 of the file chosen, and the copy in the folder
// carries the watermark: the folder is the package's by the stored names alone.
TEST_F(Upgrade, APackageWithImportedDocumentsOnlyKeepsItsFolder) {
  ASSERT_NO_FATAL_FAILURE(layEarlierState("imports-only", folder));
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA);
    const fs::path earlier = earlierFolder(a);
    ASSERT_TRUE(fs::is_directory(earlier));
    const auto left = filesIn(earlier);

    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    const std::vector<std::string> said = r.messages();
    ASSERT_EQ(said.size(), 1u) << said.back();
    EXPECT_TRUE(said[0].starts_with(guideStart(a))) << said[0];
    EXPECT_EQ(r.package().bidFolder(), earlier);
    EXPECT_FALSE(fs::exists(ownFolder(a)));
    ASSERT_EQ(documentList()->count(), 3);

    // Each import is assigned with a click, from the folder it lies in.
    programtest::clickNode(r.window(), {0});
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(2));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    const fs::path assigned = r.state().tv.top(0)->request()->bookMark;
    EXPECT_EQ(assigned.parent_path(), earlier);
    EXPECT_EQ(left.count(assigned.filename().string()), 1u);
    EXPECT_EQ(filesIn(earlier), left);
  });
}

// B imported its deviation table over A's in the release. B, opened first after the upgrade,
// moves out with a copy of its own document; the table stays with A; the supplier is told once.
TEST_F(Upgrade, TwoPackagesThatSharedAFolderGetOneEach) {
  ASSERT_NO_FATAL_FAILURE(layEarlierState("shared", folder));
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA), b = project(kEndOfB);
    const fs::path earlier = earlierFolder(a), ownB = ownFolder(b);
    ASSERT_EQ(earlier, earlierFolder(b));
    const auto left = filesIn(earlier);
    ASSERT_EQ(left.count("techDeviation.pdf"), 1u);

    ASSERT_NO_FATAL_FAILURE(r.openPackage(b));
    std::vector<std::string> said = r.messages();
    ASSERT_EQ(said.size(), 2u) << (said.empty() ? "" : said.back());
    EXPECT_EQ(said[0],
              "以前版本的本程序把下列项目（包）的投标文件放在了同一个投标文件夹“" + earlier.string() +
                  "”中。为免相互覆盖，现已将它们分开：\r\n\r\n“" + guideStart(a) +
                  "”继续使用该文件夹。其中的“techDeviation.pdf”其他项目也曾使用，内容可能是其他项目的，请在此"
                  "项目中检查，不对时请重新导入或重新生成。\r\n\r\n“" +
                  guideStart(b) + "”改用投标文件夹“" + ownB.string() +
                  "”，只属于此项目的文件已复制到其中。“techDeviation.pdf”留在原文件夹中归“" + guideStart(a) +
                  "”使用，此项目中的这些文件请重新导入或重新生成。\r\n\r\n原投标文件夹中的文件均未删除或改动。");
    EXPECT_TRUE(said[1].starts_with(guideStart(b))) << said[1];
    EXPECT_EQ(r.package().bidFolder(), ownB);

    // Its document, copied, is where its outline and its list find it.
    ASSERT_EQ(documentList()->count(), 2);
    const fs::path document = r.state().tv.top(0)->request()->bookMark;
    EXPECT_EQ(document.parent_path(), ownB);
    ASSERT_EQ(left.count(document.filename().string()), 1u);
    EXPECT_EQ(testutil::readFile(document), left.at(document.filename().string()));
    EXPECT_FALSE(fs::exists(ownB / "techDeviation.pdf"));

    // Its deviation table imported again: no question about a table it does not have, and A's
    // stays as it was.
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    r.ui.files.push_back(folder.userPdf("技术偏离表B2.pdf", 1));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(ownB / "techDeviation.pdf"));
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // A keeps the folder, its imports listed; told nothing more.
    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    said = r.messages();
    ASSERT_EQ(said.size(), 1u) << said.back();
    EXPECT_TRUE(said[0].starts_with(guideStart(a))) << said[0];
    EXPECT_EQ(r.package().bidFolder(), earlier);
    EXPECT_EQ(documentList()->count(), 3);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    ASSERT_NO_FATAL_FAILURE(r.openPackage(b));
    EXPECT_EQ(r.messages().size(), 1u);
    EXPECT_EQ(r.package().bidFolder(), ownB);
    EXPECT_EQ(filesIn(earlier), left);
  });
}

// An earlier session was killed in the split after B's own document was copied, before its
// outline named the copy. Opening A finishes B's move and says so; B then opens its own folder.
TEST_F(Upgrade, ASplitKilledHalfWayIsFinishedByTheNextOpening) {
  ASSERT_NO_FATAL_FAILURE(layEarlierState("shared", folder));
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA), b = project(kEndOfB);
    const fs::path earlier = earlierFolder(a), ownB = ownFolder(b);
    const auto left = filesIn(earlier);
    const std::vector<PackageSharingFolder> sharing = {{"SUP0001-PKG-LONG-A", guideStart(a), packageFolderName(a, "6"),
                                                        false},
                                                       {"SUP0001-PKG-LONG-B", guideStart(b), packageFolderName(b, "6"),
                                                        false}};
    struct Killed {};
    int steps = 0;
    EXPECT_THROW(splitSharedBidFolder(folder.program / "data", folder.bids, earlierPackageFolderName(a, "6"), sharing,
                                      [&] {
                                        if (++steps == 3) throw Killed{};  // the record, the folder, the copy
                                      }),
                 Killed);
    ASSERT_EQ(filesIn(ownB).size(), 1u);

    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    std::vector<std::string> said = r.messages();
    ASSERT_EQ(said.size(), 2u) << (said.empty() ? "" : said.back());
    EXPECT_TRUE(said[0].starts_with("以前版本的本程序把下列项目（包）的投标文件放在了同一个投标文件夹“" +
                                    earlier.string() + "”"))
        << said[0];
    EXPECT_NE(said[0].find("“" + guideStart(b) + "”改用投标文件夹“" + ownB.string() + "”"), std::string::npos);
    EXPECT_EQ(r.package().bidFolder(), earlier);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    ASSERT_NO_FATAL_FAILURE(r.openPackage(b));
    said = r.messages();
    ASSERT_EQ(said.size(), 1u) << said.back();
    EXPECT_EQ(r.package().bidFolder(), ownB);
    EXPECT_EQ(fs::path(r.state().tv.top(0)->request()->bookMark).parent_path(), ownB);
    EXPECT_EQ(documentList()->count(), 2);
    EXPECT_EQ(filesIn(earlier), left);
  });
}

// Encrypted by the release into the export folder; undone and encrypted again here. The new
// export takes this build's name; the run says the release's one is still there.
TEST_F(Upgrade, ARunBesideTheEarlierExportSaysItIsStillThere) {
  run.login = programtest::Login::ThroughTheWindow;  // the login's size limits, which encryption asks
  ASSERT_NO_FATAL_FAILURE(layEarlierState("exported", folder));
  std::vector<fs::path> before;
  for (const auto& e : fs::directory_iterator(folder.exportFolder)) before.push_back(e.path());
  ASSERT_EQ(before.size(), 1u);
  const fs::path earlierExport = before[0];
  const auto earlierFiles = filesIn(earlierExport);
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA);
    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    r.messages();
    EXPECT_EQ(r.package().bidFolder(), earlierFolder(a));
    ASSERT_EQ(r.state().tv.Tag, 3);

    // "撤销加密" from the encrypted mark's menu.
    QWidget* mark = r.child<QWidget>("imgEncrypt");
    ASSERT_TRUE(mark->isVisible());
    QTimer choose;
    choose.setInterval(30);
    QObject::connect(&choose, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8("撤销加密"))
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    choose.start();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, mark->rect().center(),
                                mark->mapToGlobal(mark->rect().center()));
    QApplication::sendEvent(mark, &menuEvent);
    choose.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.state().tv.Tag != 3; }, 10000)) << r.lastMessage();
    r.messages();

    ASSERT_NO_FATAL_FAILURE(r.press("RightButton1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.encryptionEnded() && !r.ui.texts().empty(); }, 120000));
    const std::vector<std::string> said = r.messages();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "投标文件加密成功！\r\n\r\n导出路径下还有以前版本的本程序为本项目导出的文件夹：\r\n" +
                               earlierExport.string() +
                               "\r\n其中是以前加密的标书，不是本次加密的标书，请勿上传；不再需要时请将该文件夹删除。");
    ASSERT_EQ(r.state().tv.Tag, 3);

    // Both exports: the release's untouched, this run's under this build's name.
    std::vector<fs::path> after;
    for (const auto& e : fs::directory_iterator(folder.exportFolder)) after.push_back(e.path());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(filesIn(earlierExport), earlierFiles);
    const fs::path fresh = after[0] == earlierExport ? after[1] : after[0];
    EXPECT_NE(fresh.filename().string().find('~'), std::string::npos) << fresh;
    bool bid = false;
    for (const auto& [name, bytes] : filesIn(fresh)) bid = bid || name.ends_with(".标书");
    EXPECT_TRUE(bid);
  });
}

}  // namespace
