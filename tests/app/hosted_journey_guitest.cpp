// The simulator's hosted package carried by a new supplier from the login window to an
// encrypted bid, through the windows alone (tests/support/program_fixture.h: the program as main()
// builds it over a program folder set up as scripts/run.sh sets one up, the demo key store
// made by its script): every upload item given a PDF or an attachment from the user's own
// folder, every review item mapped to its volume and marked, the quotation typed into the
// hosted pages, every listed document sealed by click with the key's PIN, the encryption with
// its export window (the steps up to the seals are tests/support/hosted_steps.h's). The
// package is then opened with outside tools. In the same session a classic package opens on a
// clean workspace, and the hosted package is taken back, its encryption undone from the
// encrypted mark's menu and run again.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "gui/frame_holder.h"
#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "support/hosted_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::click;
using programtest::str;

namespace {

constexpr const char* kHosted = "福建省政务云运维服务采购项目";
constexpr const char* kClassic = "福州市数据中心设备采购项目";
constexpr const char* kSuccess = "投标文件加密成功！";

class HostedJourney : public ::testing::Test {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim, "demo-bids"};  // run.sh's bid folder
  programtest::ProgramRun j{folders};
  HostedWorkspacePage* hosted = nullptr;
  std::unique_ptr<programtest::HostedSteps> steps;  // the package's steps up to its seals
  int opened = 0;

  MainWindow& w() { return j.window(); }
  MainWindowState& state() { return j.state(); }
  void clickButton(const char* name) { steps->clickButton(name); }

  void scenario();
  void theLogFollowsEveryImport();
  void encryptToSuccess();
  void openedPackageHoldsTheDocuments();
  void classicOnACleanWorkspace();
  void undoAndEncryptAgain();
  void chooseInContextMenu(QWidget* target, const std::string& entry);
};

TEST_F(HostedJourney, FromTheLoginWindowToAnOpenedBidPackageAndAgain) {
  j.run([this](programtest::ProgramRun&) {
    hosted = j.program().hostedWorkspace();
    ASSERT_NE(hosted, nullptr);
    steps = std::make_unique<programtest::HostedSteps>(j, folders, *hosted);
    scenario();
  });
}

void HostedJourney::scenario() {
  ASSERT_NO_FATAL_FAILURE(j.openPackage(kHosted));
  ASSERT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
  ASSERT_EQ(j.package().bidFolder().parent_path(), folders.bids);
  ASSERT_NO_FATAL_FAILURE(steps->importEveryUpload());
  ASSERT_NO_FATAL_FAILURE(theLogFollowsEveryImport());
  ASSERT_NO_FATAL_FAILURE(steps->markEveryReviewItem());
  ASSERT_NO_FATAL_FAILURE(steps->typeTheQuotations());
  ASSERT_NO_FATAL_FAILURE(steps->sealEveryListed());
  ASSERT_NO_FATAL_FAILURE(encryptToSuccess());
  ASSERT_NO_FATAL_FAILURE(openedPackageHoldsTheDocuments());
  ASSERT_NO_FATAL_FAILURE(classicOnACleanWorkspace());
  ASSERT_NO_FATAL_FAILURE(undoAndEncryptAgain());
}

// The program's log follows each import to its last step (in the system code page).
void HostedJourney::theLogFollowsEveryImport() {
  const std::string log = testutil::run("cat " + testutil::shellQuote((folders.program / "log").string()) +
                                        "/*/*.txt | iconv -f CP936 -t UTF-8")
                              .output;
  size_t imports = 0;
  state().tvsaas.forEach([&](TreeNode& n) {
    if (!n.request() || n.request()->bookMark.empty()) return;
    const fs::path copy = n.request()->bookMark;
    if (copy.parent_path() != j.package().bidFolder()) return;
    ++imports;
    const std::string stored = copy.filename().string();
    EXPECT_NE(log.find("info:import of " + stored + ": copy made in its staging folder"), std::string::npos) << stored;
    EXPECT_NE(log.find("info:import of " + stored + ": in the upload tree; the copy comes into place"),
              std::string::npos)
        << stored;
  });
  EXPECT_GT(imports, 0u);
}

