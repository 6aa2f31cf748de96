// Bid encryption in the program built through its composition root, offscreen, against
// platform-sim and the software CA: a hosted package carried from opening to its seals, then "标书加密", the panel's
// "加密", the run on its worker with the window responsive and its tool bars off, the success message, the encrypted
// state; the package opened with outside tools as the bid opening would; the panel's undo, and a second run.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include "support/gui/shown_tool_tip.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>

#include "app/program.h"
#include "common/text.h"
#include "core/fingerprint.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/encryption_panel.h"
#include "gui/frame_holder.h"
#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/program_run.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/sim_quotation_page.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/software_ca.h"
#include "platform/softca_fixtures.h"
#include "support/classic_steps.h"
#include "support/hosted_steps.h"
#include "support/main_window_fakes.h"
#include "support/other_user.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"
#include "support/tiny_disk.h"
#include "workspace/encryption/encryption_fixture.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/package/package_identity.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::byId;
using programtest::byText;

namespace {

class EncryptionProgram : public ::testing::Test {
 public:
  void hostedScenario();
  void hostedWithoutAttachmentsScenario();
  void classicScenario();
  // The classic package classicScenario carries: its project row, authority and seal tool.
  struct ClassicCase {
    const char* project;
    const char* ca;
    const char* sealTool;  // the caption of the frame's tool that seals with the key
  } classic{"福州市数据中心设备采购项目", "HRPT", "介质盖章"};
  void buttonsOnTheListScenario();
  // The export never reaches the supplier's own files.
  void longNameScenario();
  void workFolderScenario();
  void suppliersFolderInDesScenario();
  void fullDiskScenario();
  void markInTheStatusBarScenario();
  void signatureOnlyKeyScenario();
  void sharedFolderScenario();
  const testsupport::OtherUser* otherUser = nullptr;

 protected:
  // bidFolder: where PathConfig.cfg puts the bid-document folder (ProgramFolder's).
  explicit EncryptionProgram(std::vector<std::string> simOptions = {}, const std::string& bidFolder = "标书")
      : sim(std::move(simOptions)), folder(sim, bidFolder) {}

  testsim::SimProcess sim;
  programtest::ProgramFolder folder;
  programtest::ProgramRun run{folder};
  programtest::ProgramUi& ui = run.ui;  // the user's answers to every dialog
  const fs::path work = folder.work;
  MainWindow* w = nullptr;
  HostedWorkspacePage* hosted = nullptr;
  EncryptionPanel* encryption = nullptr;
  // What the window looked like while the confirmation box was open (the run was going).
  bool sawConfirm = false, toolBarsOffDuringRun = false, pageControlOffDuringRun = false;
  // The status bar's step text and progress behind each message box, as the user saw them.
  struct StatusBehind {
    std::string message, step;
    double bar;
  };
  std::vector<StatusBehind> statusBehind;

  void SetUp() override {
    ui.onConfirm = [this] {
      if (!w) return;
      sawConfirm = true;
      toolBarsOffDuringRun = !w->findChild<QToolBar*>("ToolBar2")->isEnabled();
      pageControlOffDuringRun = !w->pageControl()->isEnabled();
    };
    ui.onMessage = [this](const std::string& text) {
      if (!w) return;
      auto* bar = w->findChild<QProgressBar*>("FProgressBar");
      statusBehind.push_back({text, programtest::str(w->findChild<QLabel*>("StatusPanel2")->text()),
                              static_cast<double>(bar->value()) / bar->maximum()});
    };
  }
  // Behind the success message the status bar says the run is done, the bar full; once the
  // message is closed the step panel is empty again.
  void expectDoneBehindTheSuccess(const std::string& successText) {
    ASSERT_FALSE(statusBehind.empty());
    EXPECT_EQ(statusBehind.back().message, successText);
    EXPECT_EQ(statusBehind.back().step, "加密完成");
    EXPECT_EQ(statusBehind.back().bar, 1.0);
    EXPECT_TRUE(w->findChild<QLabel*>("StatusPanel2")->text().isEmpty());
  }
  // Runs the program to its main window and the scenario inside its event loop.
  void runProgram(void (EncryptionProgram::*scenario)()) {
    run.run([this, scenario](programtest::ProgramRun& r) {
      w = &r.window();
      hosted = r.program().hostedWorkspace();
      encryption = r.program().encryption();
      ASSERT_TRUE(hosted && encryption);
      (this->*scenario)();
    });
    w = nullptr;
    hosted = nullptr;
    encryption = nullptr;
  }

  MainWindowState& state() { return w->state(); }
  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  QAction* action(const char* name) { return programtest::action(w, name); }
  template <typename T>
  T* child(const char* name) {
    return programtest::child<T>(w, name);
  }
  fs::path pdf(const std::string& name, int pages) { return programtest::pdf(work, name, pages); }

