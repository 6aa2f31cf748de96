// The supplier's way with each classic package of the simulator, from the login window to
// "投标文件加密成功！", through the windows alone: the program as main() builds it over a
// program folder set up as scripts/run.sh sets it up, the demo key store as
// scripts/make-demo-keystore.sh makes it; the document imported from the user's own folder,
// assigned, its review item marked, sealed with the key; the deviation table imported and
// sealed; the quotation typed into the server's page, saved, the price tables made and
// sealed; the bid encrypted into the folder typed into the export window. The package is then
// opened with outside tools and every document compared with the file the program sealed in
// the bid folder. Two cases also open a second package, find a clean workspace, go back,
// undo the encryption and encrypt again.
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "gui/button_highlight.h"
#include "gui/classic_workspace_page.h"
#include "gui/frame_holder.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/sim_quotation_page.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "support/classic_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "workspace/hosted/review_marking_controller.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

struct ClassicCase {
  const char* name;
  const char* ca;
  const char* project;
  const char* sealTool;       // the frame's tool that seals with the key
  const char* secondProject;  // opened in between to see a clean workspace; none: skipped
};

// The case's name in the test names and messages.
void PrintTo(const ClassicCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kSuccess = "投标文件加密成功！";

class ClassicJourney : public ::testing::TestWithParam<ClassicCase> {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim, "demo-bids"};  // run.sh's bid folder
  programtest::ProgramRun j{folders};

  MainWindow& w() { return j.window(); }
  QWidget* encryptButton() { return j.child<QToolBar>("ToolBar1")->widgetForAction(j.action("RightButton1")); }
  TreeModel& tv() { return j.state().tv; }
  programtest::ClassicSteps steps{j, GetParam().ca, GetParam().sealTool};
  SealPdfView* view() { return steps.view(); }
  TreeNode* node(const std::string& text) { return steps.node(text); }
  void clickNode(const std::string& text) { steps.clickNode(text); }
  void clickDocumentRow(int row) { steps.clickDocumentRow(row); }
  void clickButton(const char* name) { steps.clickButton(name); }
  void sealShown(const fs::path& file) { steps.sealShown(file); }

  void journeyToTheBidPackage();
  void secondPackageIsClean();
  void undoAndEncryptAgain();
  fs::path encrypt();
  void openedPackageHoldsTheDocuments(const fs::path& package, const std::string& tag);

  std::string document;  // the review part's document in the bid folder
};

