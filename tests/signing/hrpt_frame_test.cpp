// The HRPT frame over fake controls: set-up, documents, tools, seal tests, watermark, events.
#include <gtest/gtest.h>

#include "support/hrpt_mocks.h"

using namespace hrpt_mocks;
using testing::_;
using testing::InSequence;
using testing::Return;
using testing::StrictMock;

namespace {

using HrptFrame = HrptFixture;

TEST_F(HrptFrame, SetUpAddsDisabledToolsAndSetsTheBusinessName) {
  {
    InSequence order;
    // StartsWith lets the first built-in tool list change in its tail, so long as it still begins
    // with the two names given here.
    EXPECT_CALL(app.sig, ApplyToBuiltinTools(testing::StartsWith("打开文档;保存文档;"), 2));
    EXPECT_CALL(app.sig, ApplyToBuiltinTools("距离工具;周长工具;面积工具;插入戳记模型;", 2));
    EXPECT_CALL(app.sig, Initialise(0));
    // Only tool 10 has the prefix of its picture data pinned; tools 11 and 12 accept any picture.
    EXPECT_CALL(app.sig, AddToolWithPicture("10", "介质盖章", testing::StartsWith("iVBOR")));
    EXPECT_CALL(app.sig, AddToolWithPicture("11", "手机扫码盖章", _));
    EXPECT_CALL(app.sig, AddToolWithPicture("12", "手机扫码换章", _));
    EXPECT_CALL(app.sig, AddToolWithIcon("13", "批量验证", 51));
    EXPECT_CALL(app.sig, AddToolWithIcon("14", "骑缝章", 52));
    // All five tools 10 to 14 start disabled in one call, after every tool has been added; opening
    // a document with a package is what turns them on.
    EXPECT_CALL(app.sig, EnableTools("10;11;12;13;14", false));
    // Under InSequence the business name is configured last, after the tools are disabled, so a
    // set-up that configures it earlier fails here.
    EXPECT_CALL(cert, RS_ConfigParameters("bussName", "QELDA"));
  }
  make();
  // The recorded option pairs are compared as a whole vector, so both their order and their count
  // matter.
  EXPECT_EQ(app.options, (std::vector<std::pair<int, int>>{{14, 0}, {19, 0}, {16, 0}}));
  EXPECT_TRUE(ui.messages.empty());
}

// RS_ConfigParameters throws on every call, and the test expects two identical messages, one from
// make() and one from setqzsz, with BussName still empty afterwards.
TEST_F(HrptFrame, BusinessNameFailureShowsTheSettingMessage) {
  EXPECT_CALL(cert, RS_ConfigParameters(_, _)).WillRepeatedly(testing::Throw(std::runtime_error("down")));
  THRPTFrm& f = make();
  f.setqzsz("ENV2");
  EXPECT_EQ(ui.messages, std::vector<std::string>(2, "签章设置失败,可能导致盖章或加密失败，请检查电子签章及相应服务"));
  EXPECT_EQ(f.BussName(), "");
}

// The parts bundle has a certificate client and a ui but no seal application, and the constructor
// must throw ControlNotInstalled instead of building a frame.
TEST_F(HrptFrame, MissingControlsCannotMakeAFrame) {
  HrptFrameParts p;
  p.RS_CertSafe1 = &cert;
  p.ui = &ui;
  EXPECT_THROW(THRPTFrm{p}, ControlNotInstalled);
}

// Holds one row of the Open table: the package and policy state set before opening, and the exact
// ordered EnableTools calls the Open must make.
struct ToolCase {
  bool encrypted;
  const char* codeEnable;
  Workflow workflow;
  HostedStep step;
  std::vector<std::pair<std::string, bool>> calls;  // EnableTools calls after Open
};

TEST_F(HrptFrame, OpenEnablesToolsByEncryptionMethodAndStep) {
  const Workflow classic = Workflow::Classic, hosted = Workflow::Hosted;
  // Traced from the rows: code "1" enables all five tools, "2" only 11 and 12, and "0" or ""
  // enables 10, 13 and 14. The hosted Upload and Response steps enable and then disable all five,
  // the Seal step leaves them enabled, and an encrypted package makes no call.
  const std::vector<ToolCase> cases = {
      {false, "1", classic, HostedStep::None, {{"10;11;12;13;14", true}}},
      {false, "2", classic, HostedStep::None, {{"11;12", true}}},
      {false, "0", classic, HostedStep::None, {{"10;13;14", true}}},
      {false, "", classic, HostedStep::None, {{"10;13;14", true}}},
      {false, "1", hosted, HostedStep::Upload, {{"10;11;12;13;14", true}, {"10;11;12;13;14", false}}},
      {false, "2", hosted, HostedStep::Response, {{"11;12", true}, {"10;11;12;13;14", false}}},
      {false, "1", hosted, HostedStep::Seal, {{"10;11;12;13;14", true}}},
      {true, "1", classic, HostedStep::None, {}},
  };
  // The flag must be set before make(), because the package is given at construction; without it
  // Open leaves the tools alone.
  withPackage = true;
  THRPTFrm& f = make();
  for (const ToolCase& c : cases) {
    package.setEncrypted(c.encrypted);
    // sealToolsOf maps the row's code text to a policy value, and the "" row shows that empty text
    // acts like "0".
    policy.sealTools = sealToolsOf(c.codeEnable);
    package.setWorkflow(c.workflow);
    package.setHostedStep(c.step);
    // seen collects every EnableTools call of this one Open, so both the count and the order are
    // compared, not just presence.
    std::vector<std::pair<std::string, bool>> seen;
    // The lambda captures this iteration's seen by reference. The VerifyAndClear at the end of the
    // loop drops it, so a later row never writes into a destroyed vector.
    EXPECT_CALL(app.sig, EnableTools(_, _)).WillRepeatedly([&](const std::string& l, bool e) {
      seen.emplace_back(l, e);
    });
    // The mixed-case ".PdF" must still reach OpenFile unchanged, so the extension check ignores
    // case.
    EXPECT_CALL(app.sig, OpenFile("/b/Doc.PdF"));
    f.Open("/b/Doc.PdF");
    // The streamed values name the failing row, since all rows share one test.
    EXPECT_EQ(seen, c.calls) << c.codeEnable << " " << (c.workflow == hosted) << " " << static_cast<int>(c.step);
    EXPECT_EQ(f.PdfFile(), "/b/Doc.PdF");
    // Clearing after each row keeps one row's satisfied OpenFile and EnableTools expectations from
    // matching or outliving the next row's calls.
    testing::Mock::VerifyAndClearExpectations(&app.sig);
  }
}

// The login window's frame has no package: opening a document leaves the seal tools alone.
TEST_F(HrptFrame, WithoutAPackageOpenLeavesTheToolsAlone) {
  // No withPackage here, so the frame is built without a package, as the login window's frame is.
  THRPTFrm& f = make();
  // This policy would enable tools if a package were present, so the Times(0) shows that the
  // missing package alone suppresses EnableTools.
  policy.sealTools = SealTools::PhoneAndKey;
  EXPECT_CALL(app.sig, EnableTools(_, _)).Times(0);
  EXPECT_CALL(app.sig, OpenFile("/b/a.pdf"));
  f.Open("/b/a.pdf");
}

// Neither a .txt file nor a path that merely ends in the letters pdf reaches OpenFile, yet PdfFile
// still returns the last path given to Open.
TEST_F(HrptFrame, NonPdfIsNotOpenedButRemembered) {
  THRPTFrm& f = make();
  EXPECT_CALL(app.sig, OpenFile(_)).Times(0);
  f.Open("/b/notes.txt");
  // "/b/pdf" has no ".pdf" extension, only a final path component named pdf.
  f.Open("/b/pdf");
  EXPECT_EQ(f.PdfFile(), "/b/pdf");
}

// Opening a .txt file sets PdfFile without opening anything, so the clearing done by CloseAll is
// visible. The InSequence block fixes the order: disable all five tools, close the document, then
// ask for PageCount.
TEST_F(HrptFrame, CloseDisablesToolsAndForgetsTheDocument) {
  THRPTFrm& f = make();
  f.Open("/b/a.txt");
  {
    InSequence order;
    EXPECT_CALL(app.sig, EnableTools("10;11;12;13;14", false));
    EXPECT_CALL(app.sig, CloseDocument());
    EXPECT_CALL(app.sig, PageCount()).WillOnce(Return(0));
  }
  f.CloseAll();
  EXPECT_EQ(f.PdfFile(), "");
}

// Only argument 0 switches the tools off. Times(1) across both calls proves that argument 1 makes
// no EnableTools call at all.
TEST_F(HrptFrame, EnableToolsmenuOnlySwitchesOff) {
  THRPTFrm& f = make();
  EXPECT_CALL(app.sig, EnableTools("10;11;12;13;14", false)).Times(1);
  f.EnableToolsmenu(0);
  f.EnableToolsmenu(1);
}

// Both GetStartXY and GetEndXY report the current page, 7, as text and as a number, and both
// return true.
TEST_F(HrptFrame, PositionsArePageNumbersAndBadTextsAreIgnored) {
  THRPTFrm& f = make();
  EXPECT_CALL(app.sig, CurrentPage()).WillRepeatedly(Return(7));
  std::string a, b;
  int pa = 0, pb = 0;
  EXPECT_TRUE(f.GetStartXY(a, pa));
  EXPECT_TRUE(f.GetEndXY(b, pb));
  EXPECT_EQ(a, "7");
  EXPECT_EQ(pa, 7);
  EXPECT_EQ(b, a);
  EXPECT_EQ(pb, pa);
  EXPECT_CALL(app.sig, ShowPage(12));
  // SetCoordinate treats its text as a page number: "12" shows page 12 and returns 1.
  EXPECT_EQ(f.SetCoordinate("12"), 1);
  // gMock tries newer expectations first, so this Times(0) governs every later ShowPage call,
  // while the ShowPage(12) above has already been satisfied.
  EXPECT_CALL(app.sig, ShowPage(_)).Times(0);
  // Empty text, letters, a comma pair, exponent notation and a value beyond int range are each
  // rejected with 0 and no page change.
  for (const char* bad : {"", "abc", "3,4", "1e9", "99999999999999999999"}) EXPECT_EQ(f.SetCoordinate(bad), 0) << bad;
}

// SetHint stores its text verbatim, including empty text, and GetHint returns it unchanged.
TEST_F(HrptFrame, HintIsStoredAndReadBack) {
  THRPTFrm& f = make();
  f.SetHint("/b/x.pdf");
  EXPECT_EQ(f.GetHint(), "/b/x.pdf");
  f.SetHint("");
  EXPECT_EQ(f.GetHint(), "");
}

// Is_Sign opens the given file, reads SealCount and closes it, in that order, and 2 seals gives
// true. Is_Sign_noclose ignores its path, opens nothing and reads the current document's count,
// and 0 gives false.
TEST_F(HrptFrame, SealTestsCountSeals) {
  THRPTFrm& f = make();
  {
    InSequence order;
    EXPECT_CALL(app.sig, OpenFile("/b/s.pdf"));
    EXPECT_CALL(app.sig, SealCount()).WillOnce(Return(2));
    EXPECT_CALL(app.sig, CloseDocument());
  }
  EXPECT_TRUE(f.Is_Sign("/b/s.pdf"));
  EXPECT_CALL(app.sig, SealCount()).WillOnce(Return(0));
  EXPECT_CALL(app.sig, OpenFile(_)).Times(0);
  EXPECT_FALSE(f.Is_Sign_noclose("ignored"));
}

// Both texts are applied to pages 1 through PageCount (3 here) with identical arguments except the
// ninth. The document is saved to the fixture's document path, and the result is 0 even though the
// second watermark call returns false.
TEST_F(HrptFrame, WatermarkAddsBothTextsAndSavesInPlace) {
  THRPTFrm& f = make();
  EXPECT_CALL(app.sig, PageCount()).WillRepeatedly(Return(3));
  EXPECT_CALL(app.fun, AddTextWatermark(1, 3, "甲", 20.0, 10, 45, 0, -1, 400, "水印名称", 0, 2, 1))
      .WillOnce(Return(true));
  EXPECT_CALL(app.fun, AddTextWatermark(1, 3, "乙", 20.0, 10, 45, 0, -1, 200, "水印名称", 0, 2, 1))
      .WillOnce(Return(false));
  EXPECT_CALL(app.sig, SaveDocument("/bids/doc.pdf"));
  EXPECT_EQ(f.WaterMark("甲", "乙"), 0);
}

// Each of the four add and delete events saves the document, hence Times(4), and then calls the
// main window's callback with the document path and the price file. The DelSignature argument, 3
// or 0, does not change the call.
TEST_F(HrptFrame, SealEventsSaveAndCallTheWorkflowsCallback) {
  withPackage = true;
  THRPTFrm& f = make();
  // The price file must be set before the events, because each callback receives it as its second
  // argument.
  f.SetPriceFile("/data/1-2.price");
  EXPECT_CALL(app.sig, SaveDocument("/bids/doc.pdf")).Times(4);
  EXPECT_CALL(main, signature("/bids/doc.pdf", "/data/1-2.price"));
  EXPECT_CALL(main, delsignature("/bids/doc.pdf", "/data/1-2.price"));
  package.setRequestMethod("");
  app.events->SPApplication1AddSignature(0);
  app.events->SPApplication1DelSignature(3);
  package.setRequestMethod("1");
  EXPECT_CALL(main, signaturesaas("/bids/doc.pdf", "/data/1-2.price"));
  EXPECT_CALL(main, delsignaturesaas("/bids/doc.pdf", "/data/1-2.price"));
  app.events->SPApplication1AddSignature(0);
  app.events->SPApplication1DelSignature(0);
}

// ---- tool clicks ----

struct ToolClick : HrptFixture {
  // The default replies are a passing whitelist verdict and the key ident "HRCA", so each test
  // overrides only the check it studies.
  void SetUp() override {
    make();
    ON_CALL(cert, RS_CheckCertInWhiteList()).WillByDefault(Return(R"({"code":"0000","msg":"ok"})"));
    ON_CALL(cert, RS_GetKeyIdent()).WillByDefault(Return(R"({"code":"0000","data":{"keyIdent":"HRCA"}})"));
  }
  // The tool's text argument is not looked at by these tests; only the tool number selects the
  // action.
  void click(int tool) { app.events->SPApplication1ToolsClick(tool, "ignored"); }
};

// With a key inserted, tool 10 runs PrepareKeySeal, PrepareSeal, sets SignByCalibrary to "1" and
// starts operation 1, strictly in this order and with no message.
TEST_F(ToolClick, KeySealRunsItsStepsWithAKey) {
  EXPECT_CALL(app.sig, KeyInserted()).WillOnce(Return(true));
  {
    InSequence order;
    EXPECT_CALL(app.sig, PrepareKeySeal());
    EXPECT_CALL(app.sig, PrepareSeal());
    EXPECT_CALL(app.sig, SetSealParameter("SignByCalibrary", "1", 0));
    EXPECT_CALL(app.sig, StartSealOperation(1));
  }
  click(10);
  EXPECT_TRUE(ui.messages.empty());
}

// Tool 10 needs a key and tools 11 and 12 need it absent. The first KeyInserted answer, false,
// stops tool 10 with the insert prompt; later answers, true, stop both phone tools with the unplug
// prompt, and no operation starts.
TEST_F(ToolClick, KeyPresenceDecidesBetweenKeyAndPhoneTools) {
  EXPECT_CALL(app.sig, StartSealOperation(_)).Times(0);
  EXPECT_CALL(app.sig, KeyInserted()).WillOnce(Return(false)).WillRepeatedly(Return(true));
  click(10);
  click(11);
  click(12);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"请确认是否插入ukey证书！", "请确认ukey证书是否已拔出！",
                                                   "请确认ukey证书是否已拔出！"}));
}

