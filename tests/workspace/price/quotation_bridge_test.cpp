// The quotation page bridge over a fake browser: what an evaluation returns (values, failed
// and missing answers, the minimum length counted in characters), the log line, the port told
// to loaded pages, scripts held back while a page loads, and saved quotations pushed in.
#include <gtest/gtest.h>

#include "common/text.h"
#include "support/quotation_fakes.h"
#include "support/testutil.h"
#include "workspace/price/quotation_bridge.h"

using namespace quenby;
using quotefake::FakeBrowser;

namespace {

// Each test gets a fresh fake browser, log and clock. The port is read through a callback when
// needed, and each clock read adds 7 (1007, then 1014), which is why the log line expects 7ms.
struct Bridge {
  FakeBrowser browser;
  std::string port = "30001";
  std::vector<std::string> log;
  long long clock = 1000;
  QuotationBridge bridge{browser, [this] { return port; },
                         QuotationBridge::Options{std::chrono::milliseconds(1234),
                                                  [this](std::string_view t) { log.emplace_back(t); },
                                                  [this] { return clock += 7; }}};
};

// With a character that is three bytes long in UTF-8, 2000 copies are 6000 bytes but only 2000
// characters, which separates the two counts.
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

TEST(QuotationBridge, EvaluationResults) {
  // Text exactly minLength characters long comes back empty, one more character is kept whole, and
  // a minimum of 0 lets a single character through.
  struct Case {
    const char* name;
    bool answered, ok;
    std::string text;
    int minLength;
    std::string expected;
  } cases[] = {
      {"value", true, true, "{\"a\":1}", 0, "{\"a\":1}"},
      {"Boolean as the render side sends it", true, true, "-1", 0, "-1"},
      {"failed evaluation is no value", true, false, "ReferenceError: head is not defined", 0, ""},
      {"no answer in time", false, false, "", 0, ""},
      {"2000 characters count as missing", true, true, std::string(2000, 'x'), 2000, ""},
      {"2001 characters are kept", true, true, std::string(2001, 'x'), 2000, std::string(2001, 'x')},
      {"characters, not bytes", true, true, repeat("报", 2000), 2000, ""},
      {"2001 Chinese characters", true, true, repeat("报", 2001), 2000, repeat("报", 2001)},
      {"no minimum", true, true, "x", 0, "x"},
  };
  for (const Case& c : cases) {
    Bridge b;
    // The fake answers only the script EvalScriptFor builds for this expression, with three parts:
    // answered in time, evaluated without error, and the text.
    b.browser.replies[EvalScriptFor("result")] = {c.answered, c.ok, c.text};
    EXPECT_EQ(b.bridge.EvalPageScript("result", c.minLength), c.expected) << c.name;
    // The 1234 ms from the options reaches the browser whether or not it answered.
    EXPECT_EQ(b.browser.lastTimeout, std::chrono::milliseconds(1234)) << c.name;
  }
}

TEST(QuotationBridge, EmptyExpressionAsksNothing) {
  Bridge b;
  EXPECT_EQ(b.bridge.EvalPageScript("", 0), "");
  EXPECT_TRUE(b.browser.evaluations.empty());
}

TEST(QuotationBridge, LogLineGivesTimeAndLength) {
  Bridge b;
  b.browser.answer("result", repeat("价", 3));
  b.bridge.EvalPageScript("result", 2000);
  ASSERT_FALSE(b.log.empty());
  // Three three-byte characters log as length 3, not 9.
  EXPECT_EQ(b.log.back(), "info:页面保存;Param:result;耗时:7ms;length:3");

  Bridge silent;
  // Nothing is set for "head", so it goes unanswered and two lines are logged, the first carrying
  // the no-response error.
  silent.bridge.EvalPageScript("head", 0);
  ASSERT_EQ(silent.log.size(), 2u);
  EXPECT_NE(silent.log[0].find("error:页面脚本无响应;Param:head"), std::string::npos) << silent.log[0];
}

TEST(QuotationBridge, PortToldAfterEveryLoadUnlessDefault) {
  struct Case {
    std::string port, address;
    bool told;
  } cases[] = {{"30001", "http://127.0.0.1:9/quote/qryQuote/P/S?port=30001", true},
               {"30000", "http://127.0.0.1:9/quote/qryQuote/P/S?port=30000", false},
               {"30001", "abcd", false},
               {"30001", "about:blank", true},
               {"", "http://127.0.0.1:9/", false}};
  // The outcomes fixed here: 30001 is told for the qryQuote address and for about:blank but not
  // for "abcd"; 30000 and an empty port are not told.
  for (const Case& c : cases) {
    Bridge b;
    b.port = c.port;
    b.browser.shown = c.address;
    // After a started and successful load, the port goes to the page as the script "port =
    // <port>".
    b.browser.events->pageLoadStarted();
    b.browser.events->pageLoadFinished(true);
    EXPECT_EQ(b.browser.scripts, c.told ? std::vector<std::string>{"port = " + c.port} : std::vector<std::string>{})
        << c.port << " " << c.address;
  }
}

TEST(QuotationBridge, ScriptsWaitForThePageBeingLoaded) {
  Bridge b;
  b.bridge.RunPageScript("a()");
  EXPECT_EQ(b.browser.scripts, std::vector<std::string>{"a()"});
  b.bridge.LoadPage("http://127.0.0.1:9/p");
  EXPECT_TRUE(b.bridge.loading());
  // While a load runs, scripts are held. On finish the port goes first, then the held scripts in
  // order, and loading() turns false.
  b.bridge.RunPageScript("b()");
  b.bridge.RunPageScript("c()");
  EXPECT_EQ(b.browser.scripts.size(), 1u);
  b.browser.events->pageLoadStarted();
  b.browser.events->pageLoadFinished(true);
  EXPECT_EQ(b.browser.scripts, (std::vector<std::string>{"a()", "port = 30001", "b()", "c()"}));
  EXPECT_FALSE(b.bridge.loading());
}

TEST(QuotationBridge, SavedQuotationPushedIntoThePage) {
  testutil::TempDir dir;
  Bridge b;
  EXPECT_FALSE(b.bridge.LoadQuotationIntoPage(dir / "none.price"));
  EXPECT_TRUE(b.browser.scripts.empty());

  // The file is written in the ANSI encoding but pushed back as UTF-8, with its CRLF kept inside
  // the setborrowJson call.
  testutil::writeFile(dir / "k.price", common::utf8ToAnsi("{\"SupplierBidForBO\":{\"offerSum\":\"报价\"}}\r\n"));
  EXPECT_TRUE(b.bridge.LoadQuotationIntoPage(dir / "k.price"));
  EXPECT_EQ(b.browser.scripts, std::vector<std::string>{"newSupplierQuotation.setborrowJson({\"SupplierBidForBO\":{"
                                                        "\"offerSum\":\"报价\"}}\r\n)"});
}

TEST(QuotationBridge, QuotationPageLoadedOnceThenFilled) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "k.price", "{}\r\n");
  Bridge b;
  const std::string url = "http://127.0.0.1:9/quote/qryQuote/P/S?port=30001";
  b.bridge.ShowQuotationPage(url, dir / "k.price");
  EXPECT_EQ(b.browser.loads, std::vector<std::string>{url});
  EXPECT_TRUE(b.browser.scripts.empty());  // not into the page before it
  // Nothing is pushed until the load finishes; then the port goes in, then the saved quotation.
  b.browser.events->pageLoadFinished(true);
  EXPECT_EQ(b.browser.scripts,
            (std::vector<std::string>{"port = 30001", "newSupplierQuotation.setborrowJson({}\r\n)"}));

  // Shown already: no second load; nothing saved: nothing pushed.
  b.browser.scripts.clear();
  // An address already shown is not loaded again, and a missing file produces no script.
  b.bridge.ShowQuotationPage(url, dir / "missing.price");
  EXPECT_EQ(b.browser.loads.size(), 1u);
  EXPECT_TRUE(b.browser.scripts.empty());
}

TEST(QuotationBridge, DeveloperTools) {
  Bridge b;
  b.bridge.actDevToolExecute();
  EXPECT_EQ(b.browser.devTools, 1);
}
