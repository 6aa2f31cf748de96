/*
 * Recorder turns each call on a fake into text of the form name(args) and keeps it in order. The
 * seal fakes FakeKtSeal, FakePdfOcx and FakePdfReader log every call through it and answer from
 * public fields that a test sets beforehand. A test drains the record with take() after each step,
 * so each comparison holds only the calls of that step. The certificate mocks record nothing and
 * are driven through gmock expectations.
 */
#pragma once
// Fakes of the KT, BJCA and FJCA controls. The seal controls record their calls as text, so
// that a test can state the calls an operation makes as one line of a table; the certificate
// controls are gmock mocks.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/bjca_controls.h"
#include "controls/fjca_controls.h"
#include "controls/kt_controls.h"

namespace ca_fakes {

using namespace quenby;

// For example, call("SetOutMode", "1") gives "SetOutMode(1)", and leaving out the arguments gives
// "SetOutMode()".
inline std::string call(const std::string& name, const std::string& args = "") { return name + "(" + args + ")"; }

struct Recorder {
  std::vector<std::string> calls;
  void log(const std::string& name, const std::string& args = "") { calls.push_back(call(name, args)); }
  // Returns the calls so far and leaves the list empty, so a later take() holds only the calls
  // made after this one.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// Every field is an answer set by the test before the code under test runs; each method logs its
// call before it answers.
class FakeKtSeal : public IKTSEDocAxEx, public Recorder {
 public:
  // Null until Connect is called; a test fires the control's events through the pointer kept here.
  IKTSEDocAxExEvents* events = nullptr;
  // LoadPDFDocument returns this value unchanged, whatever document it is given.
  int loadResult = -1;
  std::string position = "2,0.00,842.00";
  int sealCount = 0;
  // When true, GetCurPDFLeftTopPos throws ControlCallFailed, so the code's handling of a failed
  // position query can be tested.
  bool positionThrows = false;

