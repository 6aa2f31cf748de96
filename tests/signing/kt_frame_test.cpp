// The KT frame over fakes: each operation's calls into the seal control as a table, the seal
// events' callbacks, the key operations with their messages, and the key-information file
// against golden files written by Python (golden/make_ca_golden.py).
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "common/json.h"
#include "common/text.h"
#include "signing/kt_frame.h"
#include "support/ca_frame_fakes.h"
#include "support/hrpt_mocks.h"
#include "support/testutil.h"

using namespace quenby;
using ca_fakes::call;
using testing::_;
using testing::InSequence;
using testing::Return;

namespace {

// The container id the fake control reports. kUsers is a user-list entry of the form name||id, and
// further entries are added after "&&".
const std::string kCertId = "{0F8E2A1C-3B4D-4E5F-8A9B-1C2D3E4F5A6B}";
const std::string kUsers = "凯特测试有限公司||" + kCertId;

// Fills only the seal, sof and ui parts, with no main window, package or policy, for tests that
// build a frame outside the fixture.
KtFrameParts parts(IKTSEDocAxEx* seal, IKTSOF* sof, IFrameUi* ui) {
  KtFrameParts p;
  p.KTSEDocAxEx1 = seal;
  p.KTSOF1 = sof;
  p.ui = ui;
  return p;
}

// The seal fake records each control call as a string. sof and main are StrictMocks, so any call
// without a matching EXPECT_CALL fails the test. The frame is built in the constructor, so it
// already exists when a derived SetUp runs.
struct KtFrame : testing::Test {
  ServerPolicy policy;  // the open package's
  ca_fakes::FakeKtSeal seal;
  testing::StrictMock<ca_fakes::MockKtSof> sof;
  hrpt_mocks::FakeUi ui;
  testing::StrictMock<hrpt_mocks::MockCallbacks> main;
  std::function<std::string()> hardware;
  OpenPackage package;
  testutil::TempDir dir;  // the program folder
  std::unique_ptr<TKTCAFrm> frame;