// Without a key both phone tools set SignByCalibrary to "0", set the two options and start
// operation 1, and only tool 12 begins with PrepareKeySeal.
TEST_F(ToolClick, PhoneToolsSetTheirOptions) {
  EXPECT_CALL(app.sig, KeyInserted()).WillRepeatedly(Return(false));
  for (int tool : {11, 12}) {
    // The InSequence lives inside the loop body, so each tool gets its own fresh ordering.
    InSequence order;
    if (tool == 12) EXPECT_CALL(app.sig, PrepareKeySeal());
    EXPECT_CALL(app.sig, PrepareSeal());
    EXPECT_CALL(app.sig, SetSealParameter("SignByCalibrary", "0", 0));
    EXPECT_CALL(app.sig, SetSealOption("ruizhengtong", "true"));
    EXPECT_CALL(app.sig, SetSealOption("title", "电子签章系统"));
    EXPECT_CALL(app.sig, StartSealOperation(1));
    click(tool);
    // Clearing between tools stops tool 11's satisfied expectations from absorbing or conflicting
    // with tool 12's calls.
    testing::Mock::VerifyAndClearExpectations(&app.sig);
  }
  // Tools 9 and 15 lie outside 10 to 14 and must start nothing.
  EXPECT_CALL(app.sig, PrepareKeySeal()).Times(0);
  EXPECT_CALL(app.sig, StartSealOperation(1)).Times(0);
  click(9);
  click(15);
}

