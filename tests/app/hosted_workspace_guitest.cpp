// The hosted workflow in the program's main window, offscreen, built by the program's own
// composition root against platform-sim and the software CA: opening the hosted package,
// importing into the upload tree (and the refusals), an attachment, the template download,
// marking every review item, the hosted quotation pages giving their price PDFs, the seal step
// with seals placed by click, leaving and entering again, and a re-import that undoes a seal.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

#include "app/program.h"
#include "common/text.h"
#include "core/fingerprint.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/program_run.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "platform/atomic_file.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/software_ca.h"
#include "platform/softca_fixtures.h"
#include "support/hosted_steps.h"
#include "support/pdf_kinds.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/quotation_bridge.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::byId;
using programtest::byText;
using programtest::choose;

namespace {

// The program built by its composition root on a folder of its own, run from its main-window
// step as the login leaves it; only the simulator, the key store and the user's answers stand in.
class HostedProgram : public ::testing::Test {
 public:
  void fromOpeningToASealedBidAndBack();

 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ProgramUi& ui = run.ui;  // the user's answers to every dialog
  const fs::path work = folder.work;
  MainWindow* w = nullptr;
  HostedWorkspacePage* hosted = nullptr;

  void SetUp() override { run.login = programtest::Login::AsTheLoginLeft; }
  // Runs the program to its main window and the scenario inside its event loop; the window is
  // closed (the closing question answered) when the scenario ends, however it ends.
  void runProgram(void (HostedProgram::*scenario)()) {
    run.run([this, scenario](programtest::ProgramRun& r) {
      w = &r.window();
      hosted = r.program().hostedWorkspace();
      ASSERT_NE(hosted, nullptr);
      (this->*scenario)();
    });
    w = nullptr;
    hosted = nullptr;
  }

  MainWindowState& state() { return w->state(); }
  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.erase(std::remove_if(ui.asked.begin(), ui.asked.end(),
                                  [](const auto& a) {
                                    return a.kind == "message" || a.kind == "confirm" || a.kind == "ask";
                                  }),
                   ui.asked.end());
    return out;
  }
  void openHostedRow() {
    QTreeWidget* lv = w->projectList();
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == QString::fromUtf8("福建省政务云运维服务采购项目")) {
        QPoint at = lv->visualItemRect(lv->topLevelItem(i)).center();
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
      }
    QApplication::processEvents();
  }
  QAction* action(const char* name) { return programtest::action(w, name); }
  template <typename T>
  T* child(const char* name) {
    return programtest::child<T>(w, name);
  }
  fs::path pdf(const std::string& name, int pages) { return programtest::pdf(work, name, pages); }
  void importInto(const std::string& id, const fs::path& file) {
    choose(hosted->uploadTree(), byId(state().tvsaas, id));
    ASSERT_TRUE(child<QPushButton>("saasinpdf")->isVisibleTo(w));
    ui.files.push_back(file);
    child<QPushButton>("saasinpdf")->click();
  }
  FrameHost* kt() { return hosted->frames().kt(); }
  int shownState(WorkspaceTreeView* view, TreeNode* node) {
    QApplication::processEvents();
    QTreeWidgetItem* item = view->itemOf(node);
    return item ? item->data(0, WorkspaceTreeView::kStateRole).toInt() : -1;
  }
};

TEST_F(HostedProgram, FromOpeningThePackageToASealedBidAndBack) {
  runProgram(&HostedProgram::fromOpeningToASealedBidAndBack);
}