  KtFrame() {
    package.setWorkflow(Workflow::Classic);
    KtFrameParts p;
    p.KTSEDocAxEx1 = &seal;
    p.KTSOF1 = &sof;
    p.ui = &ui;
    p.mainFrm = &main;
    p.package = &package;
    p.policy = &policy;
    // hardware is read each time the frame asks, so a test may set it after construction. Until
    // then the frame gets a response with code "1000".
    p.hardwareInfo = [this] { return hardware ? hardware() : std::string(R"({"code":"1000"})"); };
    p.programFolder = dir.path();
    frame = std::make_unique<TKTCAFrm>(std::move(p));
  }
  // The frame holds pointers to the other members, so it is released first.
  ~KtFrame() override { frame.reset(); }
};

TEST(KtFrameSetUp, MissingControlsCountAsNotInstalled) {
  ca_fakes::FakeKtSeal seal;
  ca_fakes::MockKtSof sof;
  hrpt_mocks::FakeUi ui;
  // A missing seal control or a missing sof control makes the constructor throw
  // ControlNotInstalled.
  EXPECT_THROW(TKTCAFrm(parts(nullptr, &sof, &ui)), ControlNotInstalled);
  EXPECT_THROW(TKTCAFrm(parts(&seal, nullptr, &ui)), ControlNotInstalled);
  // Even the construction that was given the seal leaves no event sink on it after throwing.
  EXPECT_EQ(seal.events, nullptr);
}

// ---- documents, positions, seal tools ----

constexpr Workflow kClassic = Workflow::Classic;
constexpr Workflow kHosted = Workflow::Hosted;

// One table row: an encrypted flag, a CodeEnable value for sealToolsOf, a workflow and hosted
// step, the operation with its result as a string, and the control calls expected in order.
struct DocCase {
  const char* name;
  bool encrypted;
  const char* codeEnable;
  Workflow workflow;
  HostedStep step;
  std::function<std::string(TKTCAFrm&, ca_fakes::FakeKtSeal&)> op;
  std::vector<std::string> calls;
  std::string result;
};

// The calls of a successful load of /b/a.pdf that is not encrypted. The toolbar setup, output
// mode, load, position read and jump come first, then the seal tool's visibility and its button
// mask. hostedOff appends a second visibility call with mask 4095, as seen for the Hosted workflow
// outside the seal step.
std::vector<std::string> loadCalls(int mask, bool hostedOff = false) {
  std::vector<std::string> c = {call("SetSealToolVis", "1"), call("SetToolButtonVis", "254066"),
                                call("SetOutMode", "1"),     call("LoadPDFDocument", "/b/a.pdf"),
                                call("GetCurPDFLeftTopPos"), call("GoToPdfPos", "2,0.00,842.00"),
                                call("SetSealToolVis", "1"), call("SetSealToolButtonVis", std::to_string(mask))};
  if (hostedOff) {
    c.push_back(call("SetSealToolVis", "1"));
    c.push_back(call("SetSealToolButtonVis", "4095"));
  }
  return c;
}

// Loads /b/a.pdf and returns "true" or "false". The seal fake is not used.
std::string load(TKTCAFrm& f, ca_fakes::FakeKtSeal&) { return f.loadPDFDocument("/b/a.pdf") ? "true" : "false"; }

TEST_F(KtFrame, DocumentOperationsMakeTheseControlCalls) {
  const std::vector<DocCase> cases = {
      // clang-format off
      {"create", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { f.SetToolButtonVis(); f.DelSaveDlg(true); return ""; },
       {call("SetSealToolVis", "1"), call("SetToolButtonVis", "254066"), call("DelSaveDlg", "1")}, ""},
      {"save dialogue kept", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { f.DelSaveDlg(false); return ""; },
       {call("DelSaveDlg", "0")}, ""},
      {"load, key and phone", false, "1", kClassic, HostedStep::None, load, loadCalls(3), "true"},
      {"load, phone", false, "2", kClassic, HostedStep::None, load, loadCalls(31), "true"},
      {"load, key", false, "0", kClassic, HostedStep::None, load, loadCalls(3075), "true"},
      {"load, empty CodeEnable", false, "", kClassic, HostedStep::None, load, loadCalls(3075), "true"},
      {"load, hosted outside the seal step", false, "1", kHosted, HostedStep::Upload, load, loadCalls(3, true), "true"},
      {"load, hosted seal step", false, "2", kHosted, HostedStep::Seal, load, loadCalls(31), "true"},
      {"load, encrypted project", true, "1", kClassic, HostedStep::None, load,
       {call("SetSealToolVis", "1"), call("SetToolButtonVis", "254066"), call("SetOutMode", "1"),
        call("LoadPDFDocument", "/b/a.pdf"), call("GetCurPDFLeftTopPos"), call("GoToPdfPos", "2,0.00,842.00")},
       "true"},
      {"load that fails", false, "0", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // With the fake's load failing, the position read and the jump are skipped, but the seal
         // tool buttons are still set. PdfFile keeps the path.
         s.loadResult = 0;
         bool ok = f.loadPDFDocument("/b/a.pdf");
         return std::string(ok ? "true" : "false") + " " + f.PdfFile();
       },
       {call("SetSealToolVis", "1"), call("SetToolButtonVis", "254066"), call("SetOutMode", "1"),
        call("LoadPDFDocument", "/b/a.pdf"), call("SetSealToolVis", "1"), call("SetSealToolButtonVis", "3075")},
       "false /b/a.pdf"},
      {"load, position unreadable", false, "2", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // The fake throws when the position is read. Open still returns true; only the jump is
         // skipped, and the tool buttons are set after it.
         s.positionThrows = true;
         return std::string(f.Open("/b/a.pdf") ? "true" : "false");
       },
       {call("SetSealToolVis", "1"), call("SetToolButtonVis", "254066"), call("SetOutMode", "1"),
        call("LoadPDFDocument", "/b/a.pdf"), call("GetCurPDFLeftTopPos"), call("SetSealToolVis", "1"),
        call("SetSealToolButtonVis", "31")},
       "true"},
      {"tools off", false, "1", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.EnableToolsmenu(0)); },
       {call("SetSealToolVis", "0")}, "1"},
      {"tools off, encrypted", true, "1", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.EnableToolsmenu(0)); },
       {call("SetSealToolVis", "0")}, "1"},
      {"tools on", false, "2", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.EnableToolsmenu(1)); },
       {call("SetSealToolVis", "1"), call("SetSealToolButtonVis", "31")}, "1"},
      {"tools on, encrypted", true, "2", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.EnableToolsmenu(1)); },
       {}, "1"},
      {"tools, other value", false, "2", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.EnableToolsmenu(5)); },
       {}, "1"},
      {"close", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, auto& s) {
         // take() discards the load's calls, so only CloseDocument is compared. PdfFile is empty
         // afterwards.
         f.loadPDFDocument("/b/a.pdf");
         s.take();
         f.CloseDocument();
         return "[" + f.PdfFile() + "]";
       },
       {call("CloseDocument")}, "[]"},
      {"close all", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { f.CloseAll(); return ""; }, {call("CloseDocument")}, ""},
      {"seal test, sealed", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // Is_Sign loads the file in output mode 4, reads the seal count, and closes again. A
         // count of 2 gives 1.
         s.sealCount = 2;
         return std::to_string(f.Is_Sign("/b/s.pdf"));
       },
       {call("SetOutMode", "4"), call("LoadPDFDocument", "/b/s.pdf"), call("GetSealCount", "0"), call("CloseDocument")},
       "1"},
      {"seal test, plain", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.Is_Sign("/b/p.pdf")); },
       {call("SetOutMode", "4"), call("LoadPDFDocument", "/b/p.pdf"), call("GetSealCount", "0"), call("CloseDocument")},
       "0"},
      {"seal test of the open document", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         s.sealCount = 1;
         // The name passed in is not used. Only the seal count of the loaded document is read,
         // with no load and no close.
         return std::to_string(f.Is_Sign_noclose("ignored"));
       },
       {call("GetSealCount", "0")}, "1"},
      {"watermark does nothing", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, auto&) { return std::to_string(f.WaterMark("/b/a.pdf", "仅供投标", "公司")); }, {}, "1"},
      {"position: page after the first number", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // The page is the first number plus one, "3,12.5,700" gives 4, and xy is the whole
         // position string.
         s.position = "3,12.5,700";
         std::string xy;
         int page = 0;
         bool ok = f.GetStartXY(xy, page);
         return std::to_string(ok) + " " + xy + " " + std::to_string(page);
       },
       {call("GetCurPDFLeftTopPos")}, "1 3,12.5,700 4"},
      {"end position is the start position", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // GetEndXY reads the same position as the start. A leading 0 gives page 1.
         s.position = "0,0,842";
         std::string xy;
         int page = 0;
         f.GetEndXY(xy, page);
         return xy + " " + std::to_string(page);
       },
       {call("GetCurPDFLeftTopPos")}, "0,0,842 1"},
      {"position without a number", false, "", kClassic, HostedStep::None,
       [](TKTCAFrm& f, ca_fakes::FakeKtSeal& s) {
         // With no leading number, GetStartXY returns false and page becomes 0, overwriting the 7.
         s.position = "top";
         std::string xy;
         int page = 7;
         bool ok = f.GetStartXY(xy, page);
         return std::to_string(ok) + " " + std::to_string(page);
       },
       {call("GetCurPDFLeftTopPos")}, "0 0"},
      {"go to a position", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { return std::to_string(f.GoToPdfPos("4,0,10")); },
       {call("GoToPdfPos", "4,0,10")}, "1"},
      {"hint", false, "", kClassic, HostedStep::None, [](TKTCAFrm& f, auto&) { f.SetHint("/b/h.pdf"); return f.GetHint(); }, {}, "/b/h.pdf"},
      // clang-format on
  };
  // Each row sets its project flags and starts from a fresh seal fake, so calls and settings from
  // earlier rows do not carry over.
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    package.setEncrypted(c.encrypted);
    policy.sealTools = sealToolsOf(c.codeEnable);
    package.setWorkflow(c.workflow);
    package.setHostedStep(c.step);
    seal = ca_fakes::FakeKtSeal{};
    seal.events = nullptr;
    EXPECT_EQ(c.op(*frame, seal), c.result);
    EXPECT_EQ(seal.take(), c.calls);
  }
  // No row in the table shows a message.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(KtFrame, KeyNumberPinAndWatermarkDoNothing) {
  std::string sn = "x", user = "y";
  // GetCarNoEx returns false and leaves both strings as they were. CheckKey returns an empty
  // string, and no control call is made.
  EXPECT_FALSE(frame->GetCarNoEx(sn, user));
  EXPECT_EQ(sn + user, "xy");
  EXPECT_EQ(frame->CheckKey("123456"), "");
  EXPECT_TRUE(seal.take().empty());
}

