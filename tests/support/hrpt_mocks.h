/*
 * Fakes and gmock mocks stand in for every control and surrounding piece the signing frame is
 * built from, and HrptFixture owns one of each. FakeApplication hands out its two NiceMock add-ins
 * by id, while the fake async, UI and callback objects record what the frame passes them. The
 * fixture's constructor sets default answers, tests adjust the public fields (withPackage,
 * withAddins, folder, policy, makeWindow), and make() then wires the fakes' addresses into
 * HrptFrameParts and builds the frame. The frame holds raw pointers to the fakes, so the fakes
 * must outlive it.
 */
#pragma once
// Fakes of the HRPT controls and of the frame's surroundings.
#include <gmock/gmock.h>

#include "signing/hrpt_frame.h"

namespace hrpt_mocks {

using namespace quenby;

// Plain gmock of the signature add-in; FakeApplication wraps it in NiceMock, so calls a test sets
// no expectation for return defaults (0, false) without warnings.
class MockDigitalSignature : public ISPDigitalSignature {
 public:
  MOCK_METHOD(void, Initialise, (int), (override));
  MOCK_METHOD(int, SealCount, (), (override));
  MOCK_METHOD(void, CloseDocument, (), (override));
  MOCK_METHOD(void, OpenFile, (const std::string&), (override));
  MOCK_METHOD(void, SaveDocument, (const std::string&), (override));
  MOCK_METHOD(void, ApplyToBuiltinTools, (const std::string&, int), (override));
  MOCK_METHOD(void, StartSealOperation, (int), (override));
  MOCK_METHOD(int, CurrentPage, (), (override));
  MOCK_METHOD(void, ShowPage, (int), (override));
  MOCK_METHOD(int, PageCount, (), (override));
  MOCK_METHOD(void, AddToolWithIcon, (const std::string&, const std::string&, int), (override));
  MOCK_METHOD(void, EnableTools, (const std::string&, bool), (override));
  MOCK_METHOD(void, SetSealOption, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, SetSealParameter, (const std::string&, const std::string&, int), (override));
  MOCK_METHOD(bool, KeyInserted, (), (override));
  MOCK_METHOD(void, PrepareSeal, (), (override));
  MOCK_METHOD(void, PrepareKeySeal, (), (override));
  MOCK_METHOD(void, AddToolWithPicture, (const std::string&, const std::string&, const std::string&), (override));
};

class MockPdfFun : public IiWebPDFFun {
 public:
  MOCK_METHOD(bool, AddTextWatermark,
              (int, int, const std::string&, double, int, int, int, int, int, const std::string&, int, int, int),
              (override));
};

// Application fake whose add-ins are members, so the pointers it returns stay valid as long as the
// fixture.
class FakeApplication : public ISPApplication {
 public:
  testing::NiceMock<MockDigitalSignature> sig;
  testing::NiceMock<MockPdfFun> fun;
  // Set by Connect; a test can fire further application events through it after make().
  ISPApplicationEvents* events = nullptr;
  // Set to false so that both add-in lookups return null and the frame is built without either
  // add-in.
  bool withAddins = true;
  std::string folder = "/bids/", name = "doc.pdf";
  // One pair per SetOptionSwitch call, in call order, duplicates kept.
  std::vector<std::pair<int, int>> options;