void ClassicJourney::journeyToTheBidPackage() {
  const ClassicCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(j.openPackage(c.project));
  EXPECT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(c.project)});
  ASSERT_EQ(j.state().gCA, c.ca);
  ASSERT_NE(view(), nullptr);
  const fs::path bid = j.package().bidFolderText();
  ASSERT_EQ(bid.parent_path(), folders.bids);

  // The document, imported from the user's folder and assigned to the review part.
  ASSERT_NO_FATAL_FAILURE(clickNode("资格审查"));
  const fs::path mine = folders.userPdf("资格证明文件.pdf", 2);
  j.ui.files.push_back(mine);
  ASSERT_NO_FATAL_FAILURE(clickDocumentRow(0));
  ASSERT_EQ(j.child<QListWidget>("ListView1")->count(), 2) << j.lastMessage();
  ASSERT_NO_FATAL_FAILURE(clickDocumentRow(1));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});
  document = node("资格审查")->request()->bookMark;
  ASSERT_EQ(fs::path(document).parent_path(), bid);
  // "HRPT" stamps its watermark into the copy.
  if (std::string(c.ca) != "HRPT") {
    EXPECT_EQ(testutil::readFile(document), testutil::readFile(mine));
  }

  // Its review item marked from page 1 to page 2.
  ASSERT_NO_FATAL_FAILURE(clickNode("营业执照"));
  ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn3"));
  ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view(), "下一页"));
  ASSERT_EQ(view()->CurrentPage(), 2);
  ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn1"));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});
  ASSERT_EQ(j.child<QListWidget>("lvPages")->count(), 2);

  // The document sealed.
  ASSERT_NO_FATAL_FAILURE(clickNode("资格审查"));
  ASSERT_NO_FATAL_FAILURE(sealShown(document));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});

  EXPECT_GE(j.ui.pinsAsked, 1u);  // the key's PIN, asked by the seal

  // Encrypted too early: the run stops at the blank item and leaves nothing in the export folder.
  ASSERT_NO_FATAL_FAILURE(j.press("RightButton1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return j.encryptionEnded() && j.ui.texts().size() >= 2; }, 60000))
      << j.lastMessage();
  EXPECT_EQ(j.messages(), (std::vector<std::string>{"请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！",
                                                    "“偏离表->技术偏离表”空白！请补充完整后重新加密！"}));
  EXPECT_TRUE(fs::is_empty(folders.exportFolder));
  EXPECT_NE(tv().Tag, 3);

  // The deviation table: "导入PDF", then sealed.
  ASSERT_NO_FATAL_FAILURE(clickNode("技术偏离表"));
  j.ui.files.push_back(folders.userPdf("技术偏离表.pdf", 1));
  ASSERT_NO_FATAL_FAILURE(clickButton("saasinpdf"));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});
  const fs::path deviation = bid / "techDeviation.pdf";
  ASSERT_TRUE(fs::exists(deviation));
  ASSERT_NO_FATAL_FAILURE(sealShown(deviation));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});

  // The quotation typed into the server's page, saved; the price tables made and sealed.
  ASSERT_NO_FATAL_FAILURE(clickNode("报价部分"));
  QuotationBrowser& page = w().pricePages().browser();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return guitest::pageValue(page, "typeof newSupplierQuotation") == "object"; }, 30000))
      << page.address();
  // The page and, below, the tables carry this package's own identity.
  QTreeWidgetItem* row = w().projectList()->currentItem();
  ASSERT_NE(row, nullptr);
  const std::string packageNo = str(row->text(1)), code = str(row->text(2));
  EXPECT_EQ(guitest::pageValue(page, "document.getElementById('projectCode').textContent"), code);
  EXPECT_EQ(guitest::pageValue(page, "document.getElementById('pageNum').textContent"), packageNo);
  EXPECT_EQ(guitest::pageValue(page, "document.getElementById('projectName').textContent"), c.project);
  guitest::fillSimQuotation(page);
  ASSERT_NO_FATAL_FAILURE(j.press("Pricesave"));
  ASSERT_EQ(j.messages(), std::vector<std::string>{"保存成功"});
  ASSERT_NO_FATAL_FAILURE(j.press("PriceSeal"));
  ASSERT_EQ(j.messages(), std::vector<std::string>{});
  for (auto [table, file] :
       {std::pair{"报价一览表盖章", "price_tbylb.pdf"}, std::pair{"分项报价表盖章", "price_fxbjb.pdf"}}) {
    const std::string text = testutil::run("pdftotext " + testutil::shellQuote((bid / file).string()) + " -").output;
    EXPECT_NE(text.find(c.project), std::string::npos) << file << "\n" << text;
    EXPECT_NE(text.find(code), std::string::npos) << file << "\n" << text;
    ASSERT_NO_FATAL_FAILURE(clickNode(table));
    ASSERT_NO_FATAL_FAILURE(sealShown(bid / file)) << table;
    ASSERT_EQ(j.messages(), std::vector<std::string>{}) << table;
  }
}