// Tool 13 starts operation 4 directly. Tool 14 runs the key-seal steps with operation 0. Neither
// asks KeyInserted.
TEST_F(ToolClick, CheckAllAndAcrossPagesSkipTheKeyQuestion) {
  EXPECT_CALL(app.sig, KeyInserted()).Times(0);
  EXPECT_CALL(app.sig, StartSealOperation(4));
  click(13);
  {
    InSequence order;
    EXPECT_CALL(app.sig, PrepareKeySeal());
    EXPECT_CALL(app.sig, PrepareSeal());
    EXPECT_CALL(app.sig, SetSealParameter("SignByCalibrary", "1", 0));
    EXPECT_CALL(app.sig, StartSealOperation(0));
  }
  click(14);
}

// With the whitelist check on and a refusing verdict, tools 10 and 14 show the client's msg text
// and start nothing. Tool 13 still seals, so exactly two messages are shown.
TEST_F(ToolClick, WhiteListRefusalStopsKeyAndEdgeSeals) {
  policy.checkCertWhiteList = true;
  EXPECT_CALL(cert, RS_CheckCertInWhiteList()).WillRepeatedly(Return(R"({"code":"1009","msg":"证书不在白名单中"})"));
  EXPECT_CALL(app.sig, StartSealOperation(1)).Times(0);
  EXPECT_CALL(app.sig, StartSealOperation(0)).Times(0);
  EXPECT_CALL(app.sig, StartSealOperation(4));  // tool 13 does not ask
  click(10);
  click(14);
  click(13);
  EXPECT_EQ(ui.messages, std::vector<std::string>(2, "证书不在白名单中"));
}

