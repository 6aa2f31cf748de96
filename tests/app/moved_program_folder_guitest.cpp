// A program folder that moved: the simulator's hosted package carried to its seals through the
// windows (tests/support/hosted_steps.h) in one program folder, then the program folder copied to
// another path, as a supplier copies it or a stick mounts elsewhere, the first one still there.
// Started from the copy (a second program, in a process of its own), the package opens without a
// word about its documents being elsewhere: its working files name the saved quotation in the
// old program's data folder, which is no document. Every upload shows its file, and the
// encryption succeeds.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/seal_pdf_view.h"
#include "support/hosted_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

constexpr const char* kHosted = "福建省政务云运维服务采购项目";
// Set for the second program's process: the first program folder and the bid-document folder.
constexpr const char* kMovedFrom = "QUENBY_TEST_MOVED_FROM";
constexpr const char* kBidFolder = "QUENBY_TEST_BID_FOLDER";

}  // namespace

TEST(MovedProgramFolder, APackageMadeInTheFolderBeforeOpensQuietlyAndEncrypts) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  {
    programtest::ProgramRun run{folder};
    run.run([&](programtest::ProgramRun& r) {
      HostedWorkspacePage* hosted = r.program().hostedWorkspace();
      ASSERT_NE(hosted, nullptr);
      programtest::HostedSteps steps{r, folder, *hosted};
      ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
      ASSERT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
      ASSERT_NO_FATAL_FAILURE(steps.importEveryUpload());
      ASSERT_NO_FATAL_FAILURE(steps.markEveryReviewItem());
      ASSERT_NO_FATAL_FAILURE(steps.typeTheQuotations());
      ASSERT_NO_FATAL_FAILURE(steps.sealEveryListed());
      ASSERT_NO_FATAL_FAILURE(r.backToList());
    });
  }
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The copy is started as the supplier starts it: another program, its own process.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const auto second = testutil::run(std::string(kMovedFrom) + "=" + testutil::shellQuote(folder.program.string()) +
                                    " " + kBidFolder + "=" + testutil::shellQuote(folder.bids.string()) + " " +
                                    testutil::shellQuote(self.string()) +
                                    " --gtest_filter=MovedProgramFolder.TheCopyStarted 2>&1");
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("[  PASSED  ] 1 test"), std::string::npos) << second.output;
}

// The second half of the test above, in the process it starts.
TEST(MovedProgramFolder, TheCopyStarted) {
  const char* movedFrom = std::getenv(kMovedFrom);
  const char* bidFolder = std::getenv(kBidFolder);
  if (!movedFrom || !bidFolder) GTEST_SKIP() << "started by APackageMadeInTheFolderBeforeOpensQuietlyAndEncrypts";
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim, bidFolder};
  // The program folder copied whole to the new path: what the new one lacks comes from the old
  // one (its data folder among it); the settings files name this machine's server.
  for (const auto& e : fs::directory_iterator(movedFrom))
    if (!fs::exists(fs::symlink_status(folder.program / e.path().filename())))
      fs::copy(e.path(), folder.program / e.path().filename(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    HostedWorkspacePage* hosted = r.program().hostedWorkspace();
    ASSERT_NE(hosted, nullptr);
    programtest::HostedSteps steps{r, folder, *hosted};
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
    EXPECT_EQ(r.package().bidFolder().parent_path(), fs::path(bidFolder));

    // Every upload shows its file: a document in the frame, an attachment by its name.
    std::vector<TreeNode*> items;
    r.state().tvsaas.forEach([&](TreeNode& n) {
      if (n.request() && n.count() == 0 && (n.request()->actionType == "0" || n.request()->actionType == "2"))
        items.push_back(&n);
    });
    ASSERT_EQ(items.size(), 4u);
    for (TreeNode* n : items) {
      ASSERT_NO_FATAL_FAILURE(programtest::choose(hosted->uploadTree(), n));
      EXPECT_EQ(n->state(), 10) << n->text();
      if (n->request()->actionType == "0") {
        SealPdfView* view = steps.frameView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 0; }, 10000)) << n->text();
      } else {
        EXPECT_EQ(str(r.child<QLabel>("affixname")->text()), n->request()->importedOriginalFileName);
      }
    }
    EXPECT_EQ(r.messages(), std::vector<std::string>{});

    // The steps to the panel, every seal kept, and the encryption.
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasydxy"));
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasGZ"));
    r.state().tvgz.forEach([&](TreeNode& n) { EXPECT_NE(n.state(), 12) << n.text(); });
    ASSERT_NO_FATAL_FAILURE(r.press("fcShapeBtn9"));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("JMNEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.encryptionEnded(); }, 60000));
    EXPECT_EQ(r.messages(),
              (std::vector<std::string>{"请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！",
                                        "投标文件加密成功！"}));
    EXPECT_EQ(r.packages().size(), 1u);
  });
}
