// The simulator's hosted package carried by a new supplier from the login window to an
// encrypted bid, through the windows alone (tests/support/program_fixture.h: the program as main()
// builds it over a program folder set up as scripts/run.sh sets one up, the demo key store
// made by its script): every upload item given a PDF or an attachment from the user's own
// folder, every review item mapped to its volume and marked, the quotation typed into the
// hosted pages, every listed document sealed by click with the key's PIN, the encryption with
// its export window. The package is then opened with outside tools. In the same session a
// classic package opens on a clean workspace, and the hosted package is taken back, its
// encryption undone from the encrypted mark's menu and run again.
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <map>

#include "gui/hosted_workspace_page.h"
#include "gui/frame_host.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/frame_holder.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "support/sim_guides.h"
#include "workspace/quotation_bridge.h"
#include "support/program_fixture.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::click;
using programtest::str;

namespace {

constexpr const char* kHosted = "福建省政务云运维服务采购项目";
constexpr const char* kClassic = "福州市数据中心设备采购项目";
constexpr const char* kTotal = "356000.00";  // the offer typed into the quotation pages
constexpr const char* kSuccess = "投标文件加密成功！";

class HostedJourney : public ::testing::Test {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim, "demo-bids"};  // run.sh's bid folder
  programtest::ProgramRun j{folders};
  HostedWorkspacePage* hosted = nullptr;
  std::map<std::string, fs::path> sources;  // upload item id -> the user's file imported
  int opened = 0;

  MainWindow& w() { return j.window(); }
  MainWindowState& state() { return j.state(); }
  SealPdfView* frameView() {
    FrameHost* kt = hosted->frames().kt();
    return kt ? kt->view() : nullptr;
  }
  // A click on the node's row.
  void choose(WorkspaceTreeView* view, TreeNode* node) {
    ASSERT_NE(node, nullptr);
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (item = view->itemOf(node)) != nullptr; }, 5000)) << node->text();
    ASSERT_TRUE(view->isVisible() && view->isEnabled()) << node->text();
    view->scrollToItem(item);
    click(view->viewport(), view->visualItemRect(item).center());
    ASSERT_EQ(node->model().selected(), node) << node->text();
  }
  void clickButton(const char* name) {
    auto* b = j.child<QPushButton>(name);
    ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
    click(b);
  }

  void scenario();
  void importEveryUpload();
  void markEveryReviewItem();
  void pickVolume(QComboBox* box, const std::string& volume);
  void typeTheQuotation(const std::string& table);
  void sealEveryListed();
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
    scenario();
  });
}

