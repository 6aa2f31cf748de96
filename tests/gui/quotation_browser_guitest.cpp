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

#include "common/json.h"
#include "common/text.h"
#include "core/http_sim.h"
#include "gui/main_window_page_server.h"
#include "gui/price_pages.h"
#include "gui/program_run.h"
#include "gui/quotation_browser.h"
#include "gui/sim_quotation_page.h"
#include "support/entry_fakes.h"
#include "support/testutil.h"
#include "workspace/classic/classic_outline.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "quotation_browser_guitest";
  static char* argv[] = {name, nullptr};
  // Qt WebEngine needs AA_ShareOpenGLContexts set before the application object exists, so the
  // attribute is set inside the one-time initializer, ahead of construction.
  static QApplication* a = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *a;
}

// Shows the HTML as a page of a loopback address and waits for it.
bool showHtml(QuotationBrowser& b, const std::string& html) {
  // The spy exists before setHtml, so the load signal cannot be missed. The base URL gives the
  // page a loopback http origin. The result is true only if a load finished within 20 s and its
  // first signal reports success.
  QSignalSpy loaded(b.page(), &QWebEnginePage::loadFinished);
  b.page()->setHtml(QString::fromUtf8(html.c_str()), QUrl("http://127.0.0.1:9/page"));
  return loaded.wait(20000) && loaded.takeFirst().at(0).toBool();
}

// The application exists before any widget member of a fixture.
struct AppFirst {
  // Base classes are built before members, so deriving from AppFirst makes the QApplication exist
  // before a widget member such as QuotationBrowser is constructed.
  AppFirst() { app(); }
};

class QuotationBrowserTest : public ::testing::Test, AppFirst {
 protected:
  void SetUp() override {
    app();
    browser.resize(900, 700);
    browser.show();
  }
  // Wraps the expression with EvalScriptFor and waits up to `ms` (10 s by default) for the reply.
  PageScriptReply eval(const std::string& expression, int ms = 10000) {
    return browser.evaluate(EvalScriptFor(expression), std::chrono::milliseconds(ms));
  }
  QuotationBrowser browser;
};

TEST_F(QuotationBrowserTest, EvaluationsAnswerAsTheRenderSideDoes) {
  ASSERT_TRUE(showHtml(browser, "<html><body><script>var result='报价'; var port=30000;</script></body></html>"));
  // Booleans answer as -1 and 0. A number past 32 bits, 4294967296, still comes back whole. The
  // double sum 0.1+0.2 is formatted as "0.3". undefined, null and objects are refused with one
  // message. A thrown value gives its message. An assignment gives its value. A trailing line
  // comment still yields the value.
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
      {"(function(){throw 'plain';})()", false, "plain"},
      {"port = 30001", true, "30001"},
      {"port", true, "30001"},  // the assignment reached the page's global
      {"'a\"b\\\\c'", true, "a\"b\\c"},
      {"1 // a comment", true, "1"},
  };
  for (const Case& c : cases) {
    PageScriptReply r = eval(c.expression);
    // answered means the reply arrived within the limit; ok and text are the outcome itself.
    EXPECT_TRUE(r.answered) << c.expression;
    EXPECT_EQ(r.ok, c.ok) << c.expression;
    EXPECT_EQ(r.text, c.text) << c.expression;
  }
}

TEST_F(QuotationBrowserTest, PageThatForbidsEvalStillAnswers) {
  ASSERT_TRUE(
      showHtml(browser,
               "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'unsafe-inline'\">"
               "</head><body><script>var result='报价';</script></body></html>"));
  // The policy allows inline scripts only. This first check shows that eval() inside the page is
  // refused, so the next evaluation proves the bridge answers without it.
  EXPECT_EQ(eval("(function(){try{return String(eval('1'));}catch(e){return 'refused';}})()").text, "refused");
  PageScriptReply r = eval("result");
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "报价");
}