  // sealedClassicPackage's documents as they lie in the bid folder; its supplier document's pages.
  std::vector<std::string> classicDocuments;
  int documentPages = 2;
  fs::path filler;  // fullDiskScenario: the file that fills the disk
  void sealedClassicPackage();
  // The classic button, waited for until the run has ended and said something.
  std::vector<std::string> encryptClassic() {
    run.press("RightButton1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return runEnded() && !ui.asked.empty(); }, 300000));
    return messages();
  }
  // "撤销加密" from the encrypted mark's menu.
  void undoThroughTheMark() {
    QWidget* mark = child<QWidget>("imgEncrypt");
    ASSERT_TRUE(mark && mark->isVisible());
    QTimer choose;
    choose.setInterval(30);
    QObject::connect(&choose, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8("撤销加密"))
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    choose.start();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, mark->rect().center(),
                                mark->mapToGlobal(mark->rect().center()));
    QApplication::sendEvent(mark, &menuEvent);
    choose.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().package.encrypted(); }, 10000)) << run.lastMessage();
  }

  // A click on the project's row of the list (its package opens), and a double click.
  void selectProject(const char* project, bool open = false) {
    QTreeWidget* lv = w->projectList();
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == QString::fromUtf8(project)) {
        QPoint at = lv->visualItemRect(lv->topLevelItem(i)).center();
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
        if (open) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
      }
    QApplication::processEvents();
  }
  void openProject(const char* project) { selectProject(project, true); }

  // The simulator's hosted package from the list to every seal placed, through the windows:
  // the user's files imported, the review items mapped and marked, the quotation typed into
  // the hosted pages and saved (the client makes the price tables), every listed document
  // sealed.
  // withAttachment: the package lists its attachment item (the simulator's default).
  void sealedHostedPackage(bool withAttachment = true) {
    openProject("福建省政务云运维服务采购项目");
    ASSERT_EQ(messages(), std::vector<std::string>{simguide::shownFor("福建省政务云运维服务采购项目")});
    programtest::HostedSteps steps{run, folder, *hosted};
    ASSERT_NO_FATAL_FAILURE(steps.importEveryUpload(withAttachment));
    ASSERT_NO_FATAL_FAILURE(steps.markEveryReviewItem());
    ASSERT_NO_FATAL_FAILURE(steps.typeTheQuotations());
    ASSERT_NO_FATAL_FAILURE(steps.sealEveryListed());
    ASSERT_EQ(state().package.hostedStep(), HostedStep::Seal);
    ASSERT_TRUE(messages().empty());
  }

  // The run's end as the window sees it: the worker has stopped and the end step it left for
  // the main thread has given the tool bars and the page control back.
  bool runEnded() {
    return !encryption->controller().running() && w->findChild<QToolBar*>("ToolBar1")->isEnabled() &&
           w->findChild<QToolBar*>("ToolBar2")->isEnabled() && w->pageControl()->isEnabled();
  }

  // "标书加密", then "加密" in the panel; waits for the run's end.
  std::vector<std::string> encrypt() {
    run.press("fcShapeBtn9");
    EXPECT_TRUE(child<QWidget>("pnlJM_Saas")->isVisibleTo(w));
    EXPECT_EQ(child<QLabel>("Label6")->text().toStdString(), "未加密");
    // The status bar's progress as the window shows it: forward only, full before the end.
    auto* bar = w->findChild<QProgressBar*>("FProgressBar");
    std::vector<double> shown;
    auto watch = QObject::connect(bar, &QProgressBar::valueChanged,
                                  [&](int v) { shown.push_back(static_cast<double>(v) / bar->maximum()); });
    programtest::click(child<QPushButton>("JMNEW"));
    EXPECT_TRUE(encryption->controller().running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, 300000));
    QObject::disconnect(watch);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GE(shown.size(), 10u);
    if (shown.size() >= 2) {
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end() - 1)) << "the bar went back during the run";
      EXPECT_EQ(shown[shown.size() - 2], 1.0);
    }
    return messages();
  }
};

// The server's own text when it gave one.
std::string success(const std::string& systemName, const std::string& serverTip) {
  if (!serverTip.empty()) return serverTip;
  return "加密成功，请登录" + systemName +
         "进行投标文件上传，投标文件位于您设置的导出文件夹位置内（后缀为.标书的文件）！\r\n\r\n"
         "请注意：开标解密时，请使用加密标书时使用的CA进行解密。";
}

TEST_F(EncryptionProgram, HostedPackageFromTheWorkspaceToTheSuccessMessageAndOpenedAgain) {
  runProgram(&EncryptionProgram::hostedScenario);
}

// A tender that asks for no attachment: the server's "附件上传" comes without items.
class EncryptionProgramWithoutAttachments : public EncryptionProgram {
 public:
  EncryptionProgramWithoutAttachments() : EncryptionProgram({"--no-attachments"}) {}
};

TEST_F(EncryptionProgramWithoutAttachments, HostedPackageEncryptsWithoutTheAttachmentGroupAndOpens) {
  runProgram(&EncryptionProgram::hostedWithoutAttachmentsScenario);
}

void EncryptionProgram::hostedWithoutAttachmentsScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedHostedPackage(false));
  TreeNode* attachments = byText(state().tvgz, "附件上传");
  ASSERT_NE(attachments, nullptr);
  ASSERT_EQ(attachments->count(), 0);
  std::vector<std::string> seen = encrypt();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  EXPECT_EQ(state().tvsaas.Tag, 3);

  // The bid opening finds every group that holds files, and no attachment group.
  const std::vector<fs::path> packages = run.packages();
  ASSERT_EQ(packages.size(), 1u);
  auto r = programtest::openWithOutsideTools(packages[0], folder.keyPem(), work / "opened", true);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("OK"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("group attachment"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("group bidOpen"), std::string::npos) << r.output;
  // Each imported document in its group (2004 is in the group 2003), as it lies in the bid folder.
  for (auto [id, group] : {std::pair{"2001", "2001"}, {"2002", "2002"}, {"2004", "2003"}}) {
    const fs::path doc = byId(state().tvgz, id)->request()->bookMark;
    const fs::path opened = work / "opened" / "docs" / group / doc.filename();
    ASSERT_TRUE(fs::exists(opened)) << id << r.output;
    EXPECT_EQ(testutil::readFile(opened), testutil::readFile(doc)) << id;
  }
}