// ---- seal events ----

TEST_F(KtFrame, SealEventsExportToTheHintAndCallTheWorkflowsCallback) {
  // A requestMethod of "1" selects the saas callbacks. "0", empty and "2" select the classic ones.
  struct Case {
    const char* requestMethod;
    bool placed;
    const char* callback;
  };
  const std::vector<Case> cases = {{"1", true, "signaturesaas"}, {"1", false, "delsignaturesaas"},
                                   {"0", true, "signature"},     {"0", false, "delsignature"},
                                   {"", true, "signature"},      {"2", false, "delsignature"}};
  frame->SetPriceFile("/data/S-P.price");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requestMethod) + " " + c.callback);
    package.setRequestMethod(c.requestMethod);
    // The seal control shows another document than the one the workspace stored.
    frame->loadPDFDocument("/b/shown.pdf");
    // The export and the callbacks use the hint path, not the document shown in the control.
    frame->SetHint("/b/标书.pdf");
    seal.take();
    std::vector<std::string> got;
    // Builds an action that logs the callback's name with its two arguments and returns true. The
    // test then compares what was logged.
    auto record = [&](const char* name) {
      return [&got, name](const std::string& pdf, const std::string& price) {
        got.push_back(std::string(name) + " " + pdf + " " + price);
        return true;
      };
    };
    // With no count given, the StrictMock accepts any number of calls, including none. got alone
    // decides which callback ran.
    EXPECT_CALL(main, signature(_, _)).WillRepeatedly(record("signature"));
    EXPECT_CALL(main, signaturesaas(_, _)).WillRepeatedly(record("signaturesaas"));
    EXPECT_CALL(main, delsignature(_, _)).WillRepeatedly(record("delsignature"));
    EXPECT_CALL(main, delsignaturesaas(_, _)).WillRepeatedly(record("delsignaturesaas"));
    // The frame's constructor registers the event sink on the seal fake.
    ASSERT_NE(seal.events, nullptr);
    if (c.placed)
      seal.events->KTSEDocAxEx1DealStampEnd();
    else
      seal.events->KTSEDocAxEx1UnStampEvent();
    // Placing and removing a seal both set sign type 1 and then export to the hint path.
    EXPECT_EQ(seal.take(),
              (std::vector<std::string>{call("SetDocSignType", "1"), call("DealFileExport", "/b/标书.pdf")}));
    EXPECT_EQ(got, std::vector<std::string>{std::string(c.callback) + " /b/标书.pdf /data/S-P.price"});
  }
}

