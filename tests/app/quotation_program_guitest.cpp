// The quotation in the program, built through its composition root against platform-sim: log
// in, open the classic package from the project list, show its price part, fill in the
// simulator's quotation page (its draft kept through the local page server, which refuses what
// no platform page sends), "报价保存" refused
// while the page has no complete quotation and then, clicked right after typing, storing
// ".price" and ".head" with the last keys typed, "报价盖章"
// building both price tables through libFolioset.so and adding their seal nodes, and a second
// save that rebuilds the tables. One run of the program per test program: the browser engine
// starts once per process.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/program.h"
#include "common/json.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/qt_ui.h"
#include "gui/quotation_browser.h"
#include "gui/sim_quotation_page.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca_fixtures.h"
#include "support/program_fixture.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/pdf_hash.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

std::string str(const QString& s) { return s.toUtf8().toStdString(); }

struct PriceUi : IPriceUi {
  std::vector<std::string> said;
  void ShowMessage(const std::string& t) override { said.push_back(t); }
  void ShowError(const std::string& t, const std::string&) override { said.push_back(t); }
};

class Flow {
 public:
  Flow(MainWindow& w, testsupport::ScriptedUi& ui) : w_(w), ui_(ui) {}

  size_t said() const { return ui_.texts().size(); }
  std::vector<std::string> messagesSince(size_t from) const {
    std::vector<std::string> all = ui_.texts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  std::string js(const std::string& expression) { return guitest::pageValue(w_.pricePages().browser(), expression); }
  void type(const std::string& id, const std::string& text) {
    guitest::typeIntoPage(w_.pricePages().browser(), id, text);
  }
  QAction* action(const char* name) {
    QAction* a = w_.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Clicks the outline node with that text.
  void clickNode(const std::string& text) {
    auto* tv = w_.findChild<WorkspaceTreeView*>("tv");
    ASSERT_NE(tv, nullptr);
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          TreeNode* node = nullptr;
          w_.state().tv.forEach([&](TreeNode& n) {
            if (!node && n.text() == text) node = &n;
          });
          item = node ? tv->itemOf(node) : nullptr;
          return item != nullptr;
        },
        5000))
        << text;
    tv->scrollToItem(item);
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(item).center());
    ASSERT_NE(w_.state().tv.selected(), nullptr);
    ASSERT_EQ(w_.state().tv.selected()->text(), text);
  }
  TreeNode* topNode(const std::string& text) {
    for (int i = 0; i < w_.state().tv.topCount(); ++i)
      if (w_.state().tv.top(i)->text() == text) return w_.state().tv.top(i);
    return nullptr;
  }

  void openPackage(const std::string& project) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_.shown(); }, 20000));
    QTreeWidget* lv = w_.projectList();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (str(lv->topLevelItem(i)->text(0)) == project) row = lv->topLevelItem(i);
    ASSERT_NE(row, nullptr) << project;
    const QPoint at = lv->visualItemRect(row).center();
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
    // On the list page the save has no quotation page to ask.
    size_t before = said();
    action("Pricesave")->trigger();
    EXPECT_EQ(messagesSince(before), std::vector<std::string>{"保存失败，无法保存报价！"});
    QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(w_.pageControl()->currentIndex(), 1) << (said() ? ui_.texts().back() : "");
  }

  void showQuotationPage() {
    ASSERT_NO_FATAL_FAILURE(clickNode("报价部分"));
    QuotationBrowser& browser = w_.pricePages().browser();
    QWidget* host = w_.findChild<QWidget*>("priceBrowserHost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(browser.parentWidget(), host);
    EXPECT_TRUE(browser.isVisibleTo(&w_));
    EXPECT_TRUE(action("Pricesave")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("typeof newSupplierQuotation") == "object"; }, 20000))
        << browser.address();
    EXPECT_EQ(browser.address(), w_.state().priceurl);
    EXPECT_EQ(js("port"), w_.state().priceport);
  }

 private:
  MainWindow& w_;
  testsupport::ScriptedUi& ui_;
};