void EncryptionProgram::hostedScenario() {
  sealedHostedPackage();
  std::vector<std::string> seen = encrypt();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！");
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  expectDoneBehindTheSuccess(seen.back());
  EXPECT_TRUE(sawConfirm);
  EXPECT_TRUE(toolBarsOffDuringRun);
  EXPECT_TRUE(pageControlOffDuringRun);
  EXPECT_TRUE(w->findChild<QToolBar*>("ToolBar2")->isEnabled());
  EXPECT_TRUE(w->pageControl()->isEnabled());

  // The encrypted state in the window and in the upload tree's file.
  EXPECT_TRUE(child<QWidget>("imgEncrypt")->isVisibleTo(w));
  EXPECT_EQ(state().tvsaas.Tag, 3);
  EXPECT_TRUE(state().package.encrypted());
  EXPECT_EQ(child<QLabel>("Label6")->text().toStdString(), "已加密");
  EXPECT_FALSE(child<QPushButton>("JMNEW")->isVisibleTo(w));
  EXPECT_TRUE(child<QPushButton>("CXJMNEW")->isVisibleTo(w));
  const std::string path = child<QLineEdit>("jmoutpath")->text().toStdString();
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(testutil::readFile(folder.program / "despath.ini"), common::utf8ToAnsi(path) + "\r\n");
  EXPECT_NE(testutil::readFile(run.package().workingFile(WorkingFile::Tree)).find("state=\"3\""), std::string::npos);

  // The bid opening: keyt.txt opened by openssl with the holder's key, every encrypted file
  // by openssl's DES, the groups' documents byte-identical to the imported files.
  std::string backup = path.substr(0, path.size() - std::string(".标书").size()) + ".备用标书";
  auto r = testutil::run(
      "cd " + testutil::shellQuote(work.string()) + " && /usr/bin/python3 - " + testutil::shellQuote(path) + " " +
      testutil::shellQuote(backup) + " " + testutil::shellQuote(folder.keyPem().string()) +
      " <<'PY'\n"
      "import base64, json, os, subprocess, sys, zipfile, hashlib\n"
      "pkg, backup, pem = sys.argv[1:4]\n"
      "z = zipfile.ZipFile(pkg); assert z.testzip() is None; z.extractall('des')\n"
      "open('env.der', 'wb').write(base64.b64decode(open('des/keyt.txt').read().strip()))\n"
      "key = subprocess.run(['openssl', 'cms', '-decrypt', '-inform', 'DER', '-binary', '-in', 'env.der', '-inkey', "
      "pem], capture_output=True).stdout\n"
      "assert len(key) == 8, key\n"
      "info = json.loads(open('des/keyinfo.ini', 'rb').read().decode('gbk'))['files']\n"
      "assert info['originalBidfileHash'] == hashlib.md5(open(backup, 'rb').read()).hexdigest()\n"
      "for g in info['saasFile']:\n"
      "    vols = g['bidFile']['volumes']\n"
      "    assert len(vols) == 1, g['requestId']\n"
      "    subprocess.run(['openssl', 'enc', '-d', '-des-cbc', '-provider', 'legacy', '-provider', 'default', '-K', "
      "key.hex(), '-iv', key.hex(), '-in', 'des/' + vols[0]['filename'], '-out', 'g.zip'], check=True)\n"
      "    zz = zipfile.ZipFile('g.zip', metadata_encoding='gbk'); assert zz.testzip() is None\n"
      "    for f in g['originalFiles']:\n"
      "        assert hashlib.md5(zz.read(f['filename'])).hexdigest() == f['hash'], f['filename']\n"
      "        print(g['requestId'], f['filename'])\n"
      "print('OK')\n"
      "PY\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("OK"), std::string::npos) << r.output;
  // Every imported document is in the package as it lies in the bid folder.
  for (const char* id : {"2001", "2002", "2004"}) {
    std::string doc = fs::path(byId(state().tvsaas, id)->request()->bookMark).filename().string();
    EXPECT_NE(r.output.find(doc), std::string::npos) << id;
  }

  // The undo from the panel, then a second run.
  programtest::click(child<QPushButton>("CXJMNEW"));
  EXPECT_FALSE(child<QWidget>("imgEncrypt")->isVisibleTo(w));
  EXPECT_EQ(state().tvsaas.Tag, 1);
  EXPECT_FALSE(fs::exists(run.package().bidFolder() / "des"));
  EXPECT_TRUE(child<QPushButton>("JMNEW")->isVisibleTo(w));
  seen = encrypt();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip));
  EXPECT_EQ(state().tvsaas.Tag, 3);
}