// "标书加密": the confirmation, the export-folder window, the PIN, the run to its message.
fs::path ClassicJourney::encrypt() {
  std::map<fs::path, fs::file_time_type> before;
  for (const fs::path& p : j.packages()) before[p] = fs::last_write_time(p);
  const int windows = j.exportWindows;
  // The status bar's progress as the window shows it: forward only, full before the end.
  auto* bar = w().findChild<QProgressBar*>("FProgressBar");
  std::vector<int> shown;
  auto watch = QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { shown.push_back(v); });
  [&] { ASSERT_NO_FATAL_FAILURE(j.press("RightButton1")); }();
  EXPECT_TRUE(QTest::qWaitFor([&] { return j.encryptionEnded() && !j.ui.texts().empty(); }, 120000));
  QObject::disconnect(watch);
  EXPECT_GE(shown.size(), 3u);
  if (shown.size() >= 2) {
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end() - 1)) << "the bar went back during the run";
    EXPECT_EQ(shown[shown.size() - 2], bar->maximum());
  }
  const std::vector<std::string> seen = j.messages();
  EXPECT_FALSE(seen.empty());
  if (!seen.empty()) {
    EXPECT_EQ(seen.front(), "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！");
    EXPECT_EQ(seen.back(), kSuccess);
  }
  EXPECT_EQ(j.exportWindows, windows + 1);
  EXPECT_EQ(tv().Tag, 3);
  EXPECT_TRUE(buttonHighlighted(encryptButton()));
  EXPECT_EQ(encryptButton()->font(), w().font()) << str(encryptButton()->font().toString());
  // One package written by this run (a run in the same second as the one before takes its name).
  std::vector<fs::path> written;
  for (const fs::path& p : j.packages())
    if (!before.count(p) || before[p] != fs::last_write_time(p)) written.push_back(p);
  EXPECT_EQ(written.size(), 1u);
  return written.empty() ? fs::path() : written.front();
}

// Every document of the package, opened with outside tools, is the file in the bid folder.
void ClassicJourney::openedPackageHoldsTheDocuments(const fs::path& package, const std::string& tag) {
  ASSERT_FALSE(package.empty());
  const fs::path bid = j.package().bidFolderText();
  const fs::path out = folders.work / tag;
  auto r = programtest::openWithOutsideTools(package, folders.keyPem(), out, false);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("OK"), std::string::npos) << r.output;
  for (const fs::path& d :
       {fs::path(document), bid / "techDeviation.pdf", bid / "price_tbylb.pdf", bid / "price_fxbjb.pdf"}) {
    fs::path opened = out / "docs" / "bid" / d.filename();
    ASSERT_TRUE(fs::exists(opened)) << opened << "\n" << r.output;
    EXPECT_EQ(testutil::readFile(opened), testutil::readFile(d)) << d;
  }
}

// Another package from the list: nothing of the one before shows.
void ClassicJourney::secondPackageIsClean() {
  const ClassicCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(j.backToList());
  ASSERT_NO_FATAL_FAILURE(j.openPackage(c.secondProject));
  EXPECT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(c.secondProject)});
  EXPECT_NE(j.state().gCA, std::string(c.ca));
  auto* pages = j.child<QListWidget>("lvPages");
  EXPECT_EQ(pages->count(), 0);
  EXPECT_FALSE(pages->isVisible());
  EXPECT_FALSE(j.child<QWidget>("BitBtn3")->isVisible());
  EXPECT_FALSE(j.child<QWidget>("BitBtn1")->isVisible());
  EXPECT_TRUE(j.child<QWidget>("pnlBj")->findChild<QLabel*>("LblBJCaption")->text().isEmpty());
  auto* list = j.child<QListWidget>("ListView1");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(str(list->item(0)->text()), "导入标书文件...");
  tv().forEach([&](TreeNode& n) {
    if (n.request()) {
      EXPECT_TRUE(n.request()->bookMark.empty()) << n.text();
    }
  });
  EXPECT_EQ(node("报价一览表盖章"), nullptr);
  EXPECT_EQ(j.child<QWidget>("PnlOCX")->findChildren<SealPdfView*>().size(), 1u);
  EXPECT_EQ(w().signingFrames().host(c.ca), nullptr);
  EXPECT_FALSE(j.child<QWidget>("imgEncrypt")->isVisible());
  // The encrypt button is no longer marked, and wears the window's font as before.
  EXPECT_FALSE(buttonHighlighted(encryptButton()));
  EXPECT_EQ(encryptButton()->font(), w().font()) << str(encryptButton()->font().toString());
  // Its document list and marks are its own: a document imported there is not the first one.
  ASSERT_NO_FATAL_FAILURE(clickNode("资格审查"));
  EXPECT_EQ(j.child<QListWidget>("ListView1")->count(), 1);
  ASSERT_NO_FATAL_FAILURE(j.backToList());
}