void HostedJourney::scenario() {
  ASSERT_NO_FATAL_FAILURE(j.openPackage(kHosted));
  ASSERT_EQ(j.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
  ASSERT_EQ(fs::path(DM.gCurBidDocPath).parent_path(), folders.bids);
  ASSERT_NO_FATAL_FAILURE(importEveryUpload());
  ASSERT_NO_FATAL_FAILURE(markEveryReviewItem());
  ASSERT_NO_FATAL_FAILURE(sealEveryListed());
  ASSERT_NO_FATAL_FAILURE(encryptToSuccess());
  ASSERT_NO_FATAL_FAILURE(openedPackageHoldsTheDocuments());
  ASSERT_NO_FATAL_FAILURE(classicOnACleanWorkspace());
  ASSERT_NO_FATAL_FAILURE(undoAndEncryptAgain());
}

// Every item of the upload tree given its file: a PDF through "导入PDF", an attachment through
// "附件上传", each chosen in the file dialog from the user's own folder.
void HostedJourney::importEveryUpload() {
  std::vector<TreeNode*> items;
  state().tvsaas.forEach([&](TreeNode& n) {
    if (n.request() && n.count() == 0 && !n.request()->actionType.empty()) items.push_back(&n);
  });
  ASSERT_EQ(items.size(), 4u);  // 投标函, 技术方案, 营业执照, 业绩证明材料
  int pages = 1;
  for (TreeNode* n : items) {
    ASSERT_NO_FATAL_FAILURE(choose(hosted->uploadTree(), n));
    auto* pdfButton = j.child<QPushButton>("saasinpdf");
    const std::string id = n->request()->requestId;
    if (pdfButton->isVisible()) {
      sources[id] = folders.userPdf(n->text() + ".pdf", ++pages);
      j.ui.files.push_back(sources[id]);
      ASSERT_NO_FATAL_FAILURE(clickButton("saasinpdf"));
    } else {
      sources[id] = folders.outside / (n->text() + ".jpg");
      testutil::writeFile(sources[id], "\xFF\xD8\xFF\xE0 a scanned contract");
      j.ui.files.push_back(sources[id]);
      ASSERT_NO_FATAL_FAILURE(clickButton("affixup"));
    }
    EXPECT_TRUE(j.ui.files.empty()) << n->text();
    EXPECT_EQ(j.messages(), std::vector<std::string>{}) << n->text();
    EXPECT_EQ(n->state(), 10) << n->text();
    EXPECT_EQ(fs::path(n->request()->bookMark).parent_path(), fs::path(DM.gCurBidDocPath)) << n->text();
  }
}

// "响应", then every review item mapped to a volume picked in the list and its pages marked
// from a start on the first page to an end on the second; the quotation pages after them.
void HostedJourney::markEveryReviewItem() {
  ASSERT_NO_FATAL_FAILURE(j.press("btnSaasydxy"));
  EXPECT_EQ(j.messages(), std::vector<std::string>{});
  ASSERT_EQ(w().pageControl()->currentIndex(), 2);
  auto* fcpdf = j.child<QComboBox>("fcpdf");
  // Review items and the volume each is found in.
  const std::map<std::string, std::string> volumeOf = {{"3002", "投标函"}, {"3003", "投标函"}, {"3101", "技术方案"}};
  std::vector<TreeNode*> items;
  state().tvpsx.forEach([&](TreeNode& n) {
    if (n.request() && n.count() == 0 && n.request()->actionType == "3") items.push_back(&n);
  });
  ASSERT_EQ(items.size(), volumeOf.size());
  for (TreeNode* n : items) {
    const std::string id = n->request()->requestId;
    ASSERT_NO_FATAL_FAILURE(choose(hosted->reviewTree(), n));
    if (n->request()->fcrequestId.empty()) {  // a sibling's mapping may have taken it along
      ASSERT_NO_FATAL_FAILURE(pickVolume(fcpdf, volumeOf.at(id)));
    }
    EXPECT_EQ(str(fcpdf->currentText()), volumeOf.at(id)) << id;
    SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 1; }, 10000)) << id;
    // The view may still be where the last item's marks ended: back to the first page.
    while (view->CurrentPage() > 1) ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, "上一页"));
    ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn4"));
    ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, "下一页"));
    ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn5"));
    EXPECT_EQ(j.messages(), std::vector<std::string>{}) << id;
    EXPECT_EQ(n->state(), 1) << id;
  }
  for (const char* table : {"开标一览表", "分项报价表"}) ASSERT_NO_FATAL_FAILURE(typeTheQuotation(table));
}

// The volume list opened by a click, the volume reached with the arrow keys, taken with Enter.
void HostedJourney::pickVolume(QComboBox* box, const std::string& volume) {
  ASSERT_TRUE(box->isVisible() && box->isEnabled());
  click(box);
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
  for (int i = 0; i < box->count() && str(list->currentIndex().data().toString()) != volume; ++i)
    QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(str(list->currentIndex().data().toString()), volume);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
}