TEST_F(EncryptionProgram, ClassicPackageFromTheWorkspaceToTheSuccessMessageAndOpenedAgain) {
  runProgram(&EncryptionProgram::classicScenario);
}

// The same through the frames of the two authorities whose frames the encryption keeps.
TEST_F(EncryptionProgram, ClassicBjcaPackageEncryptsThroughItsFrame) {
  classic = {"北京市档案数字化服务项目", "BJCA", "电子签章"};
  runProgram(&EncryptionProgram::classicScenario);
}

TEST_F(EncryptionProgram, ClassicFjcaPackageEncryptsThroughItsFrame) {
  classic = {"泉州市医疗设备采购项目", "FJCA", "电子签章"};
  runProgram(&EncryptionProgram::classicScenario);
}

// The simulator's classic package (the "HRPT" one unless the test chose another): a document
// imported into the qualification part, its review item marked and the document sealed
// through the package's frame in the window;
// the deviation table imported through "导入PDF" and sealed, the quotation typed into the
// server's page and saved, the price tables made and sealed. Then the
// classic button, the success message, and the ".标书" opened with outside tools.
void EncryptionProgram::sealedClassicPackage() {
  openProject(classic.project);
  if (const std::string guide = simguide::shownFor(classic.project); !guide.empty()) {
    ASSERT_EQ(messages(), std::vector<std::string>{guide});
  } else {  // a package of the simulator's options: its guide names it
    const std::vector<std::string> shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].starts_with(std::string(classic.project) + "（第")) << shown[0];
  }
  ASSERT_EQ(w->pageControl()->currentIndex(), 1);
  ASSERT_EQ(state().gCA.code(), classic.ca);
  ASSERT_EQ(state().package.workflow(), Workflow::Classic);
  ASSERT_NE(w->signingFrames().host(classic.ca), nullptr);
  programtest::ClassicSteps steps{run, classic.ca, classic.sealTool};
  SealPdfView* view = steps.view();
  ASSERT_NE(view, nullptr);
  TreeModel& tv = state().tv;
  ASSERT_EQ(tv.top(0)->text(), "资格审查");

  // Import and assign the document, mark its review item over pages 1 to 2.
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0}));
  ui.files.push_back(pdf("资格证明.pdf", documentPages));
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 0));
  ASSERT_NO_FATAL_FAILURE(programtest::clickDocumentRow(*w, 1));
  ASSERT_TRUE(messages().empty());
  const std::string doc = tv.top(0)->request()->bookMark;
  ASSERT_EQ(fs::path(doc).parent_path(), run.package().bidFolder());
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0, 0}));
  ASSERT_NO_FATAL_FAILURE(steps.clickButton("BitBtn3"));
  ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, "下一页"));
  ASSERT_EQ(view->CurrentPage(), 2);
  ASSERT_NO_FATAL_FAILURE(steps.clickButton("BitBtn1"));
  ASSERT_TRUE(messages().empty());
  ASSERT_FALSE(tv.top(0)->child(0)->request()->bookMark.empty());

  // Seal it with the key through the frame.
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {0}));
  ASSERT_NO_FATAL_FAILURE(steps.sealShown(doc));
  ASSERT_EQ(softca::countSeals(doc), 1);
  ASSERT_TRUE(messages().empty());

  // The deviation table through "导入PDF", sealed in the frame.
  const fs::path bid = run.package().bidFolderText();
  auto topIndex = [&](const std::string& text) {
    for (int i = 0; i < tv.topCount(); ++i)
      if (tv.top(i)->text() == text) return i;
    return -1;
  };
  TreeNode* deviation = byText(tv, "技术偏离表");
  ASSERT_NE(deviation, nullptr);
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {topIndex("偏离表"), 0}));
  ui.files.push_back(pdf("技术偏离表.pdf", 1));
  ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
  ASSERT_TRUE(messages().empty());
  ASSERT_TRUE(fs::exists(bid / "techDeviation.pdf"));
  ASSERT_NO_FATAL_FAILURE(steps.sealShown(bid / "techDeviation.pdf"));

  // The quotation typed into the server's page and saved; the price tables made and sealed.
  ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {topIndex("报价部分")}));
  QuotationBrowser& page = w->pricePages().browser();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return guitest::pageValue(page, "typeof newSupplierQuotation") == "object"; }, 30000));
  guitest::fillSimQuotation(page);
  ASSERT_NO_FATAL_FAILURE(run.press("Pricesave"));
  ASSERT_EQ(messages(), std::vector<std::string>{"保存成功"});
  ASSERT_NO_FATAL_FAILURE(run.press("PriceSeal"));
  ASSERT_TRUE(messages().empty());
  const std::string tbylb = (bid / "price_tbylb.pdf").string(), fxbjb = (bid / "price_fxbjb.pdf").string();
  for (auto [table, file] : {std::pair{"报价一览表盖章", tbylb}, std::pair{"分项报价表盖章", fxbjb}}) {
    ASSERT_GE(topIndex(table), 0) << table;
    ASSERT_NO_FATAL_FAILURE(programtest::clickNode(*w, {topIndex(table)}));
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(file));
    ASSERT_TRUE(messages().empty()) << table;
  }
  classicDocuments = {doc, deviation->request()->bookMark, tbylb, fxbjb};
}