// A frame built without a main window still exports on a stamp event; there is just no callback to
// call.
TEST(KtFrameEvents, WithoutMainWindowTheSealIsStillExported) {
  ca_fakes::FakeKtSeal seal;
  ca_fakes::MockKtSof sof;
  hrpt_mocks::FakeUi ui;
  TKTCAFrm frame(parts(&seal, &sof, &ui));
  frame.SetHint("/b/a.pdf");
  seal.events->KTSEDocAxEx1DealStampEnd();
  EXPECT_EQ(seal.take().back(), call("DealFileExport", "/b/a.pdf"));
}

// ---- keys ----

struct KtKeys : KtFrame {
  // These are defaults only: one user in the list, a login result of 0, and a control message. The
  // StrictMock still needs an EXPECT_CALL for every call a test makes.
  void SetUp() override {
    ON_CALL(sof, SOF_GetUserList()).WillByDefault(Return(kUsers));
    ON_CALL(sof, SOF_Login(_, _)).WillByDefault(Return(0));
    ON_CALL(sof, SOF_GetReturnString()).WillByDefault(Return("控件消息"));
  }
};

// The wrap reads the user list, logs in with empty strings, makes the envelope for the only
// certificate, then unwraps it to prove it gives back the same key. The envelope is returned and
// CertID holds the chosen id.
TEST_F(KtKeys, WrapSelectsTheOnlyCertificateLogsInAndProvesTheEnvelope) {
  {
    InSequence order;
    EXPECT_CALL(sof, SOF_GetUserList()).WillOnce(Return(kUsers));
    EXPECT_CALL(sof, SOF_Login("", "")).WillOnce(Return(0));
    EXPECT_CALL(sof, SOF_EnvelopeDataByP7(kCertId, "k1k2k3k4", "")).WillOnce(Return("MIIENV=="));
    EXPECT_CALL(sof, SOF_UnenvelopeDataByP7(kCertId, "MIIENV==")).WillOnce(Return("k1k2k3k4"));
  }
  EXPECT_EQ(frame->GetDesKey_new("k1k2k3k4"), "MIIENV==");
  EXPECT_EQ(frame->CertID(), kCertId);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(KtKeys, UnwrapSelectsLogsInAndOpens) {
  {
    InSequence order;
    EXPECT_CALL(sof, SOF_GetUserList());
    EXPECT_CALL(sof, SOF_Login("", ""));
    // The envelope is passed on unchanged, including its trailing CRLF.
    EXPECT_CALL(sof, SOF_UnenvelopeDataByP7(kCertId, "MIIENV==\r\n")).WillOnce(Return("k1k2k3k4"));
  }
  EXPECT_EQ(frame->GetDecryptKey("MIIENV==\r\n"), "k1k2k3k4");
}

// Each refusal is tried for both wrap and unwrap. Neither may reach the envelope calls, and
// exactly one message must be shown.
TEST_F(KtKeys, RefusalsShowTheirMessagesAndGiveNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  using testing::AnyNumber;
  // An empty list shows the control's message, or the fixed no-certificate text when that message
  // is empty too. Two "&&"-separated entries are refused before login. A login result of 3 shows
  // "返回值=" followed by 3 and the control's message.
  const std::vector<Case> cases = {
      {"empty user list", [&] { EXPECT_CALL(sof, SOF_GetUserList()).WillRepeatedly(Return("")); }, "控件消息"},
      {"empty user list, control silent",
       [&] {
         EXPECT_CALL(sof, SOF_GetUserList()).WillRepeatedly(Return(""));
         EXPECT_CALL(sof, SOF_GetReturnString()).WillRepeatedly(Return(""));
       },
       "未检测到证书，请插入证书"},
      {"two certificates",
       [&] {
         EXPECT_CALL(sof, SOF_GetUserList())
             .WillRepeatedly(Return(kUsers + "&&乙||{11111111-2222-3333-4444-555555555555}"));
         EXPECT_CALL(sof, SOF_Login(_, _)).Times(0);
       },
       "不能多个证书"},
      {"login refused",
       [&] {
         EXPECT_CALL(sof, SOF_Login("", "")).WillRepeatedly(Return(3));
         EXPECT_CALL(sof, SOF_GetReturnString()).WillRepeatedly(Return("PIN码错误"));
       },
       "返回值=3PIN码错误"},
  };
  for (const Case& c : cases) {
    for (bool wrap : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (wrap ? " wrap" : " unwrap"));
      // Clears the previous round's expectations, and with them the defaults, so SetUp is called
      // again to put the defaults back.
      testing::Mock::VerifyAndClearExpectations(&sof);
      SetUp();
      EXPECT_CALL(sof, SOF_GetUserList()).Times(AnyNumber());
      EXPECT_CALL(sof, SOF_Login(_, _)).Times(AnyNumber());
      EXPECT_CALL(sof, SOF_GetReturnString()).Times(AnyNumber());
      // Set after the AnyNumber allowances, so gmock matches these newer expectations first.
      c.arrange();
      EXPECT_CALL(sof, SOF_EnvelopeDataByP7(_, _, _)).Times(0);
      EXPECT_CALL(sof, SOF_UnenvelopeDataByP7(_, _)).Times(0);
      ui.messages.clear();
      EXPECT_EQ(wrap ? frame->GetDesKey_new("k1k2k3k4") : frame->GetDecryptKey("MIIENV=="), "");
      EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    }
  }
}

