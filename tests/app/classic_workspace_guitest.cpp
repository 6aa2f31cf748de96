// The classic workflow in the program, offscreen, built by the program's own composition root
// against platform-sim and the software CA: the demo account logs in through the login window,
// a classic package opened from the project list shows the outline the simulator sent, PDFs
// are imported (a non-PDF, an oversize file and a duplicate refused with their messages) and
// assigned to the review parts, a page range is marked, and a document is sealed through the
// package authority's frame. The files on disk are checked with qpdf and pdftoppm. The same
// for a package of each authority.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/classic_workspace_page.h"
#include "gui/frame_holder.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/pdf_kinds.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"
#include "workspace/classic/outline_shape.h"
#include "workspace/classic/page_marks.h"
#include "workspace/package/package_identity.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

// The outline the simulator sends here: two review parts and a deviation part.
constexpr const char* kOutlineReply = R"({"reply":{"code":"200","msg":"成功","data":{"updateVersion":"1",
  "evaluation":[{"title":"资格审查","context":[{"title":"营业执照","requestId":"1001","scoreRange":"0","context":"<p>营业执照副本</p>"}]},
                {"title":"技术部分","context":[{"title":"技术方案","requestId":"2001","scoreRange":"0-10","context":"<p>技术方案</p>"}]}],
  "deviation":[{"title":"偏离表","children":[{"title":"技术偏离表","requestPath":"","actionType":1,"sealNeed":1}]}]}}})";
constexpr const char* kOutlineShape =
    "资格审查[2]{1}(营业执照[0]{1001}) 技术部分[2]{2}(技术方案[0]{2001}) 偏离表[14]{98}(技术偏离表[16]{9800}) "
    "报价部分[4]{99}";

// The verification as the simulator gives it, with a file limit of 1 MiB.
constexpr const char* kVerification = R"({"merge":{"data":{"result":"true","message":"政府采购云平台（模拟）",
  "client":{"quenby":{"version":"VQN5.0.47.27","url":"http://127.0.0.1/download/quenby-setup.exe","fileHash":"9e107d9d372bb6826bd81d3542a419d6"}},
  "calogin":"0","caType":"HRPT","totalSize":"300","singleSize":"1","subSize":"50","singleAttachSize":"100",
  "allAttachSize":"500","attachCount":"20","attachmentExt":{"type01":[{"arrayName":"pdf"}]}}}})";

std::string str(const QString& s) { return s.toUtf8().toStdString(); }

using programtest::click;

struct CaCase {
  const char* ca;
  const char* project;
  const char* packageId;
  const char* sealTool;  // the seal control's tool that seals with the key
  bool callsBack;        // the frame reports the seal to the outline
};

class ClassicProgram : public ::testing::TestWithParam<CaCase> {
 public:
  void scenario();