void EncryptionProgram::classicScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  TreeModel& tv = state().tv;
  QPointer<FrameHost> frameBefore = w->signingFrames().host(classic.ca);
  ASSERT_NO_FATAL_FAILURE(run.press("RightButton1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded() && !ui.asked.empty(); }, 300000));
  std::vector<std::string> seen = messages();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！");
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  expectDoneBehindTheSuccess(seen.back());
  EXPECT_EQ(tv.Tag, 3);
  // After the run the "HRPT" and "FJCA_KT" frames are made anew, with no document; the others stay.
  ASSERT_NE(w->signingFrames().host(classic.ca), nullptr);
  if (std::string(classic.ca) == "HRPT" || std::string(classic.ca) == "FJCA_KT") {
    EXPECT_TRUE(frameBefore.isNull());
  } else {
    EXPECT_EQ(w->signingFrames().host(classic.ca), frameBefore.data());
  }

  // The bid opening finds every document of the outline as it lies in the bid folder.
  std::vector<fs::path> packages;
  for (const auto& e : fs::recursive_directory_iterator(folder.exportFolder))
    if (e.path().extension() == ".标书") packages.push_back(e.path());
  ASSERT_EQ(packages.size(), 1u);
  const std::string path = packages[0].string();
  const fs::path backup = path.substr(0, path.size() - std::string(".标书").size()) + ".备用标书";
  const fs::path out = work / "opened";
  auto r = encfix::openLikeTheBidOpening(path, backup, out, false, folder.keyPem());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("OK"), std::string::npos) << r.output;
  for (const std::string& d : classicDocuments) {
    fs::path opened = out / "docs" / "bid" / fs::path(d).filename();
    ASSERT_TRUE(fs::exists(opened)) << opened;
    EXPECT_EQ(testutil::readFile(opened), testutil::readFile(d)) << d;
  }
}

// The package sealed, then a key that may only sign plugged in alone (made by openssl): the
// run wraps nothing for it, says why, and exports no package.
TEST_F(EncryptionProgram, ClassicBjcaPackageWrapsNothingForASignatureOnlyKey) {
  classic = {"北京市档案数字化服务项目", "BJCA", "电子签章"};
  runProgram(&EncryptionProgram::signatureOnlyKeyScenario);
}

void EncryptionProgram::signatureOnlyKeyScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  const fs::path store = folder.program / "demo-keys";
  softca_fixtures::Identity signs{"signs", "福州闽江数据科技有限公司", "HRCA", programtest::kDemoPin};
  signs.rsa = true;
  signs.keyUsage = "digitalSignature,nonRepudiation";
  ASSERT_TRUE(softca_fixtures::makeIdentity(store, work, signs));
  testutil::writeFile(store / "whitelist.txt", testutil::readFile(store / "whitelist.txt") +
                                                   softca_fixtures::sha256Fingerprint(work, "signs") + "\n");
  testutil::writeFile(store / "inserted.txt", "signs\n");
  ASSERT_NO_FATAL_FAILURE(run.press("RightButton1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded() && ui.asked.size() >= 3; }, 300000));
  const std::vector<std::string> seen = messages();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
            (std::vector<std::string>{"证书不能用于加密", "获取加密信息失败！"}));
  EXPECT_NE(state().tv.Tag, 3);
  EXPECT_TRUE(run.packages().empty());
}

TEST_F(EncryptionProgram, TheHostedButtonOutsideThePackageRefusesAndTheClassicButtonChecksFirst) {
  runProgram(&EncryptionProgram::buttonsOnTheListScenario);
}