// The hosted quotation page of the table: a click into its total field, the total typed, a
// click on its "保存", all as mouse and key events on the page; the client makes the table's
// price PDF under a preview node.
void HostedJourney::typeTheQuotation(const std::string& table) {
  TreeNode* node = nullptr;
  state().tvpsx.forEach([&](TreeNode& n) {
    if (n.text() == table) node = &n;
  });
  ASSERT_NO_FATAL_FAILURE(choose(hosted->reviewTree(), node));
  QuotationBrowser& page = w().pricePages().browser();
  auto js = [&](const std::string& expression) {
    return page.evaluate(EvalScriptFor(expression), std::chrono::milliseconds(5000)).text;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('save') ? document.title : ''") == table; }, 30000))
      << table;
  QWidget* keys = page.view()->focusProxy() ? page.view()->focusProxy() : page.view();
  ASSERT_TRUE(keys->isVisible());
  auto centre = [&](const char* id) {
    std::string at = js(std::string("(function(){var r=document.getElementById('") + id +
                        "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
    size_t comma = at.find(',');
    return comma == std::string::npos ? QPoint() : QPoint(std::stoi(at.substr(0, comma)), std::stoi(at.substr(comma + 1)));
  };
  // A page just shown may not take input yet: the user clicks again until the caret is there.
  auto focused = [&] { return js("document.activeElement ? document.activeElement.id : ''") == "total"; };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QTest::mouseClick(keys, Qt::LeftButton, {}, centre("total"));
        return QTest::qWaitFor(focused, 1000);
      },
      10000));
  QTest::keyClicks(keys, QString::fromUtf8(kTotal));
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('total').value") == kTotal; }, 5000));
  QTest::mouseClick(keys, Qt::LeftButton, {}, centre("save"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('msg').textContent") == "保存成功"; }, 20000))
      << js("document.getElementById('msg').textContent");
  TreeNode* preview = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        state().tvpsx.forEach([&](TreeNode& n) {
          if (n.text() == table + "预览") preview = &n;
        });
        return preview && !preview->request()->bookMark.empty();
      },
      30000))
      << table << " " << j.lastMessage();
  EXPECT_EQ(j.messages(), std::vector<std::string>{});
}

// "盖章", then every document the seal tree lists as needing a seal: its row clicked, the
// frame's "介质盖章", the PIN once a session, a click on the page.
void HostedJourney::sealEveryListed() {
  ASSERT_NO_FATAL_FAILURE(j.press("btnSaasGZ"));
  EXPECT_EQ(j.messages(), std::vector<std::string>{});
  std::vector<TreeNode*> listed;
  state().tvgz.forEach([&](TreeNode& n) {
    if (n.state() == 12) listed.push_back(&n);
  });
  ASSERT_EQ(listed.size(), 4u);  // 投标函, 技术方案 and the two price tables
  const size_t pinsBefore = j.ui.pinsAsked;
  for (TreeNode* n : listed) {
    ASSERT_NO_FATAL_FAILURE(choose(hosted->sealTree(), n));
    SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 0; }, 10000)) << n->text();
    ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, "介质盖章"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->placing(); }, 10000)) << n->text() << " " << j.lastMessage();
    QWidget* canvas = view->canvas();
    click(canvas, QPoint(canvas->width() / 2, canvas->height() / 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->state() == 13; }, 10000)) << n->text() << " " << j.lastMessage();
    EXPECT_EQ(softca::countSeals(n->request()->bookMark), 1) << n->text();
    EXPECT_EQ(j.messages(), std::vector<std::string>{}) << n->text();
  }
  EXPECT_EQ(j.ui.pinsAsked - pinsBefore, 1u);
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
  ASSERT_EQ(seen, (std::vector<std::string>{"请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！", kSuccess}));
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
    if (kept.parent_path() != fs::path(DM.gCurBidDocPath)) return;  // the quotation data
    ++documents;
    auto found = inPackage.find(kept.filename().string());
    ASSERT_NE(found, inPackage.end()) << n.text() << " " << r.output;
    const std::string bytes = testutil::readFile(found->second);
    if (n.state() == 13) {
      EXPECT_EQ(bytes, testutil::readFile(kept)) << n.text();
    } else {
      auto source = sources.find(n.request()->requestId);
      ASSERT_NE(source, sources.end()) << n.text();
      EXPECT_EQ(bytes, testutil::readFile(source->second)) << n.text();
    }
  });
  EXPECT_EQ(documents, sources.size() + 2);  // the imported files and the two price tables
  EXPECT_EQ(inPackage.size(), documents) << r.output;

  auto data = testutil::run("/usr/bin/python3 - " + testutil::shellQuote(out.string()) + " <<'PY'\n"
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
  EXPECT_EQ(data.output, std::string("total ") + kTotal + " " + kTotal + "\n"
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