// An empty envelope shows the control's message. An envelope that opens to a different key shows
// the module-failure text. An unwrap that yields nothing shows the control's message again.
TEST_F(KtKeys, EnvelopeFailuresShowTheirMessages) {
  EXPECT_CALL(sof, SOF_GetUserList()).Times(testing::AnyNumber());
  EXPECT_CALL(sof, SOF_Login(_, _)).Times(testing::AnyNumber());
  EXPECT_CALL(sof, SOF_GetReturnString()).Times(testing::AnyNumber());
  // No envelope.
  EXPECT_CALL(sof, SOF_EnvelopeDataByP7(_, _, _)).WillOnce(Return(""));
  EXPECT_EQ(frame->GetDesKey_new("k1k2k3k4"), "");
  // An envelope that does not open to the key.
  EXPECT_CALL(sof, SOF_EnvelopeDataByP7(_, _, _)).WillOnce(Return("MIIENV=="));
  // Newer expectations are matched first, so this one applies only to the "MIIENV==" envelope.
  EXPECT_CALL(sof, SOF_UnenvelopeDataByP7(_, "MIIENV==")).WillOnce(Return("other..."));
  EXPECT_EQ(frame->GetDesKey_new("k1k2k3k4"), "");
  // An envelope that does not open at all.
  EXPECT_CALL(sof, SOF_UnenvelopeDataByP7(_, "bad")).WillOnce(Return(""));
  EXPECT_EQ(frame->GetDecryptKey("bad"), "");
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"控件消息", "加密模块失败", "控件消息"}));
}

