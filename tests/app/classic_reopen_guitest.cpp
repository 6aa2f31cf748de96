// A classic package opened again in the same session of the program (built by its composition
// root, offscreen, against platform-sim and the software CA) shows the document of the part it
// selects, as the first opening left it: after a double click on its row and after the
// "投标管理" tab, for a frame that reports seals (HRPT) and one that does not (BJCA).
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/http_sim.h"
#include "gui/frame_holder.h"
#include "gui/frame_host.h"
#include "gui/main_window.h"
#include "gui/seal_pdf_view.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

// Two review parts, so the part that holds the document is not the only one.
constexpr const char* kOutlineReply = R"({"reply":{"code":"200","msg":"成功","data":{"updateVersion":"1",
  "evaluation":[{"title":"资格审查","context":[{"title":"营业执照","requestId":"1001","scoreRange":"0","context":"<p>营业执照副本</p>"}]},
                {"title":"技术部分","context":[{"title":"技术方案","requestId":"2001","scoreRange":"0-10","context":"<p>技术方案</p>"}]}]}}})";

struct ReopenCase {
  const char* ca;
  const char* project;
};

class ClassicReopen : public ::testing::TestWithParam<ReopenCase> {
 protected:
  testutil::TempDir scenarioDir;
  testsim::SimProcess sim{{"--scenario", scenarioDir.path().string()}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  MainWindow* w = nullptr;

  void SetUp() override {
    testutil::writeFile(scenarioDir / "rf_getAllRequests.json", kOutlineReply);
    run.login = programtest::Login::AsTheLoginLeft;
  }

  SealPdfView* view() {
    QWidget* host = w->signingFrames().host(GetParam().ca);
    return host ? host->findChild<SealPdfView*>() : nullptr;
  }
  // What the viewer's page label says, as the user reads it.
  std::string pageLabel() {
    SealPdfView* v = view();
    QLabel* label = v ? v->findChild<QLabel*>("pageLabel") : nullptr;
    if (!label) return "(no viewer)";
    return programtest::str(label->text());
  }
  // The viewer shows the part's three pages, from the first.
  void expectDocumentShown(const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view() && view()->pageCount() == 3; }, 5000)) << pageLabel();
    EXPECT_EQ(pageLabel(), " 1 / 3 ");
    EXPECT_EQ(w->state().tv.selected(), w->state().tv.top(0));
    EXPECT_EQ(programtest::str(w->findChild<QWidget*>("pnlBj")->findChild<QLabel*>("LblBJCaption")->text()),
              "资格审查");
  }
  void scenario();
};

TEST_P(ClassicReopen, ShowsTheSelectedPartsDocument) {
  run.run([this](programtest::ProgramRun& r) {
    w = &r.window();
    scenario();
  });
  w = nullptr;
}

void ClassicReopen::scenario() {
  const char* project = GetParam().project;
  ASSERT_NO_FATAL_FAILURE(run.openPackage(project));
  EXPECT_EQ(run.messages(), std::vector<std::string>{simguide::shownFor(project)});

  // Import a document and assign it to the first part: the viewer shows it.
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0}));
  run.ui.files.push_back(folder.userPdf("资格证明.pdf", 3));
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 0));
  ASSERT_EQ(w->findChild<QListWidget*>("ListView1")->count(), 2) << run.lastMessage();
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 1));
  EXPECT_EQ(w->state().tv.top(0)->state(), 3);
  ASSERT_NO_FATAL_FAILURE(expectDocumentShown("assigned"));
  EXPECT_EQ(run.messages(), std::vector<std::string>{});

  // Back to the list, and the package's row double-clicked again.
  ASSERT_NO_FATAL_FAILURE(run.backToList());
  ASSERT_NO_FATAL_FAILURE(run.openPackage(project));
  ASSERT_NO_FATAL_FAILURE(expectDocumentShown("opened again by a double click"));
  EXPECT_EQ(run.messages(), std::vector<std::string>{simguide::shownFor(project)});

  // Back to the list, and the "投标管理" tab clicked: the workspace is entered again.
  ASSERT_NO_FATAL_FAILURE(run.backToList());
  QTabBar* tabs = w->pageControl()->tabBar();
  programtest::click(tabs, tabs->tabRect(1).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->pageControl()->currentIndex() == 1; }, 5000)) << run.lastMessage();
  ASSERT_NO_FATAL_FAILURE(expectDocumentShown("opened again by the tab"));

  // The user's file stays where it was; the package's bid folder holds the one copy.
  EXPECT_TRUE(fs::exists(folder.outside / "资格证明.pdf"));
  size_t documents = 0;
  std::string stored;
  for (const auto& e : fs::directory_iterator(run.package().bidFolder()))
    if (e.path().extension() == ".pdf" && e.path().filename().string().front() != '.') {
      ++documents;
      stored = e.path().filename().string();
    }
  EXPECT_EQ(documents, 1u);
  // The program's log follows the import to its last step (in the system code page).
  const std::string log = testutil::run("cat " + testutil::shellQuote((folder.program / "log").string()) +
                                        "/*/*.txt | iconv -f CP936 -t UTF-8")
                              .output;
  EXPECT_NE(log.find("info:import of " + stored + ": copy made in its staging folder"), std::string::npos) << log;
  EXPECT_NE(log.find("info:import of " + stored + ": listed; the copy comes into place"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(TwoFrames, ClassicReopen,
                         ::testing::Values(ReopenCase{"HRPT", "福州市数据中心设备采购项目"},
                                           ReopenCase{"BJCA", "北京市档案数字化服务项目"}),
                         [](const auto& info) { return std::string(info.param.ca); });

}  // namespace