// "标书加密", the panel's "加密"; the confirmation answered OK, the PIN given, the export window
// answered by its widgets; the run ends with the server's success message.
void HostedJourney::encryptToSuccess() {
  ASSERT_NO_FATAL_FAILURE(j.press("fcShapeBtn9"));
  ASSERT_TRUE(j.child<QWidget>("pnlJM_Saas")->isVisible());
  EXPECT_EQ(str(j.child<QLabel>("Label6")->text()), "未加密");
  const size_t pinsBefore = j.ui.pinsAsked;
  const int windowsBefore = j.exportWindows;
  ASSERT_NO_FATAL_FAILURE(clickButton("JMNEW"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return j.encryptionEnded(); }, 60000));
  const std::vector<std::string> seen = j.messages();
  ASSERT_EQ(seen,
            (std::vector<std::string>{"请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！", kSuccess}));
  EXPECT_EQ(j.ui.pinsAsked - pinsBefore, 1u);
  EXPECT_EQ(j.exportWindows - windowsBefore, 1);
  EXPECT_EQ(str(j.child<QLabel>("Label6")->text()), "已加密");
  EXPECT_TRUE(j.child<QWidget>("imgEncrypt")->isVisible());
  EXPECT_TRUE(j.child<QPushButton>("CXJMNEW")->isVisible());
}

// The package as the bid opening opens it, with outside tools only and the holder's key taken
// out of the demo store by openssl: every document of the seal tree in it, byte for byte the
// sealed file in the bid folder, or the user's own file where nothing was sealed; the
// quotation as typed, the recorded hashes those of the sealed price tables, the marks as made.
void HostedJourney::openedPackageHoldsTheDocuments() {
  const std::vector<fs::path> packages = j.packages();
  ASSERT_EQ(packages.size(), 1u);
  const fs::path out = folders.work / ("opened-" + std::to_string(++opened));
  auto r = programtest::openWithOutsideTools(packages[0], folders.keyPem(), out, true);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("OK"), std::string::npos) << r.output;

  std::map<std::string, fs::path> inPackage;  // file name -> where the opening put it
  for (const auto& e : fs::recursive_directory_iterator(out / "docs"))
    if (e.is_regular_file()) inPackage[e.path().filename().string()] = e.path();
  size_t documents = 0;
  state().tvgz.forEach([&](TreeNode& n) {
    if (!n.request() || n.count() != 0 || n.request()->bookMark.empty()) return;
    const fs::path kept = n.request()->bookMark;
    if (kept.parent_path() != j.package().bidFolder()) return;  // the quotation data
    ++documents;
    auto found = inPackage.find(kept.filename().string());
    ASSERT_NE(found, inPackage.end()) << n.text() << " " << r.output;
    const std::string bytes = testutil::readFile(found->second);
    if (n.state() == 13) {
      EXPECT_EQ(bytes, testutil::readFile(kept)) << n.text();
    } else {
      auto source = steps->sources.find(n.request()->requestId);
      ASSERT_NE(source, steps->sources.end()) << n.text();
      EXPECT_EQ(bytes, testutil::readFile(source->second)) << n.text();
    }
  });
  EXPECT_EQ(documents, steps->sources.size() + 2);  // the imported files and the two price tables
  EXPECT_EQ(inPackage.size(), documents) << r.output;

  auto data = testutil::run(
      "/usr/bin/python3 - " + testutil::shellQuote(out.string()) +
      " <<'PY'\n"
      "import hashlib, json, sys\n"
      "out = sys.argv[1]\n"
      "def md5(p): return hashlib.md5(open(p, 'rb').read()).hexdigest()\n"
      "def load(n): return json.loads(open(out + '/plain/' + n, 'rb').read().decode('gbk'))\n"
      "price, offer, marks = load('price.txt'), load('offer.txt'), load('bookmark.ini')\n"
      "print('total', price['offerSum'], offer[0]['supplierResponseData'][0]['total'])\n"
      "print('hashes', price['PdfHash'][0]['price_fxbjb'] == md5(out + '/docs/bidOpen/price_fxbjb.pdf'),\n"
      "      offer[0]['PdfHash'][0]['price_tbylb'] == md5(out + '/docs/bidOpen/price_tbylb.pdf'))\n"
      "for m in sorted(marks['bookmark'], key=lambda m: m['requestId']):\n"
      "    print('marks', m['requestId'], m['fileId'], m['content'])\n"
      "PY\n");
  ASSERT_EQ(data.exitCode, 0) << data.output;
  EXPECT_EQ(data.output, std::string("total ") + programtest::kHostedOffer + " " + programtest::kHostedOffer +
                             "\n"
                             "hashes True True\n"
                             "marks 3002 2001 0,0.00,842.00*1,0.00,842.00*\n"
                             "marks 3003 2001 0,0.00,842.00*1,0.00,842.00*\n"
                             "marks 3101 2002 0,0.00,842.00*1,0.00,842.00*\n");
}