// ---- key-information file ----

const char* kHardware =
    R"({"code":"0000","msg":"successful","data":{"OSver":"Debian 12","cpuid":"BFEBFBFF000906EA",)"
    R"("nif":[{"ip":"10.0.0.2","mac":"52-54-00-12-34-56","name":"eth0"},)"
    R"({"ip":"","mac":"02-42-ac-11-00-02","name":"Virtual Ethernet"},)"
    R"({"ip":"192.168.1.5","mac":"3c-7c-3f-aa-bb-cc","name":"wlan0"},{"ip":"","mac":"","name":"tun0"}],)"
    R"("serialnumber":"S/N 123","username":"张三|host"}})";

// random.ini gets a second line that must not reach the file. The hardware JSON has four adapters:
// eth0 and wlan0 with addresses, a virtual one without an address, and tun0 with no MAC.
struct KtKeyInfo : KtKeys {
  void SetUp() override {
    KtKeys::SetUp();
    testutil::writeFile(dir / "random.ini", "8877665544\r\nsecond\r\n");
    hardware = [] { return std::string(kHardware); };
    EXPECT_CALL(sof, SOF_GetUserList()).Times(testing::AnyNumber());
    ON_CALL(sof, SOF_GetUserInfo(kCertId, 1)).WillByDefault(Return("凯特测试有限公司"));
    ON_CALL(sof, SOF_GetDevSN(kCertId)).WillByDefault(Return("KT0123456789"));
    ON_CALL(sof, SOF_ExportUserCert(kCertId)).WillByDefault(Return("MIIB-cert"));
    ON_CALL(sof, SOF_GetCertInfo("MIIB-cert", 23)).WillByDefault(Return("FJCA-KT-01"));
  }
  // Golden files are read from the source tree, not the build tree.
  static std::string golden(const char* name) {
    return testutil::readFile(std::filesystem::path(QUENBY_SOURCE_DIR) / "tests/signing/golden" / name);
  }
};

TEST_F(KtKeyInfo, KeyMethodMatchesTheGoldenFile) {
  EXPECT_CALL(sof, SOF_GetUserInfo(kCertId, 1));
  EXPECT_CALL(sof, SOF_GetDevSN(kCertId));
  EXPECT_CALL(sof, SOF_ExportUserCert(kCertId));
  EXPECT_CALL(sof, SOF_GetCertInfo("MIIB-cert", 23));
  auto file = dir / "keyinfo.ini";
  // The "ca" method makes the four certificate queries above, and the written file must match the
  // golden file byte for byte.
  const KeyInfoMachine machine = frame->SaveKeyInfoFile(file.string(), "B-2024-0815", "ca");
  EXPECT_EQ(testutil::readFile(file), golden("keyinfo_kt_ca.ini"));
  EXPECT_EQ(machine.cpuid, "BFEBFBFF000906EA");
  // The last usable adapter: not virtual, and with an address.
  EXPECT_EQ(machine.mac, "3C_7C_3F_AA_BB_CC");
  EXPECT_EQ(frame->CertID(), kCertId);
  // The pipeline drops "}\r\n", appends its member and closes again: still one JSON object.
  std::string text = common::ansiToUtf8(testutil::readFile(file));
  // Relies on the file ending in exactly "}\r\n". Those three bytes are cut off before the member
  // is appended.
  auto parsed = common::Json::parse(text.substr(0, text.size() - 3) + ",\"files\":{}}");
  EXPECT_EQ(parsed.text("key.userName"), "凯特测试有限公司");
}