// A save of the quotation draft sent to the program's page server by curl, as a process or a
// page of another site could send it: the reply's status.
std::string draftSaveStatus(const std::string& port, const std::vector<std::string>& headers) {
  std::string command = "curl -s -o /dev/null -w '%{http_code}' --max-time 20";
  for (const std::string& header : headers) command += " -H " + testutil::shellQuote(header);
  command += " 'http://127.0.0.1:" + port + "/?typeinfo=1&filename=tempprice&value_info=ZXZpbA=='";  // "evil"
  return testutil::run(command).output;
}

void drive(MainWindow& w, testsupport::ScriptedUi& ui, const std::string& platform) {
  Flow f(w, ui);
  ASSERT_NO_FATAL_FAILURE(f.openPackage("福州市数据中心设备采购项目"));
  ASSERT_NO_FATAL_FAILURE(f.showQuotationPage());
  const fs::path price = w.state().package.workingFile(WorkingFile::Price),
                 head = w.state().package.workingFile(WorkingFile::PriceHead),
                 draft = w.state().package.workingFile(WorkingFile::TempPrice);
  const fs::path bid = w.state().package.bidFolder();

  // Nothing filled in: no quotation to save, and the page says what is missing.
  size_t before = f.said();
  f.action("Pricesave")->trigger();
  EXPECT_EQ(f.messagesSince(before), std::vector<std::string>{"报价保存失败！"});
  EXPECT_EQ(f.js("document.getElementById('msg').textContent"), "报价未完成：第1项品牌未填写");
  EXPECT_FALSE(fs::exists(price));
  EXPECT_EQ(w.state().PriceSave_status, 0);

  // The supplier fills the page in; it keeps a draft through the client meanwhile.
  guitest::fillSimQuotation(w.pricePages().browser());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return fs::exists(draft) && testutil::readFile(draft).find("8000.50") != std::string::npos; }, 10000));
  // The page's saves came through the rule the program's page server keeps: a request that
  // names no page, or another site's, is refused; one naming the platform's server would pass.
  const std::string port = w.state().priceport, origin = platform.substr(0, platform.find('/', 8));
  EXPECT_EQ(draftSaveStatus(port, {}), "403");
  EXPECT_EQ(draftSaveStatus(port, {"Referer: http://evil.example/", "Sec-Fetch-Site: cross-site"}), "403");
  EXPECT_EQ(draftSaveStatus(port, {"Origin: http://evil.example"}), "403");
  EXPECT_EQ(testutil::readFile(draft).find("evil"), std::string::npos);
  const std::string readBack = testutil::run("curl -s --max-time 20 -H " + testutil::shellQuote("Origin: " + origin) +
                                             " 'http://127.0.0.1:" + port + "/?typeinfo=2&filename=tempprice'")
                                   .output;
  EXPECT_NE(readBack.find("8000.50"), std::string::npos) << origin;

  // Typed with the keyboard, then "报价保存" clicked with the mouse while the page still holds
  // the keyboard focus: the first click saves, with what was typed last.
  QWebEngineView* view = w.findChild<QWebEngineView*>("webBrowser2");
  ASSERT_NE(view, nullptr);
  f.js("document.getElementById('model0').focus(), 1");
  view->setFocus();
  QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys->hasFocus(); }, 5000));
  QTest::keyClick(keys, Qt::Key_End);
  QTest::keyClicks(keys, "X1Y2Z");
  QWidget* button = w.findChild<QToolBar*>("ToolBar1")->widgetForAction(f.action("Pricesave"));
  ASSERT_NE(button, nullptr);
  before = f.said();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(f.messagesSince(before), std::vector<std::string>{"保存成功"});
  EXPECT_TRUE(keys->hasFocus());
  EXPECT_EQ(w.state().PriceSave_status, 1);
  const std::string priceBytes = testutil::readFile(price);
  ASSERT_TRUE(priceBytes.ends_with("\r\n"));
  const std::string quotation = common::ansiToUtf8(priceBytes.substr(0, priceBytes.size() - 2));
  EXPECT_GT(PageTextLength(quotation), 2000u);
  EXPECT_EQ(quotation.find('\n'), std::string::npos);
  common::Json q = common::Json::parse(quotation);
  EXPECT_EQ(q.text("SupplierBidForBO.offerSum"), "127012.50");
  EXPECT_EQ(q.text("SupplierBidForBO.OfferBOLength"), "8");
  EXPECT_NE(quotation.find("\"model\":\"FusionServer-0X1Y2Z\""), std::string::npos);
  const std::string headText = common::ansiToUtf8(testutil::readFile(head));
  EXPECT_TRUE(headText.starts_with("{\"goods\":[")) << headText;
  EXPECT_TRUE(headText.ends_with("]}\r\n"));
  EXPECT_EQ(f.topNode("报价部分")->state(), oiPricePartSaved);

  // The tables: both PDFs through libFolioset.so with their hashes, the QR picture, two seal nodes.
  before = f.said();
  f.action("PriceSeal")->trigger();
  const std::vector<std::string> sealMessages = f.messagesSince(before);
  EXPECT_EQ(sealMessages, std::vector<std::string>{});
  const fs::path tbylb = bid / "price_tbylb.pdf", fxbjb = bid / "price_fxbjb.pdf";
  for (const fs::path& pdf : {tbylb, fxbjb}) {
    ASSERT_TRUE(fs::exists(pdf)) << pdf << (sealMessages.empty() ? "" : " " + sealMessages.front());
    EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(pdf.string()) + " >/dev/null 2>&1").exitCode, 0)
        << pdf;
    PriceUi check;
    EXPECT_TRUE(CheckPdfHash(pdf.string(), price.string(), check)) << pdf;
  }
  EXPECT_TRUE(fs::exists(bid / "ewm.jpg"));
  EXPECT_TRUE(fs::exists(w.state().package.workingFile(WorkingFile::QrChecksum)));
  const std::string itemised = testutil::run("pdftotext " + testutil::shellQuote(fxbjb.string()) + " -").output;
  EXPECT_NE(itemised.find("分项报价表"), std::string::npos) << itemised;
  EXPECT_NE(itemised.find("动环监控系统"), std::string::npos);  // the last item
  EXPECT_NE(itemised.find("erver-7"), std::string::npos);       // its model, as the supplier typed it
  TreeNode* summaryNode = f.topNode("报价一览表盖章");
  TreeNode* itemisedNode = f.topNode("分项报价表盖章");
  ASSERT_NE(summaryNode, nullptr);
  ASSERT_NE(itemisedNode, nullptr);
  EXPECT_EQ(summaryNode->request()->requestId, "100");
  EXPECT_EQ(itemisedNode->request()->requestId, "101");
  EXPECT_EQ(w.state().tv.selected(), summaryNode);
  const std::string tree = common::ansiToUtf8(testutil::readFile(w.state().package.workingFile(WorkingFile::Tree)));
  EXPECT_NE(tree.find(R"(requestId="100")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"(requestId="101")"), std::string::npos);

  // Back on the price part the saved quotation goes into the page over what was typed since.
  ASSERT_NO_FATAL_FAILURE(f.clickNode("报价部分"));
  f.type("price0", "1.00");
  ASSERT_NO_FATAL_FAILURE(f.clickNode("报价一览表盖章"));
  ASSERT_NO_FATAL_FAILURE(f.clickNode("报价部分"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.js("document.getElementById('price0').value") == "1000.50"; }, 10000));

  // Saved again: the tables are made afresh at once, the nodes stay as they are.
  before = f.said();
  f.action("Pricesave")->trigger();
  const std::vector<std::string> again = f.messagesSince(before);
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[0], "保存成功");
  EXPECT_TRUE(again[1].starts_with("你已经存报价PDF")) << again[1];
  EXPECT_EQ(w.state().tv.topCount(), 5);
  PriceUi check;
  EXPECT_TRUE(CheckPdfHash(tbylb.string(), price.string(), check));
}

}  // namespace

TEST(QuotationProgram, SupplierSavesTheQuotationAndBuildsThePriceTables) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};  // the user's answers to every dialog, the closing question too
  run.run([&sim](programtest::ProgramRun& r) { drive(r.window(), r.ui, sim.baseUrl()); });
}