void EncryptionProgram::buttonsOnTheListScenario() {
  // On the list page, a hosted package's row selected, the hosted button refuses (selecting the
  // row disables the button; its handler refuses all the same).
  selectProject("福建省政务云运维服务采购项目");
  EXPECT_FALSE(action("fcShapeBtn9")->isEnabled());
  encryption->controller().RightButton1Click();
  EXPECT_EQ(messages(), std::vector<std::string>{"请到具体项目标书盖章界面进行加密!"});
  // A classic package's row selected, the classic button runs the classic pipeline: on the
  // list page its first check stops it.
  selectProject(classic.project);
  run.press("RightButton1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded() && !ui.asked.empty(); }, 30000));
  EXPECT_EQ(messages(), std::vector<std::string>{"请到具体项目标书应答界面进行加密!"});
  EXPECT_TRUE(w->findChild<QToolBar*>("ToolBar1")->isEnabled());
}

// ---- the export never reaches the supplier's own files --------------------------------------

const char* const kWorkFolders[] = {"标书目录", "des", "undes", "unzipdes", "unzipundes"};

// What the supplier keeps in the bid folder: a note, a folder of their own, and an earlier
// export kept in the build folder (where older versions let them export).
void laySuppliersOwn(const fs::path& bid) {
  testutil::writeFile(bid / "我的说明.txt", "供应商自己的说明");
  testutil::writeFile(bid / "我的资料" / "清单.txt", "供应商自己的清单");
  testutil::writeFile(bid / "标书目录" / "上次导出" / "旧.标书", "earlier export");
}

// A bid folder's snapshot without what runs write: the work folders' contents, but for the
// supplier's folder in the build folder.
std::map<std::string, std::string> notTheRuns(const std::map<std::string, std::string>& all,
                                              const std::string& at = "") {
  std::map<std::string, std::string> kept;
  for (const auto& [path, bytes] : all) {
    const fs::path rel = fs::path(path).lexically_relative(at.empty() ? fs::path(".") : fs::path(at));
    const std::string first = rel.begin() == rel.end() ? "" : rel.begin()->string();
    bool run = false;
    for (const char* w : kWorkFolders) run = run || first == w;
    if (run && !rel.string().starts_with("标书目录/上次导出")) continue;
    kept[path] = bytes;
  }
  return kept;
}

const char* const kConfirmText = "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！";

// A long project name, exported into the bid-document folder: the export subfolder is an entry
// of its own beside the bid folder, which keeps the supplier's files through the run and the undo.
class EncryptionProgramWithLongNames : public EncryptionProgram {
 public:
  EncryptionProgramWithLongNames() : EncryptionProgram({"--long-names"}) {}
};

TEST_F(EncryptionProgramWithLongNames, ExportIntoTheBidDocumentFolderLeavesTheBidFolderWhole) {
  runProgram(&EncryptionProgram::longNameScenario);
}

void EncryptionProgram::longNameScenario() {
  // PKG-LONG-84: the project of 84 characters whose bid folder name fills 255 bytes.
  static std::string project;
  QTreeWidget* lv = w->projectList();
  for (int i = 0; i < lv->topLevelItemCount(); ++i) {
    const QString caption = lv->topLevelItem(i)->text(0);
    if (caption.startsWith(QString::fromUtf8("漳州市")) && caption.size() == 84) project = programtest::str(caption);
  }
  ASSERT_FALSE(project.empty());
  classic = {project.c_str(), "HRPT", "介质盖章"};
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  const fs::path bid = run.package().bidFolder();
  ASSERT_EQ(bid.parent_path(), folder.bids);
  laySuppliersOwn(bid);
  // Another package's earlier export beside it, and a file of the supplier's.
  testutil::writeFile(folder.bids / "其他项目(2)福州闽江数据科技有限公司" / "旧.标书", "another package");
  testutil::writeFile(folder.bids / "投标须知.txt", "supplier");
  const auto before = testutil::folderSnapshot(folder.bids);
  const std::string bidName = bid.filename().string();

  folder.exportFolder = folder.bids;
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  // One new entry in the bid-document folder: the export subfolder, not the bid folder.
  std::vector<fs::path> added;
  for (const auto& e : fs::directory_iterator(folder.bids))
    if (!before.count(e.path().filename().string())) added.push_back(e.path());
  ASSERT_EQ(added.size(), 1u);
  const fs::path exported = added[0];
  EXPECT_NE(exported.filename().string(), bidName);
  EXPECT_LE(exported.filename().string().size(), 255u);
  ASSERT_TRUE(fs::is_directory(bid));
  size_t packages = 0;
  for (const auto& e : fs::directory_iterator(exported)) packages += e.path().extension() == ".标书" ? 1 : 0;
  EXPECT_EQ(packages, 1u);
  // Everything that was there stays byte for byte, the bid folder's work folders aside.
  auto besideTheExport = [&](std::map<std::string, std::string> all) {
    std::erase_if(all, [&](const auto& e) { return e.first.starts_with(exported.filename().string()); });
    return notTheRuns(all, bidName);
  };
  EXPECT_EQ(besideTheExport(testutil::folderSnapshot(folder.bids)), notTheRuns(before, bidName));

  ASSERT_NO_FATAL_FAILURE(undoThroughTheMark());
  EXPECT_EQ(besideTheExport(testutil::folderSnapshot(folder.bids)), notTheRuns(before, bidName));
  EXPECT_TRUE(fs::is_directory(exported));  // the undo leaves the export alone
  EXPECT_EQ(testutil::readFile(bid / "标书目录" / "上次导出" / "旧.标书"), "earlier export");
  for (const char* work : {"des", "undes", "unzipdes", "unzipundes"}) EXPECT_FALSE(fs::exists(bid / work)) << work;
}

// An export folder typed into the export window inside the bid folder's work folders: refused
// before anything is touched, in words that say what to choose instead; the next run into a
// sound folder and its undo leave the supplier's files as they were.
TEST_F(EncryptionProgram, ExportFolderInsideTheWorkFoldersIsRefusedBeforeAnythingIsTouched) {
  runProgram(&EncryptionProgram::workFolderScenario);
}

// The encrypted mark at the status bar's right end, with the longest package name in the panel
// beside it: in a window 1280 pixels wide, and in narrower ones, the whole mark lies inside the
// window with its text inside the mark; the panels before it give way, none over another, in the
// order of the bar, and the package's panel names the package in full in its tool tip.
TEST_F(EncryptionProgramWithLongNames, TheEncryptedMarkLiesWholeInsideA1280PixelWindow) {
  runProgram(&EncryptionProgram::markInTheStatusBarScenario);
}

void EncryptionProgram::markInTheStatusBarScenario() {
  static std::string project;
  QTreeWidget* lv = w->projectList();
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    if (lv->topLevelItem(i)->text(0).size() > QString::fromStdString(project).size())
      project = programtest::str(lv->topLevelItem(i)->text(0));
  classic = {project.c_str(), "HRPT", "介质盖章"};
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();

  auto* mark = child<QLabel>("imgEncrypt");
  ASSERT_TRUE(mark && mark->isVisible());
  auto* packagePanel = child<QLabel>("StatusPanel1");
  EXPECT_EQ(programtest::str(testsupport::shownToolTip(packagePanel->toolTip())),
            "项目（包）：" + state().package.packageName());
  const std::vector<const char*> panels = {"StatusPanel0", "StatusPanel1", "StatusPanel2",
                                           "FProgressBar", "StatusPanel4", "imgEncrypt"};
  auto onWindow = [&](QWidget* c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
  w->setWindowState(Qt::WindowNoState);
  for (int width : {1280, 1024, 800}) {
    SCOPED_TRACE(width);
    w->resize(width, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->width() == width && onWindow(mark).right() < width; }, 2000))
        << "the mark ends at " << onWindow(mark).right() << " in a window " << w->width() << " wide";
    EXPECT_TRUE(w->rect().contains(onWindow(mark)));
    EXPECT_LE(QFontMetrics(mark->font()).horizontalAdvance(mark->text()), mark->contentsRect().width());
    int end = 0;
    for (const char* name : panels) {
      QWidget* panel = child<QWidget>(name);
      ASSERT_TRUE(panel && panel->isVisible()) << name;
      EXPECT_GE(onWindow(panel).left(), end) << name << " lies over the panel before it";
      end = onWindow(panel).right() + 1;
    }
    if (width == 1280) {  // with room, the panels have their widths; the package's takes the rest
      EXPECT_EQ(child<QWidget>("StatusPanel0")->width(), 300);
      EXPECT_EQ(child<QWidget>("StatusPanel2")->width(), 200);
      EXPECT_EQ(child<QWidget>("FProgressBar")->width(), 195);
      EXPECT_EQ(child<QWidget>("StatusPanel4")->width(), 10);
    }
  }
}