TEST_F(QuotationBrowserTest, WaitEndsAtItsLimit) {
  ASSERT_TRUE(showHtml(browser, "<html><body>busy</body></html>"));
  QElapsedTimer t;
  t.start();
  // An endless loop against a 700 ms limit gives no answer. The elapsed time lies between about
  // the limit (600 ms allows for timer slack) and the 10 s default.
  PageScriptReply r = eval("(function(){for(;;){}})()", 700);
  EXPECT_FALSE(r.answered);
  EXPECT_GE(t.elapsed(), 600);
  EXPECT_LT(t.elapsed(), 10000);

  // Through the bridge: the empty result, and the log says why.
  QuotationBrowser other;
  ASSERT_TRUE(showHtml(other, "<html><body><script>var result='x'.repeat(3000);</script></body></html>"));
  std::vector<std::string> log;
  // The port callback always gives "30001". The options are a 700 ms limit and a sink that
  // collects log lines; the last option is left at its default.
  QuotationBridge bridge(other, [] { return std::string("30001"); },
                         {std::chrono::milliseconds(700), [&](std::string_view s) { log.emplace_back(s); }, {}});
  // A 3000-character result crosses the bridge whole.
  EXPECT_EQ(bridge.EvalPageScript("result", 2000).size(), 3000u);
  // The loop never ends, so the page can no longer answer. The next EvalPageScript returns "", and
  // the next-to-last log line names the error and the parameter.
  bridge.RunPageScript("for(;;){}");
  EXPECT_EQ(bridge.EvalPageScript("result", 2000), "");
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[log.size() - 2].find("error:页面脚本无响应;Param:result"), std::string::npos);
}

TEST_F(QuotationBrowserTest, PageDialogsAreNotShownAndDoNotStopThePage) {
  // While `boxes` lives, every dialog of the program goes to it. Its staying empty shows the
  // page's dialogs never reached the seam.
  guitest::BoxAnswerer boxes;
  ASSERT_TRUE(showHtml(browser,
                       "<html><body><script>alert('提示'); var asked = confirm('确定?'); "
                       "var typed = prompt('输入', 'x'); var after = 'done';</script></body></html>"));
  EXPECT_EQ(eval("after").text, "done");
  // confirm read as false ("0") and prompt as null (the comparison true gives "-1"). `after` being
  // set shows the script ran past all three.
  EXPECT_EQ(eval("asked").text, "0");
  EXPECT_EQ(eval("typed === null").text, "-1");
  EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(QuotationBrowserTest, PrintsTheShownPageToPdf) {
  testutil::TempDir dir;
  ASSERT_TRUE(showHtml(browser, "<html><body><h1>Deviation table 4711</h1></body></html>"));
  const fs::path pdf = dir / "techDeviation.pdf";
  // The PDF must pass qpdf's structure check and carry the page's heading as text. The directory
  // count of 1 shows no temporary file was left.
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
    // The order matters. The package folders and identity come first. Then the window is shown and
    // PricePages is built on it. PriceActions takes the pages' bridge and the pages themselves,
    // attach() hands the actions back, and the browser is placed last.
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "bid");
    package.setIdentity("PKG01", "SUP0001-PKG01", folder / "data");
    package.setBidFolder(folder / "bid");
    window.resize(900, 700);
    window.show();
    pages = new PricePages(&window, state, mainWindow);
    actions = std::make_unique<PriceActions>(state, session, policy, paths, pages->bridge(), *pages, mainWindow, shell,
                                             frames, QrCodeQuery{});
    pages->attach(*actions);
    pages->placeBrowser(&window);
  }
  // A quotation page whose borrowJson publishes `length` characters.
  void showQuotationPage(int length) {
    // borrowJson fills `result` with `length` copies of one character and `head` with an empty
    // goods list. hideButtons hides button `b`.
    ASSERT_TRUE(showHtml(pages->browser(),
                         "<html><body><button id='b'>暂存</button><script>var result='', head=''; "
                         "var newSupplierQuotation={borrowJson:function(){result='价'.repeat(" +
                             std::to_string(length) +
                             ");head='{\"goods\":[]}';},hideButtons:function(){document.getElementById('b')"
                             ".style.display='none';}};</script></body></html>"));
  }
  // Path of a package data file, named by the identity's second part.
  std::string data(const std::string& ext) { return (folder / "data" / ("SUP0001-PKG01" + ext)).string(); }

  testutil::TempDir folder;
  ProgramPaths paths{folder.path()};
  QWidget window;
  OpenPackage package;
  // state is built from package, so package must be declared above it; members initialize in
  // declaration order.
  MainWindowState state{package};
  Session session;
  ServerPolicy policy;
  PricePages* pages = nullptr;
  // The main window in its workspace; no row, no frame.
  entrytest::FakeWorkspaceWindow mainWindow;
  entrytest::FakePackageShell shell;
  struct : IFrameDocuments {
    void closeFrameDocuments(const Authority&) override {}
  } frames;
  std::unique_ptr<PriceActions> actions;
};