void HostedProgram::fromOpeningToASealedBidAndBack() {
  openHostedRow();
  ASSERT_EQ(messages(), std::vector<std::string>{simguide::shownFor("福建省政务云运维服务采购项目")});
  EXPECT_EQ(state().package.hostedStep(), HostedStep::Upload);
  EXPECT_EQ(w->pageControl()->currentIndex(), 1);
  EXPECT_EQ(state().tvsaas.size(), 7u);
  EXPECT_EQ(hosted->uploadTree()->topLevelItemCount(), 2);
  ASSERT_NE(kt(), nullptr);  // the package's authority is "FJCA_KT"
  EXPECT_FALSE(action("btnSaasGZ")->isEnabled());
  EXPECT_TRUE(action("btnSaasydxy")->isEnabled());

  // "响应" before every file is there names the first missing one.
  action("btnSaasydxy")->trigger();
  EXPECT_EQ(messages(), std::vector<std::string>{"请完成所有响应后操作，此项未响应：投标函!"});

  // Refused: not a PDF, and a PDF over the size limit; nothing imported.
  testutil::writeFile(work / "说明.pdf", "just text");
  importInto("2001", work / "说明.pdf");
  std::string big = "%PDF-1.4\n";
  big.resize(1048577, ' ');
  testutil::writeFile(work / "大文件.pdf", big);
  importInto("2001", work / "大文件.pdf");
  EXPECT_EQ(messages(), (std::vector<std::string>{"不是有效的PDF文件，无法导入！", "文件大小不得超过1兆！"}));
  EXPECT_EQ(byId(state().tvsaas, "2001")->state(), 9);
  // Refused with the reason before anything is copied: a locked PDF, one cut short, one
  // without a page. The item, the bid folder and the tree's file stay as they were.
  const auto folderFiles = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(run.package().bidFolder(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = folderFiles();
  const std::optional<std::string> treeBefore = readWholeFile(run.package().workingFile(WorkingFile::Tree));
  importInto("2001", pdfkinds::encryptedPdf(work / "加密.pdf", "secret", "owner"));
  importInto("2001", pdfkinds::write(work / "半截.pdf", pdfkinds::cutShortPdf()));
  importInto("2001", pdfkinds::write(work / "空白.pdf", pdfkinds::soundPdf(0)));
  EXPECT_EQ(messages(), (std::vector<std::string>{"“加密.pdf”不是有效的PDF文件（需要密码才能打开），无法导入！",
                                                  "“半截.pdf”不是有效的PDF文件（文件已损坏），无法导入！",
                                                  "“空白.pdf”不是有效的PDF文件（没有页面），无法导入！"}));
  EXPECT_EQ(byId(state().tvsaas, "2001")->state(), 9);
  EXPECT_TRUE(byId(state().tvsaas, "2001")->request()->bookMark.empty());
  EXPECT_EQ(folderFiles(), filesBefore);
  EXPECT_EQ(readWholeFile(run.package().workingFile(WorkingFile::Tree)), treeBefore);

  // Three documents imported, copied under new names, watermarked by the frame.
  importInto("2001", pdf("投标函.pdf", 2));
  importInto("2002", pdf("技术方案.pdf", 3));
  importInto("2004", pdf("营业执照.pdf", 1));
  EXPECT_TRUE(messages().empty());
  for (const char* id : {"2001", "2002", "2004"}) {
    TreeNode* n = byId(state().tvsaas, id);
    EXPECT_EQ(n->state(), 10) << id;
    EXPECT_EQ(shownState(hosted->uploadTree(), n), 10) << id;
    EXPECT_TRUE(fs::exists(n->request()->bookMark)) << id;
    EXPECT_EQ(fs::path(n->request()->bookMark).parent_path(), run.package().bidFolder());
  }
  EXPECT_EQ(byId(state().tvsaas, "2002")->request()->importedOriginalFileName, "技术方案.pdf");

  // The PDF dialog opened in the documents folder the first time, and where the last one
  // ended every time after.
  ASSERT_GE(ui.dialogStarts.size(), 2u);
  EXPECT_NE(ui.dialogStarts.front(), work);
  EXPECT_EQ(std::set<fs::path>(ui.dialogStarts.begin() + 1, ui.dialogStarts.end()), std::set<fs::path>{work});
  const size_t pdfDialogs = ui.dialogStarts.size();

  // The attachment: a type it does not accept is refused, a JPG is taken.
  choose(hosted->uploadTree(), byId(state().tvsaas, "2101"));
  ASSERT_TRUE(child<QPushButton>("affixup")->isVisibleTo(w));
  testutil::writeFile(work / "合同.exe", "MZ");
  testutil::writeFile(work / "合同扫描.JPG", "\xFF\xD8\xFF\xE0 jpeg");
  ui.files.push_back(work / "合同.exe");
  child<QPushButton>("affixup")->click();
  EXPECT_EQ(messages(), std::vector<std::string>{"该项不允许上传此后缀文件!"});
  ui.files.push_back(work / "合同扫描.JPG");
  child<QPushButton>("affixup")->click();
  EXPECT_EQ(child<QLabel>("affixname")->text().toStdString(), "合同扫描.JPG");
  // The attachment dialog is a kind of its own: the documents folder first, then its last.
  ASSERT_EQ(ui.dialogStarts.size(), pdfDialogs + 2);
  EXPECT_NE(ui.dialogStarts[pdfDialogs], work);
  EXPECT_EQ(ui.dialogStarts[pdfDialogs + 1], work);
  EXPECT_EQ(byId(state().tvsaas, "2101")->state(), 10);
  // Deleting asks first; the copy stays in the bid folder.
  fs::path copy = byId(state().tvsaas, "2101")->request()->bookMark;
  child<QPushButton>("affixdel")->click();
  EXPECT_EQ(messages(), std::vector<std::string>{"请确定是否删除。选择“确定”则删除，选择“取消”则不删除！"});
  EXPECT_EQ(byId(state().tvsaas, "2101")->state(), 9);
  EXPECT_TRUE(child<QLabel>("affixname")->text().isEmpty());
  EXPECT_TRUE(fs::exists(copy));
  ui.files.push_back(work / "合同扫描.JPG");
  child<QPushButton>("affixup")->click();
  EXPECT_EQ(byId(state().tvsaas, "2101")->state(), 10);
  choose(hosted->uploadTree(), byId(state().tvsaas, "2004"));
  ui.answers.push_back(Answer::Cancel);
  child<QPushButton>("saasdelpdf")->click();
  EXPECT_EQ(byId(state().tvsaas, "2004")->state(), 10);  // cancelled
  child<QPushButton>("saasdelpdf")->click();
  EXPECT_EQ(byId(state().tvsaas, "2004")->state(), 9);
  EXPECT_EQ(messages().size(), 2u);
  importInto("2004", pdf("营业执照.pdf", 1));

  // The deviation template, saved where the user says: the simulator's bytes.
  ui.files.push_back(work / "模板.doc");
  child<QPushButton>("btnDownTemplete")->click();
  auto save = std::find_if(ui.asked.rbegin(), ui.asked.rend(), [](const auto& a) { return a.kind == "saveFile"; });
  ASSERT_NE(save, ui.asked.rend());
  EXPECT_EQ(fs::path(save->text).filename(), "技术偏离表模板.doc");  // the server's name offered
  auto expected = testutil::run("curl -s " + testutil::shellQuote(sim.baseUrl("") + "/__sim/template"));
  ASSERT_FALSE(expected.output.empty());
  EXPECT_EQ(testutil::readFile(work / "模板.doc"), expected.output);
  EXPECT_EQ(messages(), std::vector<std::string>{"偏离表模板已经下载到\r\n【" + (work / "模板.doc").string() + "】"});

  // The response step: every review item mapped to a volume and a page range marked.
  action("btnSaasydxy")->trigger();
  ASSERT_TRUE(messages().empty());
  EXPECT_EQ(w->pageControl()->currentIndex(), 2);
  EXPECT_EQ(state().package.hostedStep(), HostedStep::Response);
  auto* fcpdf = child<QComboBox>("fcpdf");
  ASSERT_EQ(fcpdf->count(), 5);
  programtest::HostedSteps steps{run, folder, *hosted};
  auto mapAndMark = [&](const char* id, const char* volume) {
    ASSERT_NO_FATAL_FAILURE(steps.markItem(byId(state().tvpsx, id), volume));
  };
  mapAndMark("3002", "投标函");  // maps its sibling 3003 to the same volume
  EXPECT_EQ(byId(state().tvpsx, "3003")->request()->fcrequestId, "2001");
  mapAndMark("3003", "投标函");
  mapAndMark("3101", "技术方案");
  EXPECT_TRUE(messages().empty());
  for (const char* id : {"3002", "3003", "3101"}) {
    EXPECT_EQ(byId(state().tvpsx, id)->state(), 1) << id;
    EXPECT_EQ(shownState(hosted->reviewTree(), byId(state().tvpsx, id)), 1) << id;
  }
  EXPECT_EQ(child<QTreeWidget>("lvPagespsx")->topLevelItemCount(), 2);

  // Sealing is refused while the quotation tables have no PDFs.
  action("btnSaasGZ")->trigger();
  EXPECT_EQ(messages(), std::vector<std::string>{"请完成所有响应后操作，此项未标记：无报价pdf文件!"});

  // The hosted quotation pages: the offer typed and saved; the page hands its data to the
  // local page server and the client builds each price PDF under a preview node.
  for (const char* table : {"开标一览表", "分项报价表"})
    ASSERT_NO_FATAL_FAILURE(steps.typeTheQuotation(table, programtest::kHostedOffer));
  EXPECT_TRUE(fs::exists(run.package().bidFolder() / "price_tbylb.pdf"));
  EXPECT_TRUE(fs::exists(run.package().bidFolder() / "price_fxbjb.pdf"));
  EXPECT_TRUE(messages().empty());

  // The seal step: every file that needs a seal gets one by click; the tree follows the frame.
  action("btnSaasGZ")->trigger();
  ASSERT_TRUE(messages().empty());
  EXPECT_EQ(state().package.hostedStep(), HostedStep::Seal);
  EXPECT_TRUE(action("fcShapeBtn9")->isEnabled());
  std::vector<std::string> needSeal;
  state().tvgz.forEach([&](TreeNode& n) {
    if (n.state() == 12) needSeal.push_back(n.request()->requestId);
  });
  EXPECT_EQ(needSeal.size(), 4u);  // 投标函, 技术方案 and the two price PDFs
  EXPECT_EQ(byId(state().tvgz, "2004")->state(), 11);
  EXPECT_EQ(byId(state().tvgz, "2101")->state(), 11);
  for (const std::string& id : needSeal) {
    choose(hosted->sealTree(), byId(state().tvgz, id));
    EXPECT_NE(child<QLabel>("nodetext")->text().toStdString().find(":此项需要盖章"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(steps.sealItem(byId(state().tvgz, id)));
    TreeNode* n = byId(state().tvgz, id);
    EXPECT_EQ(n->state(), 13) << id;
    EXPECT_EQ(shownState(hosted->sealTree(), n), 13) << id;
    EXPECT_EQ(softca::countSeals(n->request()->bookMark), 1) << id;
  }
  std::string sealedIds = "2001,2002,";
  for (const char* preview : {"开标一览表预览", "分项报价表预览"})
    sealedIds += byText(state().tvpsx, preview)->request()->requestId + ",";
  EXPECT_EQ(testutil::readFile(run.package().workingFile(WorkingFile::SealedIds)), sealedIds + "\r\n");
  TreeModel kept;
  loadTreeFile(run.package().workingFile(WorkingFile::SealTree), TreeFileKind::Seal, kept);
  std::map<int, int> images;
  kept.forEach([&](TreeNode& n) { ++images[n.imageIndex()]; });
  EXPECT_EQ(images[13], 4);
  EXPECT_EQ(images[11], 2);
  EXPECT_EQ(images[12], 0);
  EXPECT_EQ(messages(), std::vector<std::string>{});

  // "标书加密" shows the encryption panel and makes the frame anew: no document, no hint.
  QPointer<FrameHost> sealedIn = kt();
  EXPECT_FALSE(kt()->frame().hint().empty());
  action("fcShapeBtn9")->trigger();
  EXPECT_TRUE(child<QWidget>("pnlJM_Saas")->isVisibleTo(w));
  EXPECT_TRUE(sealedIn.isNull());
  ASSERT_NE(kt(), nullptr);
  EXPECT_TRUE(kt()->frame().hint().empty());
  EXPECT_EQ(kt()->view()->pageCount(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{});

  // Leave to the list and open the package again: the same state, no new tree from the server.
  action("ToolButton4")->trigger();
  sim.journal(true);
  openHostedRow();
  EXPECT_EQ(messages(), std::vector<std::string>{simguide::shownFor("福建省政务云运维服务采购项目")});
  EXPECT_EQ(byId(state().tvsaas, "2002")->state(), 10);
  EXPECT_EQ(byId(state().tvpsx, "3101")->state(), 1);
  EXPECT_FALSE(action("btnSaasGZ")->isEnabled());  // through "响应" first
  action("btnSaasydxy")->trigger();
  EXPECT_TRUE(messages().empty());
  action("btnSaasGZ")->trigger();
  ASSERT_TRUE(messages().empty());
  for (const std::string& id : needSeal) EXPECT_EQ(byId(state().tvgz, id)->state(), 13) << id;

  // Back in the upload step, the first letter imported again: its seal and its answers go.
  action("btnSaasXY")->trigger();
  messages();
  importInto("2001", pdf("投标函第二版.pdf", 2));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(testutil::readFile(run.package().workingFile(WorkingFile::SealedIds)), sealedIds.substr(5) + "\r\n");
  for (const char* id : {"3002", "3003"}) {
    EXPECT_EQ(byId(state().tvpsx, id)->state(), 0) << id;
    EXPECT_TRUE(byId(state().tvpsx, id)->request()->fcrequestId.empty()) << id;
  }
  EXPECT_EQ(byId(state().tvpsx, "3101")->state(), 1);
  EXPECT_FALSE(action("btnSaasGZ")->isEnabled());  // through "响应" first
  action("btnSaasydxy")->trigger();
  EXPECT_TRUE(messages().empty());
  action("btnSaasGZ")->trigger();
  EXPECT_EQ(messages(), std::vector<std::string>{"请完成所有响应后操作，此项未标记：“类似项目业绩”未对应文件！!"});
}

}  // namespace