void EncryptionProgram::workFolderScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  const fs::path bid = run.package().bidFolder();
  laySuppliersOwn(bid);
  const fs::path soundFolder = folder.exportFolder;
  for (const char* work : kWorkFolders) {
    SCOPED_TRACE(work);
    fs::create_directories(bid / work);  // the supplier makes the folder to export into
    const auto before = testutil::folderSnapshot(bid);
    folder.exportFolder = bid / work;
    EXPECT_EQ(encryptClassic(),
              (std::vector<std::string>{kConfirmText, "标书文件及PDF文件导出路径不能设在本项目的标书目录内：\r\n" +
                                                          (bid / work).string() + "\r\n请选择投标文件存放目录（" +
                                                          folder.bids.string() +
                                                          "）本身或其以外的文件夹作为导出路径后重新加密！"}));
    EXPECT_EQ(testutil::folderSnapshot(bid), before);
    EXPECT_FALSE(state().package.encrypted());
  }

  const auto before = testutil::folderSnapshot(bid);
  folder.exportFolder = soundFolder;
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  EXPECT_EQ(notTheRuns(testutil::folderSnapshot(bid)), notTheRuns(before));
  ASSERT_NO_FATAL_FAILURE(undoThroughTheMark());
  EXPECT_EQ(notTheRuns(testutil::folderSnapshot(bid)), notTheRuns(before));
  // The build folder stays for the supplier's folder in it, emptied of the packages.
  EXPECT_EQ(testutil::folderSnapshot(bid / "标书目录"),
            (std::map<std::string, std::string>{{"上次导出", "<folder>"}, {"上次导出/旧.标书", "earlier export"}}));
}

// A folder the supplier keeps in a work folder would be packed into the bid: the run stops
// naming that folder, and nothing is exported; moved away, the next run succeeds and the
// folder is nowhere in the package.
TEST_F(EncryptionProgram, ASuppliersFolderInAWorkFolderStopsTheRunUntilItIsMoved) {
  runProgram(&EncryptionProgram::suppliersFolderInDesScenario);
}

void EncryptionProgram::suppliersFolderInDesScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  const fs::path bid = run.package().bidFolder();
  testutil::writeFile(bid / "des" / "我的资料" / "清单.txt", "供应商自己的清单");
  const auto exportBefore = testutil::folderSnapshot(folder.exportFolder);
  EXPECT_EQ(encryptClassic(),
            (std::vector<std::string>{kConfirmText, "加密使用的工作文件夹中有不是加密生成的文件或文件夹：\r\n" +
                                                        (bid / "des").string() +
                                                        "\r\n加密会将该文件夹中的所有内容打包进标书文件，加密未开始。"
                                                        "请将其中的内容移到别处后重新加密！"}));
  EXPECT_EQ(testutil::folderSnapshot(folder.exportFolder), exportBefore);
  EXPECT_EQ(testutil::readFile(bid / "des" / "我的资料" / "清单.txt"), "供应商自己的清单");
  EXPECT_FALSE(state().package.encrypted());

  fs::rename(bid / "des" / "我的资料", bid / "我的资料");
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  // Python's zipfile lists the package: nothing of the supplier's folder is in it.
  std::string packages;
  for (const auto& e : fs::recursive_directory_iterator(folder.exportFolder))
    if (e.path().extension() == ".标书") packages += testutil::shellQuote(e.path().string()) + " ";
  ASSERT_FALSE(packages.empty());
  const auto listed = testutil::run(
      "/usr/bin/python3 -c 'import sys, zipfile; [print(n) for f in sys.argv[1:] for n in "
      "zipfile.ZipFile(f).namelist()]' " +
      packages);
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output.find("我的资料"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("清单"), std::string::npos) << listed.output;
}