 protected:
  testutil::TempDir scenarioDir;
  testsim::SimProcess sim{{"--scenario", scenarioDir.path().string()}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ProgramUi& ui = run.ui;  // the user's answers to every dialog
  const fs::path work = folder.work;
  MainWindow* w = nullptr;

  void SetUp() override {
    testutil::writeFile(scenarioDir / "rf_getAllRequests.json", kOutlineReply);
    testutil::writeFile(scenarioDir / "rf_verification.json", kVerification);
  }

  // The program from its login step: the user logs in with the demo account; then the main
  // window's step runs the scenario in its event loop and closes the window.
  void runProgram() {
    run.run([this](programtest::ProgramRun& r) {
      w = &r.window();
      scenario();
    });
    w = nullptr;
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
  void openPackage(const std::string& project) {
    QTreeWidget* lv = w->projectList();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (str(lv->topLevelItem(i)->text(0)) == project) row = lv->topLevelItem(i);
    ASSERT_NE(row, nullptr) << project;
    QPoint at = lv->visualItemRect(row).center();
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(w->pageControl()->currentIndex(), 1) << (ui.texts().empty() ? "" : ui.texts().back());
  }
  void clickNode(std::initializer_list<int> path) { programtest::clickNode(*w, path); }
  void clickDocumentRow(int row) { programtest::clickDocumentRow(*w, row); }
  void import(const fs::path& file) {
    ui.files.push_back(file);
    clickDocumentRow(0);
  }
  std::string pdf(const char* name, int pages) { return programtest::pdf(work, name, pages).string(); }
  SealPdfView* view() {
    QWidget* host = w->signingFrames().host(GetParam().ca);
    return host ? host->findChild<SealPdfView*>() : nullptr;
  }
};

TEST_P(ClassicProgram, ImportsAssignsMarksAndSeals) { runProgram(); }

void ClassicProgram::scenario() {
  const CaCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openPackage(c.project));
  // The guide was shown; the package's frame fills the host panel, the only frame there.
  EXPECT_EQ(messages(), std::vector<std::string>{simguide::shownFor(c.project)});
  QWidget* host = w->signingFrames().host(c.ca);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->parentWidget(), child<QWidget>("PnlOCX"));
  EXPECT_EQ(w->findChild<QWidget*>("PnlOCX")->findChildren<SealPdfView*>().size(), 1);
  EXPECT_EQ(outlinetest::shape(w->state().tv), kOutlineShape);
  auto* tv = child<WorkspaceTreeView>("tv");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tv->topLevelItemCount() == 4; }, 5000));
  EXPECT_EQ(str(tv->topLevelItem(1)->text(0)), "技术部分");
  EXPECT_EQ(run.package().packageId(), c.packageId);

  // The deviation item, under every authority: "导入PDF" copies the chosen PDF into the bid
  // folder as "techDeviation.pdf" ("HRPT" watermarks the copy) and the frame shows it.
  ASSERT_NO_FATAL_FAILURE(clickNode({2, 0}));
  auto* importDeviation = child<QPushButton>("saasinpdf");
  ASSERT_TRUE(importDeviation->isVisibleTo(w));
  const std::string deviation = pdf("技术偏离.pdf", 2);
  ui.files.push_back(deviation);
  QTest::mouseClick(importDeviation, Qt::LeftButton);
  EXPECT_EQ(messages(), std::vector<std::string>{});
  const fs::path copy = run.package().bidFolder() / "techDeviation.pdf";
  ASSERT_TRUE(fs::exists(copy));
  TreeNode* deviationItem = w->state().tv.top(2)->child(0);
  EXPECT_EQ(deviationItem->state(), 17);
  EXPECT_EQ(testutil::readFile(copy) != testutil::readFile(deviation), std::string(c.ca) == "HRPT");
  EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(copy.string()) + " >/dev/null 2>&1").exitCode, 0);
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->pageCount(), 2);

  // Sealed right after the import: the seal goes into the copy and, where the frame reports
  // seals, the item turns sealed.
  {
    QAction* tool = view()->toolAction(c.sealTool);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->isEnabled());
    tool->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view()->placing(); }, 5000)) << messages().size();
    view()->clickAt({1, 300, 400});
    ASSERT_TRUE(QTest::qWaitFor([&] { return softca::countSeals(copy) == 1; }, 10000)) << messages().size();
    if (c.callsBack) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return deviationItem->state() == 8; }, 5000));
    }
    EXPECT_EQ(messages(), std::vector<std::string>{});
  }

  // Part 1 selected: the document list offers the import entry.
  ASSERT_NO_FATAL_FAILURE(clickNode({0}));
  auto* list = child<QListWidget>("ListView1");
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(str(list->item(0)->text()), "导入标书文件...");
  EXPECT_EQ(str(child<QWidget>("pnlBj")->findChild<QLabel*>("LblBJCaption")->text()), "资格审查");

  std::string a = pdf("资格证明.pdf", 2), b = pdf("技术\"方案\"\\甲.pdf", 3);
  ASSERT_NO_FATAL_FAILURE(import(a));
  ASSERT_NO_FATAL_FAILURE(import(b));
  EXPECT_EQ(messages(), std::vector<std::string>{});
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(str(list->item(2)->text()), "技术\"方案\"\\甲.pdf");

  // Refused: a non-PDF, a file over the server's 1 MiB, the same content again.
  fs::path note = work / "说明.pdf", big = work / "big.pdf", again = work / "again.pdf";
  testutil::writeFile(note, "plain text");
  testutil::writeFile(big, "%PDF-1.4\n" + std::string(1048576, 'x'));
  fs::copy_file(a, again);
  for (const fs::path& f : {note, big, again}) ASSERT_NO_FATAL_FAILURE(import(f));
  EXPECT_EQ(messages(), (std::vector<std::string>{"不是有效的PDF文件，无法导入！", "文件大小不得超过1兆！",
                                                  "文件重复，请重新选择文件！"}));
  EXPECT_EQ(list->count(), 3);
  // Refused with the reason, before anything is copied: a locked PDF, one cut short, one
  // without a page. The bid folder and the list file stay as they were.
  const auto bidFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(run.package().bidFolder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = bidFiles();
  const std::string listBefore = testutil::readFile(run.package().workingFile(WorkingFile::FileList));
  fs::path locked = pdfkinds::encryptedPdf(work / "加密标书.pdf", "secret", "owner");
  fs::path cut = pdfkinds::write(work / "半截.pdf", pdfkinds::cutShortPdf());
  fs::path blank = pdfkinds::write(work / "空白.pdf", pdfkinds::soundPdf(0));
  for (const fs::path& f : {locked, cut, blank}) ASSERT_NO_FATAL_FAILURE(import(f));
  EXPECT_EQ(messages(), (std::vector<std::string>{"“加密标书.pdf”不是有效的PDF文件（需要密码才能打开），无法导入！",
                                                  "“半截.pdf”不是有效的PDF文件（文件已损坏），无法导入！",
                                                  "“空白.pdf”不是有效的PDF文件（没有页面），无法导入！"}));
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(bidFiles(), filesBefore);
  EXPECT_EQ(testutil::readFile(run.package().workingFile(WorkingFile::FileList)), listBefore);
  // The PDF dialogs opened where the last one ended: the first (the deviation's) in the
  // documents folder, every later one in the folder the files came from.
  ASSERT_GE(ui.dialogStarts.size(), 2u);
  EXPECT_NE(ui.dialogStarts.front(), work);
  EXPECT_EQ(ui.dialogStarts.back(), work);

  // Both documents assigned, one to each review part.
  ASSERT_NO_FATAL_FAILURE(clickDocumentRow(1));
  ASSERT_NO_FATAL_FAILURE(clickNode({1}));
  ASSERT_NO_FATAL_FAILURE(clickDocumentRow(2));
  const std::string docA = w->state().tv.top(0)->request()->bookMark, docB = w->state().tv.top(1)->request()->bookMark;
  EXPECT_EQ(fs::path(docA).parent_path(), run.package().bidFolder());
  EXPECT_EQ(w->state().tv.top(0)->state(), 3);
  EXPECT_EQ(w->state().tv.top(1)->state(), 3);
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->pageCount(), 3);  // part 2's document is shown

  // A page range on the review item of part 1: start on page 1, end on page 2.
  ASSERT_NO_FATAL_FAILURE(clickNode({0, 0}));
  auto* start = child<QPushButton>("BitBtn3");
  auto* end = child<QPushButton>("BitBtn1");
  ASSERT_TRUE(start->isVisibleTo(w) && start->isEnabled());
  EXPECT_EQ(view()->pageCount(), 2);
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(end->isEnabled());
  ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view(), "下一页"));
  ASSERT_EQ(view()->CurrentPage(), 2);
  QTest::mouseClick(end, Qt::LeftButton);
  EXPECT_EQ(messages(), std::vector<std::string>{});
  auto* pages = child<QListWidget>("lvPages");
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(w->state().tv.top(0)->child(0)->state(), 1);
  const std::string marks = w->state().tv.top(0)->child(0)->request()->bookMark;
  EXPECT_EQ(pageMarkEntries(marks).size(), 2u);
  EXPECT_TRUE(str(pages->item(0)->text()).starts_with("开始位置："));
  EXPECT_TRUE(str(pages->item(1)->text()).starts_with("结束位置："));

  // Seal part 1's document with the key: the tool, the PIN, a click on the page shown.
  ASSERT_NO_FATAL_FAILURE(clickNode({0}));
  ASSERT_EQ(view()->pageCount(), 2);
  QAction* tool = view()->toolAction(c.sealTool);
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->isEnabled());
  tool->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view()->placing(); }, 5000)) << messages().size();
  const int sealPage = view()->CurrentPage();
  view()->clickAt({sealPage, 300, 400});
  ASSERT_TRUE(QTest::qWaitFor([&] { return softca::countSeals(docA) == 1; }, 10000));
  if (c.callsBack) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state().tv.top(0)->state() == 7; }, 5000));
  }
  EXPECT_EQ(messages(), std::vector<std::string>{});
  EXPECT_EQ(softca::countSeals(docB), 0);

  // The sealed file is sound and shows the seal when rendered.
  EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(docA) + " >/dev/null 2>&1").exitCode, 0);
  fs::path png = work / "page";
  ASSERT_EQ(testutil::run("pdftoppm -r 72 -f " + std::to_string(sealPage) + " -l " + std::to_string(sealPage) +
                          " -png -singlefile " + testutil::shellQuote(docA) + " " + testutil::shellQuote(png.string()))
                .exitCode,
            0);
  QImage page(QString::fromStdString(png.string() + ".png"));
  ASSERT_FALSE(page.isNull());
  int red = 0;
  for (int y = 380; y < 420; ++y)
    for (int x = 300 - int(softca::kSealSize / 2); x < 300 - int(softca::kSealSize / 2) + 8; ++x) {
      QColor px = page.pixelColor(x, y);
      red += px.red() > 150 && px.green() < 110 && px.blue() < 110;
    }
  EXPECT_GT(red, 0);

  // On disk: the outline with its images and marks, the document list with the names as chosen.
  std::string tree = common::ansiToUtf8(testutil::readFile(run.package().workingFile(WorkingFile::Tree)));
  EXPECT_NE(tree.find("tree2xml"), std::string::npos);
  std::string sealedImage = c.callsBack ? "7" : "3";
  EXPECT_NE(tree.find(R"(text="资格审查" imageIndex=")" + sealedImage + R"(" selectedIndex=")" + sealedImage + "\""),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find(R"(text="营业执照" imageIndex="1" selectedIndex="1")"), std::string::npos);
  EXPECT_NE(tree.find("bookMark=\"" + marks + "\""), std::string::npos);
  std::string filelist = common::ansiToUtf8(testutil::readFile(run.package().workingFile(WorkingFile::FileList)));
  EXPECT_NE(filelist.find(R"("caption":"技术\"方案\"\\甲.pdf")"), std::string::npos) << filelist;
}

INSTANTIATE_TEST_SUITE_P(EveryAuthority, ClassicProgram,
                         ::testing::Values(CaCase{"HRPT", "福州市数据中心设备采购项目", "PKG-CLASSIC-01", "10", true},
                                           CaCase{"FJCA_KT", "福州市教育装备采购项目", "PKG-CLASSIC-KT", "4", true},
                                           CaCase{"BJCA", "北京市档案数字化服务项目", "PKG-CLASSIC-BJCA", "1", false},
                                           CaCase{"FJCA", "泉州市医疗设备采购项目", "PKG-CLASSIC-FJCA", "1", false}),
                         [](const auto& info) { return std::string(info.param.ca); });

}  // namespace
