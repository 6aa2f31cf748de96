// Packages opened one after another in one session of the program (built by its composition
// root, offscreen, against platform-sim and the software CA), each by another way: a double
// click, "上传文件", "标书应答", the "投标管理" tab. Every opening starts from a clean
// workspace: no marks, mark buttons, captions, requirement, documents, upload-tree captions or
// buttons of the package before, no quotation page of another package, and only the new
// package's frame in the document panel.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/frame_holder.h"
#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca_fixtures.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHrpt = "福州市数据中心设备采购项目";
constexpr const char* kKt = "福州市教育装备采购项目";
constexpr const char* kBjca = "北京市档案数字化服务项目";
constexpr const char* kFjca = "泉州市医疗设备采购项目";
constexpr const char* kHosted = "福建省政务云运维服务采购项目";

std::string str(const QString& s) { return s.toUtf8().toStdString(); }

class PackageSwitch : public ::testing::Test {
 public:
  void scenario();

 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ProgramUi& ui = run.ui;  // the user's answers to every dialog
  MainWindow* w = nullptr;
  HostedWorkspacePage* hosted = nullptr;

  void SetUp() override { run.login = programtest::Login::AsTheLoginLeft; }
  void runProgram() {
    run.run([this](programtest::ProgramRun& r) {
      w = &r.window();
      hosted = r.program().hostedWorkspace();
      ASSERT_NE(hosted, nullptr);
      scenario();
    });
    w = nullptr;
    hosted = nullptr;
  }

  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  template <typename T>
  T* child(const char* name) {
    return programtest::child<T>(w, name);
  }
  bool shown(const char* name) { return child<QWidget>(name)->isVisibleTo(w); }