// Each character is three UTF-8 bytes, so 2000 characters is 6000 bytes and is still refused. The
// rule counts characters: only 2001 or more are saved.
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
  // The saved text is written in the program's ANSI encoding and ends with CRLF, as is the head.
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
  // Only the status flag is checked: hosted price data arriving sets it to "1".
  pages->hostedPriceDataArrived();
  EXPECT_EQ(state.saasbjpdfstatus, "1");
}

TEST_F(PricePagesTest, DeviationPagePrintedIntoTheBidFolder) {
  guitest::BoxAnswerer boxes;
  // An outline with part "98" holding one item "9800". Selecting the item makes it the deviation
  // printed below.
  TreeNode* part = AddOutlineNode(state.tv, "98", "偏离表", "", 0, "", "", "", nullptr, "偏离表部分", "0");
  TreeNode* item = AddOutlineNode(state.tv, "9800", "技术偏离表", "", 0, "", "1", "1", part, "技术偏离表", "");
  state.tv.select(item);
  ASSERT_TRUE(showHtml(pages->browser(), "<html><body><h1>Technical deviation 0815</h1></body></html>"));
  // "tdpdf" writes techDeviation.pdf into the bid folder. It also adds a second child under the
  // part, whose request id extends the item's "9800" to "980000".
  pages->printDeviationPdf("tdpdf");
  const fs::path pdf = folder / "bid" / "techDeviation.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_NE(
      testutil::run("pdftotext " + testutil::shellQuote(pdf.string()) + " -").output.find("Technical deviation 0815"),
      std::string::npos);
  ASSERT_EQ(part->count(), 2);
  EXPECT_EQ(part->child(1)->request()->requestId, "980000");
  EXPECT_TRUE(boxes.seen.empty());

  // Encrypted: refused with the message, nothing printed.
  mainWindow.encrypted = true;
  fs::remove(pdf);
  // With the project encrypted, "bdpdf" prints nothing and gives exactly one message box.
  pages->printDeviationPdf("bdpdf");
  EXPECT_FALSE(fs::exists(folder / "bid" / "bidDeviation.pdf"));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].second, "项目已加密或盖章环节，不允许保存，如需修改，请先撤销加密或进入相应环节！");
}