// A verdict that is not JSON counts as a refusal: no operation starts and one message is shown,
// though its text is not pinned.
TEST_F(ToolClick, UnreadableWhiteListVerdictDoesNotLetTheSealThrough) {
  policy.checkCertWhiteList = true;
  EXPECT_CALL(cert, RS_CheckCertInWhiteList()).WillOnce(Return("garbage"));
  EXPECT_CALL(app.sig, StartSealOperation(_)).Times(0);
  click(10);
  ASSERT_EQ(ui.messages.size(), 1u);
}

// The file is opened without a package, so no tools change. For this price PDF, tools 13 and 10
// each call CheckPdfHash with the price file, and false stops both.
TEST_F(ToolClick, PricePdfWithAChangedHashIsNotSealed) {
  frame->Open("/bids/price_tbylb.pdf");
  frame->SetPriceFile("/data/k.price");
  EXPECT_CALL(main, CheckPdfHash("/bids/price_tbylb.pdf", "/data/k.price")).Times(2).WillRepeatedly(Return(false));
  EXPECT_CALL(app.sig, StartSealOperation(_)).Times(0);
  click(13);
  click(10);
  // Not a price PDF: not asked.
  frame->Open("/bids/other.pdf");
  EXPECT_CALL(main, CheckPdfHash(_, _)).Times(0);
  EXPECT_CALL(app.sig, StartSealOperation(4));
  click(13);
}