  // Stores the sink and fires the created event at once, so the frame's handler runs inside
  // Connect; a null sink is stored and fires nothing.
  void Connect(ISPApplicationEvents* e) override {
    events = e;
    if (e) e->SPApplication1ApplicationCreate();
  }
  // Only this exact id returns the mock; any other id, or withAddins false, gives null.
  ISPDigitalSignature* DigitalSignatureAddin(const std::string& id) override {
    return withAddins && id == "KingGrid.iWebPDF2015" ? &sig : nullptr;
  }
  IiWebPDFFun* PdfFunAddin(const std::string& id) override {
    return withAddins && id == "KingGrid.iWebPDFFun" ? &fun : nullptr;
  }
  void SetOptionSwitch(int n, int v) override { options.emplace_back(n, v); }
  std::string CurrentDocumentFolder() override { return folder; }
  std::string CurrentDocumentName() override { return name; }
};

// In the fixture this is a NiceMock, so each method returns an empty string unless a default or
// expectation is set.
class MockCertSafe : public IRSCertSafe {
 public:
  MOCK_METHOD(std::string, RS_ConfigParameters, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_GetVersion, (), (override));
  MOCK_METHOD(std::string, RS_GetUserList, (), (override));
  MOCK_METHOD(std::string, RS_KeyGetKeySn, (), (override));
  MOCK_METHOD(std::string, RS_KeyGetKeySnExt, (const std::string&), (override));
  MOCK_METHOD(std::string, RS_CertLogin, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_KeyStatus, (const std::string&), (override));
  MOCK_METHOD(std::string, RS_GetKeyIdent, (), (override));
  MOCK_METHOD(std::string, RS_GetCertBase64String, (const std::string&, int), (override));
  MOCK_METHOD(std::string, RS_KeyEncryptData, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_KeyDecryptData, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_GetCertInfo, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_HardwareInfo, (), (override));
  MOCK_METHOD(std::string, RS_CheckCertInWhiteList, (), (override));
  MOCK_METHOD(std::string, RS_GetTransid, (const std::string&), (override));
  MOCK_METHOD(std::string, RS_CloudEncryptAuth, (const std::string&), (override));
  MOCK_METHOD(std::string, RS_GreateQRCode, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, RS_CloudGetAuth, (const std::string&), (override));
  MOCK_METHOD(std::string, RS_CloudEncryptData, (const std::string&, const std::string&, const std::string&),
              (override));
};

// DeliverEvents does nothing, so no async event reaches the frame unless a test calls through
// events itself.
class FakeAsync : public IRSAsync {
 public:
  IRSAsyncEvents* events = nullptr;
  void Connect(IRSAsyncEvents* e) override { events = e; }
  void DeliverEvents() override {}
};

class MockQrWindow : public IQrCodeWindow {
 public:
  MOCK_METHOD(void, ShowModal, (), (override));
  MOCK_METHOD(void, Close, (), (override));
  MOCK_METHOD(bool, Showing, (), (const, override));
};

// makeWindow must be set before the frame asks for a QR window: calling an empty std::function
// throws std::bad_function_call.
class FakeUi : public IFrameUi {
 public:
  std::vector<std::string> messages;
  std::function<std::unique_ptr<IQrCodeWindow>(const std::string&)> makeWindow;
  std::string lastPicture;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string& path) override {
    lastPicture = path;
    return makeWindow(path);
  }
};

class MockCallbacks : public ISealCallbacks {
 public:
  MOCK_METHOD(bool, signature, (const std::string&, const std::string&), (override));
  MOCK_METHOD(bool, signaturesaas, (const std::string&, const std::string&), (override));
  MOCK_METHOD(bool, delsignature, (const std::string&, const std::string&), (override));
  MOCK_METHOD(bool, delsignaturesaas, (const std::string&, const std::string&), (override));
  MOCK_METHOD(bool, CheckPdfHash, (const std::string&, const std::string&), (override));
};

// A frame over the fakes, with the open package's policy.
struct HrptFixture : testing::Test {
  ServerPolicy policy;
  FakeApplication app;
  testing::NiceMock<MockCertSafe> cert;
  FakeAsync async;
  FakeUi ui;
  testing::NiceMock<MockCallbacks> main;
  // The open package the frame reads once withPackage is set (the login window's frames have none).
  quenby::OpenPackage package;
  bool withPackage = false;
  std::unique_ptr<THRPTFrm> frame;

  HrptFixture() {
    using testing::_;
    using testing::Return;
    // Any config call gets this success-shaped JSON reply instead of the empty string NiceMock
    // would give.
    ON_CALL(cert, RS_ConfigParameters(_, _)).WillByDefault(Return(R"({"code":"0000","msg":"","data":{}})"));
    // Hash checks pass by default; a test must override this to take the mismatch path.
    ON_CALL(main, CheckPdfHash(_, _)).WillByDefault(Return(true));
  }
  // Destroys the frame before any member fake it points to is torn down.
  ~HrptFixture() override { frame.reset(); }
  // Each call builds a new frame; assigning it to the unique_ptr destroys the previous one only
  // after the new one exists.
  THRPTFrm& make() {
    HrptFrameParts p;
    p.SPApplication1 = &app;
    p.RS_CertSafe1 = &cert;
    p.RSAsync1 = &async;
    p.ui = &ui;
    p.mainFrm = &main;
    // Without withPackage the parts carry no package, as for the login window's frames.
    if (withPackage) p.package = &package;
    p.policy = &policy;
    // hw is spliced in unquoted as a JSON value, no and ver as strings: hw "{}", no "7", ver "1"
    // give {"hw":{},"no":"7","ver":"1"}.
    p.getMachineInfo = [](const std::string& hw, const std::string& no, const std::string& ver) {
      return "{\"hw\":" + hw + ",\"no\":\"" + no + "\",\"ver\":\"" + ver + "\"}";
    };
    // A single fixed address, with its trailing separator.
    p.allAdapterAddresses = [] { return std::string("00-11-22-33-44-55;"); };
    frame = std::make_unique<THRPTFrm>(std::move(p));
    return *frame;
  }
};

}  // namespace hrpt_mocks
