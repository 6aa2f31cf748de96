// The quotation browser over Qt WebEngine, offscreen: evaluations answer as the render side of
// the bridge does, the wait for an answer ends at its time limit, the page's dialogs never stop
// it, printing gives a PDF, and the window side of the price buttons, the deviation print and
// the developer tools on real pages.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "common/text.h"
#include "core/dm.h"
#include "gui/price_pages.h"
#include "gui/program_run.h"
#include "gui/quotation_browser.h"
#include "support/testutil.h"
#include "workspace/classic_outline.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "quotation_browser_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *a;
}

// Shows the HTML as a page of a loopback address and waits for it.
bool showHtml(QuotationBrowser& b, const std::string& html) {
  QSignalSpy loaded(b.page(), &QWebEnginePage::loadFinished);
  b.page()->setHtml(QString::fromUtf8(html.c_str()), QUrl("http://127.0.0.1:9/page"));
  return loaded.wait(20000) && loaded.takeFirst().at(0).toBool();
}

// The application exists before any widget member of a fixture.
struct AppFirst {
  AppFirst() { app(); }
};

class QuotationBrowserTest : public ::testing::Test, AppFirst {
 protected:
  void SetUp() override {
    app();
    browser.resize(900, 700);
    browser.show();
  }
  PageScriptReply eval(const std::string& expression, int ms = 10000) {
    return browser.evaluate(EvalScriptFor(expression), std::chrono::milliseconds(ms));
  }
  QuotationBrowser browser;
};

TEST_F(QuotationBrowserTest, EvaluationsAnswerAsTheRenderSideDoes) {
  ASSERT_TRUE(showHtml(browser, "<html><body><script>var result='报价'; var port=30000;</script></body></html>"));
  struct Case {
    const char* expression;
    bool ok;
    std::string text;
  } cases[] = {
      {"result", true, "报价"},
      {"true", true, "-1"},
      {"false", true, "0"},
      {"42", true, "42"},
      {"-7", true, "-7"},
      {"4294967296", true, "4294967296"},
      {"1.5", true, "1.5"},
      {"0.1+0.2", true, "0.3"},
      {"undefined", false, "Result data type need to be string, int, uint or double!"},
      {"null", false, "Result data type need to be string, int, uint or double!"},
      {"({a:1})", false, "Result data type need to be string, int, uint or double!"},
      {"nosuch", false, "nosuch is not defined"},
      {"throw 'plain'", false, "plain"},
      {"port = 30001", true, "30001"},
      {"port", true, "30001"},  // the assignment reached the page's global
      {"'a\"b\\\\c'", true, "a\"b\\c"},
  };
  for (const Case& c : cases) {
    PageScriptReply r = eval(c.expression);
    EXPECT_TRUE(r.answered) << c.expression;
    EXPECT_EQ(r.ok, c.ok) << c.expression;
    EXPECT_EQ(r.text, c.text) << c.expression;
  }
}

TEST_F(QuotationBrowserTest, WaitEndsAtItsLimit) {
  ASSERT_TRUE(showHtml(browser, "<html><body>busy</body></html>"));
  QElapsedTimer t;
  t.start();
  PageScriptReply r = eval("for(;;){}", 700);
  EXPECT_FALSE(r.answered);
  EXPECT_GE(t.elapsed(), 600);
  EXPECT_LT(t.elapsed(), 10000);

  // Through the bridge: the empty result, and the log says why.
  QuotationBrowser other;
  ASSERT_TRUE(showHtml(other, "<html><body><script>var result='x'.repeat(3000);</script></body></html>"));
  std::vector<std::string> log;
  QuotationBridge bridge(other, [] { return std::string("30001"); },
                         {std::chrono::milliseconds(700), [&](std::string_view s) { log.emplace_back(s); }, {}});
  EXPECT_EQ(bridge.EvalPageScript("result", 2000).size(), 3000u);
  bridge.RunPageScript("for(;;){}");
  EXPECT_EQ(bridge.EvalPageScript("result", 2000), "");
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[log.size() - 2].find("error:页面脚本无响应;Param:result"), std::string::npos);
}

TEST_F(QuotationBrowserTest, PageDialogsAreNotShownAndDoNotStopThePage) {
  guitest::BoxAnswerer boxes;
  ASSERT_TRUE(showHtml(browser,
                       "<html><body><script>alert('提示'); var asked = confirm('确定?'); "
                       "var typed = prompt('输入', 'x'); var after = 'done';</script></body></html>"));
  EXPECT_EQ(eval("after").text, "done");
  EXPECT_EQ(eval("asked").text, "0");
  EXPECT_EQ(eval("typed === null").text, "-1");
  EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(QuotationBrowserTest, PrintsTheShownPageToPdf) {
  testutil::TempDir dir;
  ASSERT_TRUE(showHtml(browser, "<html><body><h1>Deviation table 4711</h1></body></html>"));
  const fs::path pdf = dir / "techDeviation.pdf";
  ASSERT_TRUE(browser.printToPdf(pdf, std::chrono::milliseconds(30000)));
  EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(pdf.string())).exitCode, 0);
  EXPECT_NE(testutil::run("pdftotext " + testutil::shellQuote(pdf.string()) + " -").output.find("Deviation table 4711"),
            std::string::npos);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---- the window side: PricePages over a real page -----------------------------------------