TEST_F(PricePagesTest, DeveloperToolsOpenFromTheShortcutAction) {
  ASSERT_NE(pages->devToolAction(), nullptr);
  EXPECT_EQ(pages->devToolAction()->objectName(), "actDevTool");
  // The shortcut is Ctrl+Alt+D.
  EXPECT_EQ(pages->devToolAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  showQuotationPage(10);
  // Triggering the action must open the developer tools window and show it.
  pages->devToolAction()->trigger();
  ASSERT_NE(pages->browser().devToolsWindow(), nullptr);
  EXPECT_TRUE(pages->browser().devToolsWindow()->isVisible());
}

// ---- the simulator's quotation page through the local page server -------------------------

class SimulatorPageTest : public ::testing::Test, AppFirst {
 protected:
  void SetUp() override {
    // The page server takes the first port in 41000–41999 that starts; the loop body is empty. If
    // none starts, port ends at 42000 and the assert stops the test. The platform service URL
    // points at the simulator.
    fs::create_directories(folder / "data");
    package.setIdentity("PKG-CLASSIC-01", "SUP0001-PKG-CLASSIC-01", folder / "data");
    PageServerOptions options;
    options.platformServiceUrl = sim.baseUrl() + "/services/TenderFileService";
    server = std::make_unique<MainWindowPageServer>(host, package, paths, std::move(options));
    for (port = 41000; port < 42000 && !server->start(port); ++port) {
    }
    ASSERT_LT(port, 42000);
    browser.resize(1000, 800);
    browser.show();
  }
  // The server stops here, before any fixture member it was given is destroyed.
  void TearDown() override { server.reset(); }
  std::string pageUrl(const std::string& page = "/quote/qryQuote/PKG-CLASSIC-01") const {
    // For example, with port 41000: "<sim>/quote/qryQuote/PKG-CLASSIC-01/SUP0001?port=41000". The
    // page reads the port from the query (checked as `port` in the first test).
    return sim.baseUrl() + page + "/SUP0001?port=" + std::to_string(port);
  }
  bool open(const std::string& page = "/quote/qryQuote/PKG-CLASSIC-01") {
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    // The .price path given does not exist in the data folder.
    bridge.ShowQuotationPage(pageUrl(page), folder / "data" / "none.price");
    return loaded.wait(20000) && loaded.takeFirst().at(0).toBool();
  }
  std::string js(const std::string& expression) { return guitest::pageValue(browser, expression); }
  void type(const std::string& id, const std::string& text) { guitest::typeIntoPage(browser, id, text); }
  fs::path draft() const { return folder / "data" / "SUP0001-PKG-CLASSIC-01.tempprice"; }

  testutil::TempDir folder;
  ProgramPaths paths{folder.path()};
  testsim::SimProcess sim;
  QuotationBrowser browser;
  // The callback reads `port` when it is called, so it sees the port SetUp settled on.
  QuotationBridge bridge{browser, [this] { return std::to_string(port); }};
  OpenPackage package;
  // The window's side of the page server: scripts go to this page's browser.
  struct Host : IPageServerHost {
    QuotationBridge& bridge;
    bool encrypted = false;
    explicit Host(QuotationBridge& b) : bridge(b) {}
    bool projectEncrypted() override { return encrypted; }
    void hostedPriceDataArrived() override {}
    void runPageScript(const std::string& script) override { bridge.RunPageScript(script); }
    void printDeviationPdf(const std::string&) override {}
  } host{bridge};
  std::unique_ptr<MainWindowPageServer> server;
  int port = 0;
};

TEST_F(SimulatorPageTest, SupplierFillsThePageAndItKeepsADraftThroughTheClient) {
  ASSERT_TRUE(open());
  EXPECT_EQ(js("port"), std::to_string(port));
  // Incomplete: nothing to save, and the page says what is missing.
  js("newSupplierQuotation.borrowJson(), 1");
  EXPECT_EQ(js("result"), "");
  EXPECT_EQ(js("document.getElementById('msg').textContent"), "报价未完成：第1项品牌未填写");

  guitest::fillSimQuotation(browser);
  EXPECT_EQ(js("document.getElementById('offerSum').textContent"),
            "127012.50");  // 4x1000.5 + 2x2000.5 + 2x3000.5 + 4000.5 + 5000.5 + 2x6000.5 + 12x7000.5 + 8000.5
  // The draft is written asynchronously. The wait is first for the file, then for the last price,
  // because a draft may appear before every field is in it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(draft()); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return testutil::readFile(draft()).find("8000.50") != std::string::npos; }, 10000));
  const std::string stored = common::ansiToUtf8(testutil::readFile(draft()));
  EXPECT_NE(stored.find("\"deliveryAddress\":\"福州市鼓楼区采购人指定地点\""), std::string::npos) << stored;

  js("newSupplierQuotation.borrowJson(), 1");
  const std::string result = js("result");
  // The full result is longer than the 2000-character save limit. OfferBOLength "8" matches the
  // eight prices in the sum above.
  EXPECT_GT(PageTextLength(result), 2000u);
  EXPECT_NE(result.find("\"OfferBOLength\":\"8\""), std::string::npos);
  EXPECT_EQ(js("head").rfind("{\"goods\":[", 0), 0u);

  // Opened again: the page reads its draft back from the client.
  {
    // Its load ended first, or open() would take its end for the page's.
    QSignalSpy blank(browser.page(), &QWebEnginePage::loadFinished);
    browser.load("about:blank");
    ASSERT_TRUE(blank.wait(10000));
    ASSERT_EQ(browser.address(), "about:blank");
  }
  ASSERT_TRUE(open());
  // After the reload the draft arrives asynchronously, so the wait is for the last price field.
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('price7').value") == "8000.50"; }, 10000));
  EXPECT_EQ(js("document.getElementById('deliveryDate').value"), "合同签订后30日内");
}

// Each package's quotation pages show, and hand on for the price tables, its own identity.
TEST_F(SimulatorPageTest, PagesCarryTheirOwnPackage) {
  ASSERT_TRUE(open("/quote/qryQuote/PKG-CLASSIC-KT"));
  EXPECT_EQ(js("document.getElementById('projectCode').textContent"), "FJZFCG-2024-3");
  EXPECT_EQ(js("document.getElementById('projectName').textContent"), "福州市教育装备采购项目");
  EXPECT_EQ(js("document.getElementById('pageNum').textContent"), "3");
  guitest::fillSimQuotation(browser);
  js("newSupplierQuotation.borrowJson(), 1");
  // The bid JSON must carry this package's project and package fields, not those of the default
  // page.
  const common::Json bid = common::Json::parse(js("result"));
  EXPECT_EQ(bid.text("SupplierBidForBO.Project.projectCode"), "FJZFCG-2024-3");
  EXPECT_EQ(bid.text("SupplierBidForBO.Project.projectName"), "福州市教育装备采购项目");
  EXPECT_EQ(bid.text("SupplierBidForBO.Project.pageNum"), "3");
  EXPECT_EQ(bid.text("SupplierBidForBO.Package.packageName"), "第3包");

  // Both hosted pages for PKG-HOSTED-01 show its own project, unlike the classic page above.
  for (const char* page : {"/bidclient/v3/bidOpen/PKG-HOSTED-01", "/bidclient/v3/qryQuote/PKG-HOSTED-01"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(open(page));
    EXPECT_EQ(js("document.getElementById('projectCode').textContent"), "FJZFCG-2024-2");
    EXPECT_EQ(js("document.getElementById('projectName').textContent"), "福建省政务云运维服务采购项目");
    EXPECT_EQ(js("document.getElementById('packageNum').textContent"), "2");
  }
}

// The hosted quotation pages hand their data over by fetch(): through the page server's
// origin rule, as the platform's pages.
TEST_F(SimulatorPageTest, HostedPagesSaveTheirQuotationAndPriceData) {
  // Each hosted page is saved in turn. The wait is for the page's own success message, and its
  // text goes to the failure output if it never comes.
  for (const char* page : {"/bidclient/v3/bidOpen/PKG-HOSTED-01", "/bidclient/v3/qryQuote/PKG-HOSTED-01"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(open(page));
    type("total", "88000.00");
    js("newSupplierQuotation.save(), 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('msg').textContent") == "保存成功"; }, 10000))
        << js("document.getElementById('msg').textContent");
  }
  const fs::path data = folder / "data";
  // All three files are named after the fixture's open package, though the pages were for
  // PKG-HOSTED-01.
  for (const char* kind : {".price", ".subprice", ".bjpdf"}) {
    const std::string text = common::ansiToUtf8(
        testutil::readFile(data / ("SUP0001-PKG-CLASSIC-01" + std::string(kind))));
    EXPECT_NE(text.find("88000.00"), std::string::npos) << kind << ": " << text;
  }
}

TEST_F(SimulatorPageTest, EncryptedProjectHidesThePageButtons) {
  // projectEncrypted() now answers true to the page server.
  host.encrypted = true;
  ASSERT_TRUE(open());
  // The page asked for its draft; the client answered and then hid the buttons.
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('buttons').style.display") == "none"; }, 10000));
  type("brand0", "华为");
  // Typing on the locked page writes no draft.
  EXPECT_FALSE(fs::exists(draft()));
}

}  // namespace