// The bid folder on a disk that fills up: the run says the disk is full and names the file it
// could not write; once space is freed the run succeeds, and the supplier's files stay through
// both and the undo.
struct FullDiskFirst {
  testsupport::TinyDisk disk{"24m"};
};

class EncryptionProgramOnAFullDisk : private FullDiskFirst, public EncryptionProgram {
 public:
  EncryptionProgramOnAFullDisk() : EncryptionProgram({}, (disk.path() / "标书").string()) {}
  const testsupport::TinyDisk& tinyDisk() const { return disk; }
};

TEST_F(EncryptionProgramOnAFullDisk, TheRunSaysTheDiskIsFullAndNamesTheFile) {
  if (!tinyDisk().ready()) GTEST_SKIP() << tinyDisk().why();
  documentPages = 60;  // a document larger than the room left
  filler = tinyDisk().path() / "filler";
  runProgram(&EncryptionProgram::fullDiskScenario);
}

void EncryptionProgram::fullDiskScenario() {
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  const fs::path bid = run.package().bidFolder();
  laySuppliersOwn(bid);
  const auto before = testutil::folderSnapshot(bid);
  // The outside world fills the disk, leaving room for the key files only.
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const auto full = fs::file_size(filler);
  fs::resize_file(filler, full > 12288 ? full - 12288 : 0);
  const fs::path document = classicDocuments[0];
  ASSERT_GT(fs::file_size(document), 16384u);

  // Between the two the authority's renewal warning of the key wrap.
  const std::vector<std::string> said = encryptClassic();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said.front(), kConfirmText);
  EXPECT_EQ(said.back(), "磁盘空间不足，无法写入文件：" + (bid / "des" / "标书" / document.filename()).string());
  EXPECT_FALSE(state().package.encrypted());
  EXPECT_EQ(notTheRuns(testutil::folderSnapshot(bid)), notTheRuns(before));

  fs::remove(filler);
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  EXPECT_EQ(notTheRuns(testutil::folderSnapshot(bid)), notTheRuns(before));
  ASSERT_NO_FATAL_FAILURE(undoThroughTheMark());
  EXPECT_EQ(notTheRuns(testutil::folderSnapshot(bid)), notTheRuns(before));
}

// Two Unix users of one group export the same package into one shared folder (setgid 2775).
// The other user's complete export stands under the package's subfolder name: this user's run
// refuses before it touches anything, naming the folder and its owner, and the folder shows the
// other user's export as it was, nothing hidden beside it. Once that user has moved it away the
// run goes through.
TEST_F(EncryptionProgram, AnotherUsersExportInASharedFolderIsLeftAndNamed) {
  testsupport::OtherUser other;
  if (!other.ready()) GTEST_SKIP() << other.why();
  otherUser = &other;
  folder.exportFolder = other.sharedFolder();
  runProgram(&EncryptionProgram::sharedFolderScenario);
}

void EncryptionProgram::sharedFolderScenario() {
  const testsupport::OtherUser& other = *otherUser;
  const fs::path shared = other.sharedFolder();
  ASSERT_NO_FATAL_FAILURE(sealedClassicPackage());
  std::vector<std::string> seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(shared)) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  const fs::path sub = made[0];
  ASSERT_NO_FATAL_FAILURE(undoThroughTheMark());

  // The other user's run of the same package: this export's files, carried over by that user
  // into a subfolder of their own through a commit of the program's.
  const fs::path carried = shared.parent_path() / "carried";
  fs::rename(sub, carried);
  ASSERT_EQ(testutil::run("chmod -R a+rX " + testutil::shellQuote(carried.string())).exitCode, 0);
  ASSERT_EQ(other.as([&] {
    ExportStaging staging(shared.string(), sub.string());
    for (const auto& e : fs::directory_iterator(carried))
      if (e.path().filename() != kExportListName)
        fs::copy_file(e.path(), fs::path(staging.folder()) / e.path().filename());
    return staging.commit() ? 1 : 0;
  }),
            0);
  struct stat st;
  ASSERT_EQ(::lstat(sub.c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, other.uid());
  const auto before = testutil::folderSnapshot(shared);

  EXPECT_EQ(encryptClassic(),
            (std::vector<std::string>{kConfirmText,
                                      "导出路径下的同名文件夹是其他用户“" + other.name() + "”的：\r\n" + sub.string() +
                                          "\r\n本用户不能替换该文件夹，为免隐藏其中的文件，加密未完成。请另选"
                                          "导出路径，或请该用户将该文件夹移到别处后重新加密！"}));
  EXPECT_FALSE(state().package.encrypted());
  EXPECT_EQ(testutil::folderSnapshot(shared), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(shared)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{sub.filename().string()});

  // Moved away by its owner: the next run exports.
  ASSERT_EQ(other.as([&] {
    fs::rename(sub, shared / "留存");
    return 0;
  }),
            0);
  seen = encryptClassic();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), success(state().systemName, run.program().policy().encryptSuccessTip)) << seen.back();
  EXPECT_TRUE(state().package.encrypted());
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(testutil::folderSnapshot(shared / "留存").size(), before.size() - 1);
}

}  // namespace