class PricePagesTest : public ::testing::Test, AppFirst {
 protected:
  void SetUp() override {
    app();
    resetDM();
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "bid");
    DM.gAppPath = folder.path().string();
    DM.gPackageId = "SUP0001-PKG01";
    DM.gCurBidDocPath = (folder / "bid").string();
    window.resize(900, 700);
    window.show();
    PriceActionHooks hooks;
    hooks.workspaceShown = [] { return true; };
    hooks.projectEncrypted = [this] { return encrypted; };
    hooks.saveOutline = [] {};
    pages = new PricePages(&window, state, std::move(hooks));
    pages->placeBrowser(&window);
  }
  void TearDown() override { resetDM(); }
  // A quotation page whose borrowJson publishes `length` characters.
  void showQuotationPage(int length) {
    ASSERT_TRUE(showHtml(pages->browser(),
                         "<html><body><button id='b'>暂存</button><script>var result='', head=''; "
                         "var newSupplierQuotation={borrowJson:function(){result='价'.repeat(" +
                             std::to_string(length) +
                             ");head='{\"goods\":[]}';},hideButtons:function(){document.getElementById('b')"
                             ".style.display='none';}};</script></body></html>"));
  }
  std::string data(const std::string& ext) { return (folder / "data" / ("SUP0001-PKG01" + ext)).string(); }

  testutil::TempDir folder;
  QWidget window;
  MainWindowState state;
  PricePages* pages = nullptr;
  bool encrypted = false;
};

TEST_F(PricePagesTest, SaveButtonKeepsTheTwoThousandCharacterRule) {
  guitest::BoxAnswerer boxes;
  showQuotationPage(2000);
  pages->actions().PricesaveClick();
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].second, "报价保存失败！");
  EXPECT_FALSE(fs::exists(data(".price")));

  showQuotationPage(2001);
  pages->actions().PricesaveClick();
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].second, "保存成功");
  std::string expected;
  for (int i = 0; i < 2001; ++i) expected += "价";
  EXPECT_EQ(testutil::readFile(data(".price")), common::utf8ToAnsi(expected) + "\r\n");
  EXPECT_EQ(testutil::readFile(data(".head")), "{\"goods\":[]}\r\n");
  EXPECT_EQ(state.PriceSave_status, 1);
}

TEST_F(PricePagesTest, PageServerStepsReachThePage) {
  showQuotationPage(10);
  pages->runPageScript("newSupplierQuotation.hideButtons()");
  PageScriptReply r = pages->browser().evaluate(EvalScriptFor("document.getElementById('b').style.display"),
                                                std::chrono::milliseconds(10000));
  EXPECT_EQ(r.text, "none");
  pages->hostedPriceDataArrived();
  EXPECT_EQ(state.saasbjpdfstatus, "1");
}

TEST_F(PricePagesTest, DeviationPagePrintedIntoTheBidFolder) {
  guitest::BoxAnswerer boxes;
  TreeNode* part = AddOutlineNode(state.tv, "98", "偏离表", "", 0, "", "", "", nullptr, "偏离表部分", "0");
  TreeNode* item = AddOutlineNode(state.tv, "9800", "技术偏离表", "", 0, "", "1", "1", part, "技术偏离表", "");
  state.tv.select(item);
  ASSERT_TRUE(showHtml(pages->browser(), "<html><body><h1>Technical deviation 0815</h1></body></html>"));
  pages->printDeviationPdf("tdpdf");
  const fs::path pdf = folder / "bid" / "techDeviation.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_NE(testutil::run("pdftotext " + testutil::shellQuote(pdf.string()) + " -").output.find("Technical deviation 0815"),
            std::string::npos);
  ASSERT_EQ(part->count(), 2);
  EXPECT_EQ(part->child(1)->request()->requestId, "980000");
  EXPECT_TRUE(boxes.seen.empty());

  // Encrypted: refused with the message, nothing printed.
  encrypted = true;
  fs::remove(pdf);
  pages->printDeviationPdf("bdpdf");
  EXPECT_FALSE(fs::exists(folder / "bid" / "bidDeviation.pdf"));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].second, "项目已加密或盖章环节，不允许保存，如需修改，请先撤销加密或进入相应环节！");
}

TEST_F(PricePagesTest, DeveloperToolsOpenFromTheShortcutAction) {
  ASSERT_NE(pages->devToolAction(), nullptr);
  EXPECT_EQ(pages->devToolAction()->objectName(), "actDevTool");
  EXPECT_EQ(pages->devToolAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  showQuotationPage(10);
  pages->devToolAction()->trigger();
  ASSERT_NE(pages->browser().devToolsWindow(), nullptr);
  EXPECT_TRUE(pages->browser().devToolsWindow()->isVisible());
}

}  // namespace