  void Connect(IKTSEDocAxExEvents* e) override { events = e; }
  void SetOutMode(int v) override { log("SetOutMode", std::to_string(v)); }
  int LoadPDFDocument(const std::string& s) override {
    log("LoadPDFDocument", s);
    return loadResult;
  }
  void CloseDocument() override { log("CloseDocument"); }
  std::string GetCurPDFLeftTopPos() override {
    log("GetCurPDFLeftTopPos");
    // The call is logged before the throw, so it still shows in the record.
    if (positionThrows) throw ControlCallFailed("no view");
    return position;
  }
  void GoToPdfPos(const std::string& s) override { log("GoToPdfPos", s); }
  // The flag is logged as "1" or "0", for example "SetSealToolVis(1)".
  void SetSealToolVis(bool v) override { log("SetSealToolVis", v ? "1" : "0"); }
  void SetSealToolButtonVis(int v) override { log("SetSealToolButtonVis", std::to_string(v)); }
  void SetToolButtonVis(int v) override { log("SetToolButtonVis", std::to_string(v)); }
  void DelSaveDlg(int v) override { log("DelSaveDlg", std::to_string(v)); }
  void SetDocSignType(int v) override { log("SetDocSignType", std::to_string(v)); }
  void DealFileExport(const std::string& s) override { log("DealFileExport", s); }
  // The argument is only logged; sealCount is returned for any argument.
  int GetSealCount(int v) override {
    log("GetSealCount", std::to_string(v));
    return sealCount;
  }
};

// A gmock mock that records no text; its calls are checked with EXPECT_CALL or ON_CALL.
class MockKtSof : public IKTSOF {
 public:
  MOCK_METHOD(std::string, SOF_GetUserList, (), (override));
  MOCK_METHOD(int, SOF_Login, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, SOF_GetReturnString, (), (override));
  MOCK_METHOD(std::string, SOF_EnvelopeDataByP7, (const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(std::string, SOF_UnenvelopeDataByP7, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, SOF_GetUserInfo, (const std::string&, int), (override));
  MOCK_METHOD(std::string, SOF_GetDevSN, (const std::string&), (override));
  MOCK_METHOD(std::string, SOF_ExportUserCert, (const std::string&), (override));
  MOCK_METHOD(std::string, SOF_GetCertInfo, (const std::string&, int), (override));
};

// OpenLocalFile logs the file and the verify flag joined by a comma, as in
// "OpenLocalFile(a.pdf,1)". Each method returning int answers 1, except CurPage, which answers
// page.
class FakePdfOcx : public IPDFOcx, public Recorder {
 public:
  IPDFOcxEvents* events = nullptr;
  std::string coordinate = "1,20.00,30.00";
  int page = 1;
  void Connect(IPDFOcxEvents* e) override { events = e; }
  int OpenLocalFile(const std::string& f, int verify) override {
    log("OpenLocalFile", f + "," + std::to_string(verify));
    return 1;
  }
  int CloseFile() override {
    log("CloseFile");
    return 1;
  }
  std::string GetCoordinate() override {
    log("GetCoordinate");
    return coordinate;
  }
  int SetCoordinate(const std::string& c) override {
    log("SetCoordinate", c);
    return 1;
  }
  int CurPage() override {
    log("CurPage");
    return page;
  }
};

class MockXtxApp : public IXTXApp {
 public:
  MOCK_METHOD(std::string, SOF_GetUserList, (), (override));
  MOCK_METHOD(std::string, SOF_ExportUserCert, (const std::string&), (override));
  MOCK_METHOD(std::string, SOF_GetCertInfoByOid, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, SOF_ExportExChangeUserCert, (const std::string&), (override));
  MOCK_METHOD(bool, SetUserConfig, (int, const std::string&), (override));
  MOCK_METHOD(std::string, SOF_SignEnvelope, (const std::string&, const std::string&, const std::string&), (override));
};

// The seal tools are enabled with the tools text and flag joined by a comma, as in
// "EnableTools(x,1)".
class FakePdfReader : public IPDFReader, public Recorder {
 public:
  IPDFReaderEvents* events = nullptr;
  std::string coordinate = "2,0.00,0.00";
  std::string filePath = "/bids/doc.pdf";
  int page = 2;
  void Connect(IPDFReaderEvents* e) override { events = e; }
  int WebOpenLocalFile(const std::string& f) override {
    log("WebOpenLocalFile", f);
    return 1;
  }
  int WebClose() override {
    log("WebClose");
    return 1;
  }
  std::string GetCoordinate() override {
    log("GetCoordinate");
    return coordinate;
  }
  int SetCoordinate(const std::string& v) override {
    log("SetCoordinate", v);
    return 1;
  }
  int EnableTools(const std::string& tools, int on) override {
    log("EnableTools", tools + "," + std::to_string(on));
    return 1;
  }
  std::string WebGetFilePath() override {
    log("WebGetFilePath");
    return filePath;
  }
  int WebSaveLocalFile(const std::string& f) override {
    log("WebSaveLocalFile", f);
    return 1;
  }
  // The SetShow methods log without the "Set": SetShowMenus(0) records "ShowMenus(0)", and a table
  // of expected calls must use that name.
  void SetShowMenus(int v) override { log("ShowMenus", std::to_string(v)); }
  void SetShowTools(int v) override { log("ShowTools", std::to_string(v)); }
  void SetShowSides(int v) override { log("ShowSides", std::to_string(v)); }
  void SetShowPostil(int v) override { log("ShowPostil", std::to_string(v)); }
  int CurPage() override {
    log("CurPage");
    return page;
  }
};

// A gmock mock like the KT one; its calls are checked only through gmock expectations.
class MockFjcaFun : public IFJCA_FUN_GT {
 public:
  MOCK_METHOD(bool, FJCA_OpenKey, (), (override));
  MOCK_METHOD(bool, FJCA_CloseKey, (), (override));
  MOCK_METHOD(std::string, FJCA_ExportUserCert, (int), (override));
  MOCK_METHOD(std::string, FJCA_EncryptByPubkey, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, FJCA_DecryptDataByPrivateKey, (const std::string&), (override));
  MOCK_METHOD(std::string, FJCA_GetKeyCN2, (const std::string&), (override));
  MOCK_METHOD(std::string, FJCA_GetKeyDevID, (), (override));
};

}  // namespace ca_fakes
