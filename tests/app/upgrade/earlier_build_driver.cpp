// Run once inside a checkout of the previous release (b1e4840) by make_fixtures.sh, never built
// here: its own program, driven through its windows against this tree's simulator (whose
// long-named packages the earlier release's simulator lacks), leaves the working files, bid
// folders and export folder that the upgrade tests start from. UPGRADE_SIM names the
// simulator, UPGRADE_OUT the folder the states are copied into.
#include <QContextMenuEvent>
#include <QListWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstdlib>

// Before anything includes the simulator's frame, which starts the path the build names.
#undef QUENBY_SIM_PATH
#define QUENBY_SIM_PATH std::getenv("UPGRADE_SIM")
#include "core/http_sim.h"

#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/sim_quotation_page.h"
#include "support/classic_steps.h"
#include "support/program_fixture.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

constexpr const char* kEndOfA = "第一标段项";
constexpr const char* kEndOfB = "第二标段项";

class EarlierBuild : public ::testing::Test {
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
  QListWidget* documentList() { return run.child<QListWidget>("ListView1"); }
  // Imported into the list while the first review part is selected; assigned when asked. The
  // list refuses a file it holds already: each has its own number of pages.
  void import(const std::string& name, int pages, bool assign) {
    programtest::clickNode(run.window(), {0});
    run.ui.files.push_back(folder.userPdf(name, pages));
    const int before = documentList()->count();
    steps.clickDocumentRow(0);
    ASSERT_EQ(documentList()->count(), before + 1) << run.lastMessage();
    if (assign) steps.clickDocumentRow(before);
    run.messages();
  }
  void importDeviation(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    run.ui.files.push_back(folder.userPdf(name, 1));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
    run.messages();
  }
  // The program's data folder, the bid-document folder and the export folder as they are now.
  void keep(const std::string& state) {
    const fs::path out = fs::path(std::getenv("UPGRADE_OUT")) / state;
    fs::remove_all(out);
    fs::create_directories(out);
    testutil::writeFile(out / "ROOT", folder.root.path().string());
    for (const auto& [from, to] : {std::pair{folder.program / "data", "data"}, std::pair{folder.bids, "bids"},
                                   std::pair{folder.exportFolder, "export"}})
      fs::copy(from, out / to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
};

// The first long-named package with two documents imported, none assigned; then the second one,
// which the earlier release gives the same bid folder, with its document assigned, and the
// deviation table of both imported there one after the other.
TEST_F(EarlierBuild, TwoPackagesInOneFolder) {
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA), b = project(kEndOfB);
    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    r.messages();
    ASSERT_NO_FATAL_FAILURE(import("资格证明A.pdf", 2, false));
    ASSERT_NO_FATAL_FAILURE(import("业绩证明A.pdf", 3, false));
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    keep("imports-only");

    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    r.messages();
    ASSERT_NO_FATAL_FAILURE(importDeviation("技术偏离表A.pdf"));
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    QTest::qWait(1100);  // B's documents are younger by a second at least
    ASSERT_NO_FATAL_FAILURE(r.openPackage(b));
    r.messages();
    ASSERT_NO_FATAL_FAILURE(import("资格证明B.pdf", 4, true));
    ASSERT_NO_FATAL_FAILURE(importDeviation("技术偏离表B.pdf"));
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    keep("shared");
  });
}

// The first long-named package through to its encrypted bid in the export folder.
TEST_F(EarlierBuild, OnePackageExported) {
  run.login = programtest::Login::ThroughTheWindow;  // the login's size limits, which encryption asks
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project(kEndOfA);
    ASSERT_NO_FATAL_FAILURE(r.openPackage(a));
    r.messages();
    ASSERT_NO_FATAL_FAILURE(import("资格证明A.pdf", 2, true));
    const std::string document = steps.node("资格审查")->request()->bookMark;
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("营业执照"));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("BitBtn3"));
    ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(steps.view(), "下一页"));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("BitBtn1"));
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(document));
    ASSERT_NO_FATAL_FAILURE(importDeviation("技术偏离表A.pdf"));
    const fs::path bid = r.package().bidFolderText();
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(bid / "techDeviation.pdf"));
    ASSERT_EQ(r.messages(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("报价部分"));
    QuotationBrowser& page = r.window().pricePages().browser();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return guitest::pageValue(page, "typeof newSupplierQuotation") == "object"; }, 30000));
    guitest::fillSimQuotation(page);
    ASSERT_NO_FATAL_FAILURE(r.press("Pricesave"));
    ASSERT_EQ(r.messages(), std::vector<std::string>{"保存成功"});
    ASSERT_NO_FATAL_FAILURE(r.press("PriceSeal"));
    ASSERT_EQ(r.messages(), std::vector<std::string>{});
    for (auto [table, file] :
         {std::pair{"报价一览表盖章", "price_tbylb.pdf"}, std::pair{"分项报价表盖章", "price_fxbjb.pdf"}}) {
      ASSERT_NO_FATAL_FAILURE(steps.clickNode(table));
      ASSERT_NO_FATAL_FAILURE(steps.sealShown(bid / file));
      ASSERT_EQ(r.messages(), std::vector<std::string>{}) << table;
    }
    ASSERT_NO_FATAL_FAILURE(r.press("RightButton1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.encryptionEnded() && !r.ui.texts().empty(); }, 120000));
    const std::vector<std::string> said = r.messages();
    ASSERT_FALSE(said.empty());
    ASSERT_EQ(said.back(), "投标文件加密成功！");
    ASSERT_EQ(r.state().tv.Tag, 3);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    keep("exported");
  });
}

}  // namespace