TEST_F(KtKeyInfo, PhoneMethodCarriesNoKeyValues) {
  auto file = dir / "keyinfo.ini";
  // The "app" method makes no certificate query, which the StrictMock would otherwise reject, and
  // writes the other golden file.
  EXPECT_EQ(frame->SaveKeyInfoFile(file.string(), "B-2024-0815", "app").mac, "3C_7C_3F_AA_BB_CC");
  EXPECT_EQ(testutil::readFile(file), golden("keyinfo_kt_app.ini"));
}

TEST_F(KtKeyInfo, FailuresWriteNoFile) {
  EXPECT_CALL(sof, SOF_GetUserInfo(_, _)).Times(testing::AnyNumber());
  EXPECT_CALL(sof, SOF_GetDevSN(_)).Times(testing::AnyNumber());
  EXPECT_CALL(sof, SOF_ExportUserCert(_)).Times(testing::AnyNumber());
  EXPECT_CALL(sof, SOF_GetCertInfo(_, _)).Times(testing::AnyNumber());
  struct Case {
    const char* name;
    std::function<std::string()> hardware;
    bool clientFile;
    std::string error;
  };
  // Unreadable or throwing hardware reads give one message. A failed hardware code or only virtual
  // and Bluetooth adapters give another. A missing random.ini must also throw, but its message is
  // not checked.
  const std::vector<Case> cases = {
      {"hardware unreadable", [] { return std::string("not json"); }, true, "读取电脑硬件信息失败！"},
      {"hardware routine raises", []() -> std::string { throw std::runtime_error("wmi"); }, true,
       "读取电脑硬件信息失败！"},
      {"hardware failed", [] { return std::string(R"({"code":"1002","msg":"磁盘信息读取失败！"})"); }, true,
       "无法获取到本地MAC信息，请更换电脑！"},
      {"only virtual adapters",
       [] {
         return std::string(
             R"({"code":"0000","data":{"cpuid":"C","nif":[{"mac":"02-42-AC-11-00-02","name":"VirtualBox Host-Only"},)"
             R"({"mac":"A0-B1-C2-D3-E4-F5","name":"Bluetooth PAN"}]}})");
       },
       true, "无法获取到本地MAC信息，请更换电脑！"},
      {"no client number", [] { return std::string(kHardware); }, false, ""},
  };
  auto file = dir / "keyinfo.ini";
  // random.ini is written again or removed for each case, so one case cannot leave a client number
  // for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hardware = c.hardware;
    if (c.clientFile)
      testutil::writeFile(dir / "random.ini", "8877665544\r\n");
    else
      std::filesystem::remove(dir / "random.ini");
    try {
      frame->SaveKeyInfoFile(file.string(), "B-1", "ca");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // An empty expected error accepts any runtime_error message.
      if (!c.error.empty()) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
    // Every failing case must leave no key-information file behind.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(KtKeyInfo, AdaptersComeFromTheHardwareInformationReadOnce) {
  int reads = 0;
  hardware = [&] {
    ++reads;
    return std::string(kHardware);
  };
  // getFirstMac and getAllMac share one hardware read. getAllMac writes each adapter's MAC in
  // upper case with hyphens, each followed by ';', so tun0 with no MAC gives the final ";;".
  EXPECT_EQ(frame->getFirstMac(), "3C_7C_3F_AA_BB_CC");
  EXPECT_EQ(frame->getAllMac(), "52-54-00-12-34-56;02-42-AC-11-00-02;3C-7C-3F-AA-BB-CC;;");
  EXPECT_EQ(reads, 1);
}

}  // namespace