// The key ident "HRCA" from SetUp is not among "BJCA,CFCA". With tips "1" the title is shown but
// sealing goes on; "0" shows the title and stops; "2" seals without a message.
TEST_F(ToolClick, CertificateMakerCheckWarnsOrStopsByTipsType) {
  policy.checkCaFactory = true;
  policy.caFactoryIdentCodes = "BJCA,CFCA";
  policy.caFactoryTipsTitle = "非本平台认可的CA证书";
  EXPECT_CALL(app.sig, KeyInserted()).WillRepeatedly(Return(true));

  policy.caFactoryTips = caFactoryTipsOf("1");
  EXPECT_CALL(app.sig, StartSealOperation(1)).Times(1);
  click(10);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"非本平台认可的CA证书"});
  testing::Mock::VerifyAndClearExpectations(&app.sig);

  policy.caFactoryTips = caFactoryTipsOf("0");
  // VerifyAndClear also removed the KeyInserted answer, so it must be set again before the next
  // click.
  EXPECT_CALL(app.sig, KeyInserted()).WillRepeatedly(Return(true));
  EXPECT_CALL(app.sig, StartSealOperation(_)).Times(0);
  click(10);
  // Messages accumulate across clicks, so a size of 2 means this click added exactly one.
  EXPECT_EQ(ui.messages.size(), 2u);
  testing::Mock::VerifyAndClearExpectations(&app.sig);

  policy.caFactoryTips = caFactoryTipsOf("2");  // silent
  EXPECT_CALL(app.sig, KeyInserted()).WillRepeatedly(Return(true));
  EXPECT_CALL(app.sig, StartSealOperation(1)).Times(1);
  click(10);
  // Still 2: tips type "2" adds no message.
  EXPECT_EQ(ui.messages.size(), 2u);

  // A listed maker passes; an unreadable identifier fails.
  policy.caFactoryTips = caFactoryTipsOf("0");
  // With "HRCA" now listed the check passes silently. Times(1) then allows only that click to
  // seal, so the following click, whose RS_GetKeyIdent throws, must count as a failed check under
  // tips "0" and add a message.
  policy.caFactoryIdentCodes = "BJCA,HRCA";
  EXPECT_CALL(app.sig, StartSealOperation(1)).Times(1);
  click(10);
  EXPECT_CALL(cert, RS_GetKeyIdent()).WillOnce(testing::Throw(std::runtime_error("x")));
  click(10);
  EXPECT_EQ(ui.messages.size(), 3u);
}

}  // namespace