// Back to the list and into a classic package: nothing of the hosted package is left.
void HostedJourney::classicOnACleanWorkspace() {
  ASSERT_NO_FATAL_FAILURE(j.backToList());
  ASSERT_NO_FATAL_FAILURE(j.openPackage(kClassic));
  EXPECT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(kClassic)});
  EXPECT_EQ(j.program().openPackage().workflow(), quenby::Workflow::Classic);
  EXPECT_TRUE(j.child<QToolBar>("ToolBar1")->isVisible());
  EXPECT_FALSE(j.child<QToolBar>("ToolBar2")->isVisible());
  for (const char* hostedOnly : {"tvsaas", "tvgz", "saasinpdf", "saasdelpdf", "affixup", "affixdel", "pnlJM_Saas",
                                 "imgEncrypt", "BitBtn4", "BitBtn5", "lvPagespsx"})
    EXPECT_FALSE(j.child<QWidget>(hostedOnly)->isVisible()) << hostedOnly;
  EXPECT_TRUE(j.child<QLabel>("nodetext")->text().isEmpty());
  EXPECT_TRUE(j.child<QLabel>("affixname")->text().isEmpty());
  EXPECT_TRUE(j.child<QLabel>("LblBJCaption")->text().isEmpty());
  EXPECT_EQ(j.child<QTreeWidget>("lvPagespsx")->topLevelItemCount(), 0);
  EXPECT_EQ(hosted->frames().kt(), nullptr);
  EXPECT_EQ(hosted->frames().hrpt(), nullptr);
  // Only the classic package's frame in the document panel, showing nothing yet.
  auto views = j.child<QWidget>("PnlOCX")->findChildren<SealPdfView*>();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->pageCount(), 0);
  EXPECT_NE(w().signingFrames().host("HRPT"), nullptr);
  auto* tv = j.child<WorkspaceTreeView>("tv");
  EXPECT_TRUE(QTest::qWaitFor([&] { return tv->isVisible() && tv->topLevelItemCount() > 0; }, 5000));
}

// A right click on the widget, then a click on the menu entry.
void HostedJourney::chooseInContextMenu(QWidget* target, const std::string& entry) {
  bool chosen = false;
  QTimer menuWatch;
  menuWatch.setInterval(20);
  QObject::connect(&menuWatch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    for (QAction* a : menu->actions())
      if (str(a->text()) == entry) {
        menuWatch.stop();
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
  });
  menuWatch.start();
  const QPoint at = target->rect().center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &rightClick);
  menuWatch.stop();
  ASSERT_TRUE(chosen) << entry;
}

// The hosted package once more: it opens encrypted; the undo from the encrypted mark's menu,
// the steps to the panel again with every seal kept, a second run whose package opens too.
void HostedJourney::undoAndEncryptAgain() {
  ASSERT_NO_FATAL_FAILURE(j.backToList());
  ASSERT_NO_FATAL_FAILURE(j.openPackage(kHosted));
  EXPECT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
  QWidget* mark = j.child<QWidget>("imgEncrypt");
  ASSERT_TRUE(mark->isVisible());
  ASSERT_NO_FATAL_FAILURE(chooseInContextMenu(mark, "撤销加密"));
  EXPECT_FALSE(mark->isVisible());
  EXPECT_EQ(j.messages(), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(j.press("btnSaasydxy"));
  ASSERT_NO_FATAL_FAILURE(j.press("btnSaasGZ"));
  state().tvgz.forEach([&](TreeNode& n) { EXPECT_NE(n.state(), 12) << n.text(); });
  EXPECT_EQ(j.messages(), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(encryptToSuccess());
  ASSERT_NO_FATAL_FAILURE(openedPackageHoldsTheDocuments());
}

}  // namespace