  // A click on the package's row in the project list; a double click when asked.
  void selectRow(const char* project, bool open = false) {
    QTreeWidget* lv = w->projectList();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (str(lv->topLevelItem(i)->text(0)) == project) row = lv->topLevelItem(i);
    ASSERT_NE(row, nullptr) << project;
    QPoint at = lv->visualItemRect(row).center();
    programtest::click(lv->viewport(), at);
    if (open) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
  }
  // A click on the tool button of that action.
  void press(const char* name) {
    QAction* a = programtest::action(w, name);
    ASSERT_NE(a, nullptr) << name;
    QWidget* button = nullptr;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
      if (!button) button = bar->widgetForAction(a);
    ASSERT_TRUE(button && button->isVisibleTo(w)) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void openedWithGuide(const char* project) {
    EXPECT_EQ(messages(), std::vector<std::string>{simguide::shownFor(project)});
    EXPECT_EQ(w->pageControl()->currentIndex(), 1);
  }
  size_t framesInPanel() { return child<QWidget>("PnlOCX")->findChildren<SealPdfView*>().size(); }
  SealPdfView* classicView(const char* ca) {
    QWidget* host = w->signingFrames().host(ca);
    return host ? host->findChild<SealPdfView*>() : nullptr;
  }

  // Nothing of a classic package shows: marks, mark buttons, captions, requirement, documents.
  void expectClassicPageClean() {
    auto* pages = child<QListWidget>("lvPages");
    EXPECT_EQ(pages->count(), 0);
    EXPECT_FALSE(pages->isVisibleTo(w));
    EXPECT_FALSE(shown("BitBtn3"));
    EXPECT_FALSE(shown("BitBtn1"));
    EXPECT_TRUE(child<QWidget>("pnlBj")->findChild<QLabel*>("LblBJCaption")->text().isEmpty());
    EXPECT_TRUE(child<QTextBrowser>("WebBrowser1")->toPlainText().isEmpty());
    // A start mark pressed now is not taken, and says nothing.
    child<QPushButton>("BitBtn3")->click();
    EXPECT_EQ(messages(), std::vector<std::string>{});
  }
  // Nothing of the hosted package shows.
  void expectHostedPageClean() {
    EXPECT_TRUE(w->state().tvsaas.empty());
    EXPECT_TRUE(w->state().tvpsx.empty());
    EXPECT_TRUE(child<QLabel>("nodetext")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>("affixname")->text().isEmpty());
    EXPECT_EQ(hosted->frames().kt(), nullptr);
    EXPECT_EQ(hosted->frames().hrpt(), nullptr);
  }
  // Only the package's own frame is in the panel, and it shows no document.
  void expectOnlyFrame(const char* ca) {
    EXPECT_EQ(framesInPanel(), 1u);
    for (const char* other : {"HRPT", "FJCA_KT", "BJCA", "FJCA"})
      EXPECT_EQ(w->signingFrames().host(other) != nullptr, std::string(other) == ca) << other;
    ASSERT_NE(classicView(ca), nullptr);
    EXPECT_EQ(classicView(ca)->pageCount(), 0);
  }
  void expectFreshDocumentList() {
    auto* list = child<QListWidget>("ListView1");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(str(list->item(0)->text()), "导入标书文件...");
  }
};

TEST_F(PackageSwitch, EveryOpeningStartsFromACleanWorkspace) { runProgram(); }

void PackageSwitch::scenario() {
  // The HRPT package by double click: a document assigned to the review part, a range marked.
  ASSERT_NO_FATAL_FAILURE(selectRow(kHrpt, true));
  openedWithGuide(kHrpt);
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0}));
  ui.files.push_back(programtest::pdf(folder.work, "资格证明.pdf", 2));
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 0));
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 1));
  ASSERT_EQ(w->state().tv.top(0)->state(), 3);
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0, 0}));
  QTest::mouseClick(child<QPushButton>("BitBtn3"), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(classicView("HRPT"), "下一页"));
  QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
  ASSERT_EQ(messages(), std::vector<std::string>{});
  ASSERT_EQ(child<QListWidget>("lvPages")->count(), 2);
  EXPECT_EQ(str(child<QListWidget>("lvPages")->item(0)->text()), "开始位置：1");
  const std::string marks = w->state().tv.top(0)->child(0)->request()->bookMark;
  // The price part shows the package's quotation page.
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {2}));
  const std::string quotation = w->state().priceurl;
  ASSERT_NE(quotation.find(run.package().packageId()), std::string::npos);
  ASSERT_EQ(w->pricePages().browser().address(), quotation);

  // The hosted package by "上传文件": the classic frame, marks and buttons are gone.
  ASSERT_NO_FATAL_FAILURE(press("btnPrjList"));
  ASSERT_NO_FATAL_FAILURE(selectRow(kHosted));
  ASSERT_NO_FATAL_FAILURE(press("btnSaasXY"));
  openedWithGuide(kHosted);
  EXPECT_TRUE(w->state().tv.empty());
  // The classic package's quotation page would save into this package's files.
  EXPECT_EQ(w->pricePages().browser().address(), "about:blank");
  ASSERT_NO_FATAL_FAILURE(expectClassicPageClean());
  EXPECT_EQ(framesInPanel(), 1u);
  EXPECT_EQ(w->signingFrames().host("HRPT"), nullptr);
  ASSERT_NE(hosted->frames().kt(), nullptr);
  // A file imported: the frame shows it.
  programtest::choose(hosted->uploadTree(), programtest::byId(w->state().tvsaas, "2001"));
  ASSERT_TRUE(shown("saasinpdf"));
  ui.files.push_back(programtest::pdf(folder.work, "投标函.pdf", 2));
  programtest::click(child<QPushButton>("saasinpdf"));
  ASSERT_EQ(messages(), std::vector<std::string>{});
  EXPECT_FALSE(hosted->frames().kt()->frame().hint().empty());
  EXPECT_FALSE(child<QLabel>("nodetext")->text().isEmpty());

  // The FJCA_KT package by "标书应答": nothing of the hosted package, a fresh document list.
  ASSERT_NO_FATAL_FAILURE(press("ToolButton4"));
  ASSERT_NO_FATAL_FAILURE(selectRow(kKt));
  ASSERT_NO_FATAL_FAILURE(press("btnBidMng"));
  openedWithGuide(kKt);
  expectHostedPageClean();
  ASSERT_NO_FATAL_FAILURE(expectOnlyFrame("FJCA_KT"));
  ASSERT_NO_FATAL_FAILURE(expectClassicPageClean());
  ASSERT_NO_FATAL_FAILURE(expectFreshDocumentList());
  EXPECT_FALSE(shown("saasinpdf"));

  // The BJCA package through the "投标管理" tab, then the FJCA package by double click.
  ASSERT_NO_FATAL_FAILURE(press("btnPrjList"));
  ASSERT_NO_FATAL_FAILURE(selectRow(kBjca));
  QTabBar* tabs = w->pageControl()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  openedWithGuide(kBjca);
  ASSERT_NO_FATAL_FAILURE(expectOnlyFrame("BJCA"));
  ASSERT_NO_FATAL_FAILURE(expectClassicPageClean());
  ASSERT_NO_FATAL_FAILURE(expectFreshDocumentList());
  ASSERT_NO_FATAL_FAILURE(press("btnPrjList"));
  ASSERT_NO_FATAL_FAILURE(selectRow(kFjca, true));
  openedWithGuide(kFjca);
  ASSERT_NO_FATAL_FAILURE(expectOnlyFrame("FJCA"));
  ASSERT_NO_FATAL_FAILURE(expectClassicPageClean());

  // The HRPT package again by "标书应答": its own document and marks, nothing else.
  ASSERT_NO_FATAL_FAILURE(press("btnPrjList"));
  ASSERT_NO_FATAL_FAILURE(selectRow(kHrpt));
  ASSERT_NO_FATAL_FAILURE(press("btnBidMng"));
  openedWithGuide(kHrpt);
  expectHostedPageClean();
  EXPECT_EQ(framesInPanel(), 1u);
  ASSERT_EQ(child<QListWidget>("ListView1")->count(), 2);
  EXPECT_EQ(w->pricePages().browser().address(), quotation);
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0, 0}));
  ASSERT_EQ(child<QListWidget>("lvPages")->count(), 2);
  EXPECT_EQ(w->state().tv.top(0)->child(0)->request()->bookMark, marks);
  EXPECT_TRUE(shown("BitBtn3"));
  EXPECT_EQ(classicView("HRPT")->pageCount(), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

}  // namespace