// Back on the first package: the encryption undone from the encrypted mark's menu, the bid
// encrypted again.
void ClassicJourney::undoAndEncryptAgain() {
  const ClassicCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(j.openPackage(c.project));
  EXPECT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(c.project)});
  EXPECT_EQ(tv().Tag, 3);
  QWidget* mark = j.child<QWidget>("imgEncrypt");
  ASSERT_TRUE(mark->isVisible());
  // A change is refused while the bid is encrypted.
  ASSERT_NO_FATAL_FAILURE(clickNode("营业执照"));
  ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn3"));
  EXPECT_EQ(j.messages(), std::vector<std::string>{std::string(kEncryptedChangeMessage)});
  ASSERT_NO_FATAL_FAILURE(clickNode("技术偏离表"));
  j.ui.files.push_back(folders.userPdf("另一偏离表.pdf", 1));
  ASSERT_NO_FATAL_FAILURE(clickButton("saasinpdf"));
  EXPECT_EQ(j.messages(), std::vector<std::string>{std::string(kEncryptedChangeMessage)});
  EXPECT_EQ(j.ui.files.size(), 1u);  // no file was asked for
  j.ui.files.clear();
  // The mark's menu: "撤销加密", in the menu's own plain text (not the mark's red bold).
  QTimer choose;
  choose.setInterval(30);
  bool menuShown = false, menuPlain = false;
  QObject::connect(&choose, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    menuShown = true;
    menuPlain = !menu->font().bold() && menu->palette().color(QPalette::Text) != QColor(Qt::red) &&
                menu->palette().color(QPalette::WindowText) != QColor(Qt::red);
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8("撤销加密"))
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  });
  choose.start();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, mark->rect().center(),
                              mark->mapToGlobal(mark->rect().center()));
  QApplication::sendEvent(mark, &menuEvent);
  choose.stop();
  EXPECT_TRUE(menuShown);
  EXPECT_TRUE(menuPlain);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tv().Tag != 3; }, 10000)) << j.lastMessage();
  j.messages();
  EXPECT_FALSE(mark->isVisible());
  const fs::path again = encrypt();
  ASSERT_NO_FATAL_FAILURE(openedPackageHoldsTheDocuments(again, "second"));
}

TEST_P(ClassicJourney, FromTheLoginWindowToAnOpenedBidPackage) {
  j.run([this](programtest::ProgramRun&) {
    ASSERT_NO_FATAL_FAILURE(journeyToTheBidPackage());
    const fs::path package = encrypt();
    ASSERT_NO_FATAL_FAILURE(openedPackageHoldsTheDocuments(package, "first"));
    if (!GetParam().secondProject) return;
    ASSERT_NO_FATAL_FAILURE(secondPackageIsClean());
    ASSERT_NO_FATAL_FAILURE(undoAndEncryptAgain());
  });
}

INSTANTIATE_TEST_SUITE_P(
    EveryClassicPackage, ClassicJourney,
    ::testing::Values(ClassicCase{"HRPT", "HRPT", "福州市数据中心设备采购项目", "介质盖章", "福州市教育装备采购项目"},
                      ClassicCase{"FJCA_KT", "FJCA_KT", "福州市教育装备采购项目", "介质盖章", nullptr},
                      ClassicCase{"BJCA", "BJCA", "北京市档案数字化服务项目", "电子签章", nullptr},
                      ClassicCase{"FJCA", "FJCA", "泉州市医疗设备采购项目", "电子签章", "福州市数据中心设备采购项目"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
