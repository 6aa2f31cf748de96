// The BJCA and FJCA frames over fakes: each operation's control calls and results as a table,
// the BJCA user list and envelope types, the FJCA seal events, and both text-layout
// key-information files against golden files written by Python (golden/make_ca_golden.py).
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "common/datetime.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "support/ca_frame_fakes.h"
#include "support/hrpt_mocks.h"
#include "support/testutil.h"

using namespace quenby;
using ca_fakes::call;
using testing::_;
using testing::InSequence;
using testing::Return;

namespace {

// Reads a reference file by name from the golden folder under the source tree whose root is given
// by QUENBY_SOURCE_DIR.
std::string golden(const char* name) {
  return testutil::readFile(std::filesystem::path(QUENBY_SOURCE_DIR) / "tests/signing/golden" / name);
}

// 2024-03-05 09:07:03 local time for the encryption time.
struct FixedClock {
  // tm_year counts from 1900 and tm_mon from zero, and tm_isdst = -1 lets mktime decide daylight
  // saving itself, so the instant is read as local time.
  FixedClock() {
    std::tm tm{};
    tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 9, tm.tm_min = 7, tm.tm_sec = 3, tm.tm_isdst = -1;
    auto fixed = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // Every later read of the common clock returns this one instant, so the encryption time
    // written into a key-information file is the same on each run and can match a golden file.
    common::setClock([fixed] { return fixed; });
  }
  // Restoring the real clock on destruction keeps the fixed time from leaking into other tests.
  ~FixedClock() { common::resetClock(); }
};

// The program folder the frames are given, with its client number.
struct ClientFolder {
  testutil::TempDir dir;
  // The file's first CRLF-ended line is the client number; the last test of SaveKeyInfoFile
  // removes this file to show that writing then fails.
  ClientFolder() { testutil::writeFile(dir / "random.ini", "8877665544\r\nsecond\r\n"); }
};

// ---- BJCA ----

const std::string kBjcaList = "北京测试有限公司||{CONT-1}&&&北京样例有限公司||{CONT-2}&&&";

// StrictMock makes any xtx call not expected by a test fail it. The frame is declared last, so it
// is destroyed first and never outlives the fakes it was given pointers to.
struct BjcaFrame : testing::Test {
  ClientFolder folder;
  ca_fakes::FakePdfOcx ocx;
  testing::StrictMock<ca_fakes::MockXtxApp> xtx;
  hrpt_mocks::FakeUi ui;
  std::unique_ptr<TBJCAFrm> frame;
  BjcaFrame() {
    BjcaFrameParts p;
    p.PDFOcx1 = &ocx;
    p.XTXApp1 = &xtx;
    p.ui = &ui;
    p.programFolder = folder.dir.path();
    frame = std::make_unique<TBJCAFrm>(p);
  }
};

// Entries are split by "&&&" and a name from its container by "||"; only an entry followed by
// "&&&" counts. So "甲||{A}&&&乙||{B}" gives {A}, and "没有分隔符&&&" gives nothing because it has no
// "||".
TEST(BjcaUserList, ContainerOfTheLastCompleteEntry) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kBjcaList, "{CONT-2}"},
      {"甲||{A}&&&乙||{B}", "{A}"},  // the last entry is not complete
      {"甲||{A}", ""},
      {"", ""},
      {"甲||{A}&&&", "{A}"},
      {"没有分隔符&&&", ""},
      {"甲||{A}&&&乙||{B}&&&丙", "{B}"},
  };
  for (const auto& [list, container] : cases) EXPECT_EQ(bjcaContainerId(list), container) << list;
}

// Each case runs one operation, then compares its result with the expected one and ocx.take() with
// the calls it should have made. The cases run in order on one frame, so the table relies on
// take() returning only the calls made since the previous take.
TEST_F(BjcaFrame, DocumentOperationsMakeTheseControlCalls) {
  struct Case {
    const char* name;
    std::function<std::string(TBJCAFrm&)> op;
    std::vector<std::string> calls;
    std::string result;
  };
  // Folds the position call into "ok position page". Start and end expect the same two calls and
  // the same text, so both read the fake's coordinate and current page.
  auto xy = [](TBJCAFrm& f, bool end) {
    std::string pos;
    int page = 0;
    bool ok = end ? f.GetEndXY(pos, page) : f.GetStartXY(pos, page);
    return std::to_string(ok) + " " + pos + " " + std::to_string(page);
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"open without verification", [](TBJCAFrm& f) { f.Open("/b/a.pdf"); return ""; },
       {call("OpenLocalFile", "/b/a.pdf,0")}, ""},
      {"close", [](TBJCAFrm& f) { f.CloseAll(); return ""; }, {call("CloseFile")}, ""},
      {"start position", [&](TBJCAFrm& f) { return xy(f, false); }, {call("GetCoordinate"), call("CurPage")},
       "1 1,20.00,30.00 1"},
      {"end position", [&](TBJCAFrm& f) { return xy(f, true); }, {call("GetCoordinate"), call("CurPage")},
       "1 1,20.00,30.00 1"},
      {"go to a position", [](TBJCAFrm& f) { f.SetCoordinate("3,0.00,0.00"); return ""; },
       {call("SetCoordinate", "3,0.00,0.00")}, ""},
      {"viewer layout does nothing",
       [](TBJCAFrm& f) {
         // The BJCA frame answers true to all four viewer switches without calling the control,
         // which gives "1111" and an empty call list.
         int v = 0;
         return std::to_string(f.ShowMenus(v)) + std::to_string(f.ShowTools(v)) + std::to_string(f.ShowSides(v)) +
                std::to_string(f.ShowPostil(v));
       },
       {}, "1111"},
      {"tools do nothing", [](TBJCAFrm& f) { f.EnableTools("电子签章;批量验证;签章参数", 0); return ""; }, {}, ""},
      {"hint", [](TBJCAFrm& f) { f.SetHint("/b/h.pdf"); return f.GetHint(); }, {}, "/b/h.pdf"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(*frame), c.result);
    EXPECT_EQ(ocx.take(), c.calls);
  }
}

// InSequence requires this order: the user list, then the certificate of the last complete
// container, then the extension read from that certificate.
TEST_F(BjcaFrame, KeyNumberIsTheCertificatesExtensionOfTheLastContainer) {
  {
    InSequence order;
    EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return(kBjcaList));
    EXPECT_CALL(xtx, SOF_ExportUserCert("{CONT-2}")).WillOnce(Return("MIIC2"));
    EXPECT_CALL(xtx, SOF_GetCertInfoByOid("MIIC2", "2.16.840.1.113732.2")).WillOnce(Return("KEY-0002"));
  }
  EXPECT_EQ(frame->GetCarNo(), "KEY-0002");
  // No complete entry: no certificate is asked for.
  EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return("甲||{A}"));
  EXPECT_EQ(frame->GetCarNo(), "");
}

// Read from the table: "AB" wraps for the exchange certificate and the platform certificate joined
// by ';', "B" wraps for the exchange certificate only, and "A" or lowercase "ab" gives no envelope
// and no message. Only an empty type shows a message.
TEST_F(BjcaFrame, WrapByEncryptionType) {
  struct Case {
    const char* type;
    const char* recipients;  // nullptr: no envelope
    const char* message;
  };
  const std::vector<Case> cases = {
      {"AB", "EXCH-2;PLATFORM-CERT", nullptr},
      {"B", "EXCH-2", nullptr},
      {"A", nullptr, nullptr},
      {"ab", nullptr, nullptr},
      {"", nullptr, "加密方式不能为空！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Checks and drops the previous case's expectations, so each case starts from a clean strict
    // mock.
    testing::Mock::VerifyAndClearExpectations(&xtx);
    ui.messages.clear();
    // The user list and the SM2 setting are expected in every case, even for an empty type or one
    // with no envelope, so the frame makes both calls before it looks at the type.
    EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return(kBjcaList));
    EXPECT_CALL(xtx, SetUserConfig(16, "SM2")).WillOnce(Return(true));
    if (c.recipients) {
      EXPECT_CALL(xtx, SOF_ExportExChangeUserCert("{CONT-2}")).WillOnce(Return("EXCH-2"));
      EXPECT_CALL(xtx, SOF_SignEnvelope("{CONT-2}", c.recipients, "k1k2k3k4")).WillOnce(Return("MIIENV=="));
    }
    EXPECT_EQ(frame->GetDesKey("k1k2k3k4", c.type, "PLATFORM-CERT"), c.recipients ? "MIIENV==" : "");
    EXPECT_EQ(ui.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
  // A refused envelope gives nothing and no message of the frame's own.
  ui.messages.clear();
  // The envelope call returns empty here; the frame then returns empty and adds no message to the
  // UI.
  EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return(kBjcaList));
  EXPECT_CALL(xtx, SetUserConfig(16, "SM2")).WillOnce(Return(true));
  EXPECT_CALL(xtx, SOF_ExportExChangeUserCert(_)).WillOnce(Return("EXCH-2"));
  EXPECT_CALL(xtx, SOF_SignEnvelope(_, _, _)).WillOnce(Return(""));
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "B", ""), "");
  EXPECT_TRUE(ui.messages.empty());
}

// The fixed clock and the user list's last complete container feed the written file, which must
// match the golden file byte for byte.
TEST_F(BjcaFrame, KeyInformationMatchesTheGoldenFile) {
  FixedClock clock;
  EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return(kBjcaList));
  auto file = folder.dir / "keyinfo.ini";
  ASSERT_TRUE(frame->SaveKeyInfoFile(file.string(), "B-1001"));
  EXPECT_EQ(testutil::readFile(file), golden("keyinfo_bjca.ini"));
  // Without the client-number file nothing is written.
  std::filesystem::remove(file);
  std::filesystem::remove(folder.dir / "random.ini");
  EXPECT_CALL(xtx, SOF_GetUserList()).WillOnce(Return(kBjcaList));
  // Once the client-number file is gone, SaveKeyInfoFile throws instead of returning false, and
  // the check below shows that no partial file is left.
  EXPECT_THROW(frame->SaveKeyInfoFile(file.string(), "B-1001"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- FJCA ----

struct FjcaFrame : testing::Test {
  ClientFolder folder;
  ca_fakes::FakePdfReader reader;
  testing::StrictMock<ca_fakes::MockFjcaFun> fjca;
  std::unique_ptr<TFJCAFrm> frame;
  FjcaFrame() {
    FjcaFrameParts p;
    p.PDFReader1 = &reader;
    p.FJCA = &fjca;
    p.programFolder = folder.dir.path();
    frame = std::make_unique<TFJCAFrm>(p);
  }
};

// A missing PDF reader or a missing certificate object throws ControlNotInstalled at construction.
// So does a default BjcaFrameParts, whose control pointers are all unset.
TEST(FjcaFrameSetUp, MissingControlsCountAsNotInstalled) {
  ca_fakes::FakePdfReader reader;
  ca_fakes::MockFjcaFun fjca;
  FjcaFrameParts p;
  p.PDFReader1 = &reader;
  EXPECT_THROW(TFJCAFrm{p}, ControlNotInstalled);
  p.PDFReader1 = nullptr;
  p.FJCA = &fjca;
  EXPECT_THROW(TFJCAFrm{p}, ControlNotInstalled);
  BjcaFrameParts b;
  EXPECT_THROW(TBJCAFrm{b}, ControlNotInstalled);
}

// Unlike the BJCA frame, the FJCA frame passes the viewer switches and tool settings on to the
// reader. Their arguments are recorded joined by commas.
TEST_F(FjcaFrame, DocumentOperationsMakeTheseControlCalls) {
  struct Case {
    const char* name;
    std::function<std::string(TFJCAFrm&)> op;
    std::vector<std::string> calls;
    std::string result;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"open", [](TFJCAFrm& f) { return std::to_string(f.WebOpenLocalFile("/b/a.pdf")); },
       {call("WebOpenLocalFile", "/b/a.pdf")}, "1"},
      {"close", [](TFJCAFrm& f) { return std::to_string(f.WebClose()); }, {call("WebClose")}, "1"},
      {"start position",
       [](TFJCAFrm& f) {
         std::string pos;
         int page = 0;
         bool ok = f.GetStartXY(pos, page);
         return std::to_string(ok) + " " + pos + " " + std::to_string(page);
       },
       {call("GetCoordinate"), call("CurPage")}, "1 2,0.00,0.00 2"},
      {"go to a position", [](TFJCAFrm& f) { f.SetCoordinate("1,0.00,0.00"); return ""; },
       {call("SetCoordinate", "1,0.00,0.00")}, ""},
      {"menus off",
       [](TFJCAFrm& f) {
         int v = 0;
         return std::to_string(f.ShowMenus(v));
       },
       {call("ShowMenus", "0")}, "1"},
      {"layout",
       [](TFJCAFrm& f) {
         int v = 1;
         // && stops at the first false, so recording all three calls also shows that the first two
         // returned true.
         return std::to_string(f.ShowTools(v) && f.ShowSides(v) && f.ShowPostil(v));
       },
       {call("ShowTools", "1"), call("ShowSides", "1"), call("ShowPostil", "1")}, "1"},
      {"tools", [](TFJCAFrm& f) { f.EnableTools("签章脱密", 2); f.EnableTools("电子签章;批量验证;签章参数", 1); return ""; },
       {call("EnableTools", "签章脱密,2"), call("EnableTools", "电子签章;批量验证;签章参数,1")}, ""},
      {"hint", [](TFJCAFrm& f) { f.SetHint("/b/h.pdf"); return f.GetHint(); }, {}, "/b/h.pdf"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(*frame), c.result);
    EXPECT_EQ(reader.take(), c.calls);
  }
}

// The hint set here is not used. Each signature event, whether added or deleted, asks the reader
// for its own path and saves under it, so two events give the save pair twice.
TEST_F(FjcaFrame, SealEventsSaveTheDocumentUnderTheReadersOwnPath) {
  reader.filePath = "/b/已盖章.pdf";
  frame->SetHint("/b/other.pdf");
  ASSERT_NE(reader.events, nullptr);
  reader.events->PDFReader1AddSignature(3);
  reader.events->PDFReader1DelSignature(0);
  const std::vector<std::string> save = {call("WebGetFilePath"), call("WebSaveLocalFile", "/b/已盖章.pdf")};
  std::vector<std::string> both = save;
  both.insert(both.end(), save.begin(), save.end());
  EXPECT_EQ(reader.take(), both);
  // Destroying the frame clears the event sink it installed on the reader, so the reader keeps no
  // pointer to a destroyed frame.
  frame.reset();
  EXPECT_EQ(reader.events, nullptr);
}

// GetDesKey encrypts with encryption certificate 2, and GetDecryptKey hands its text on unchanged,
// trailing CRLF included. CloseKey returns whatever the control returns, here false.
TEST_F(FjcaFrame, KeyOperationsPassToTheCertificateFunctions) {
  {
    InSequence order;
    EXPECT_CALL(fjca, FJCA_OpenKey()).WillOnce(Return(true));
    EXPECT_CALL(fjca, FJCA_ExportUserCert(2)).WillOnce(Return("ENC-CERT"));
    EXPECT_CALL(fjca, FJCA_EncryptByPubkey("ENC-CERT", "k1k2k3k4")).WillOnce(Return("WRAPPED"));
    EXPECT_CALL(fjca, FJCA_DecryptDataByPrivateKey("WRAPPED\r\n")).WillOnce(Return("k1k2k3k4"));
    EXPECT_CALL(fjca, FJCA_CloseKey()).WillOnce(Return(false));
  }
  EXPECT_TRUE(frame->FJCA_OpenKey());
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4"), "WRAPPED");
  EXPECT_EQ(frame->GetDecryptKey("WRAPPED\r\n"), "k1k2k3k4");
  EXPECT_FALSE(frame->FJCA_CloseKey());
}

// The FJCA file takes the holder name from certificate 2 and the device number from the key,
// together with the fixed clock and the client number.
TEST_F(FjcaFrame, KeyInformationMatchesTheGoldenFile) {
  FixedClock clock;
  EXPECT_CALL(fjca, FJCA_ExportUserCert(2)).WillOnce(Return("ENC-CERT"));
  EXPECT_CALL(fjca, FJCA_GetKeyCN2("ENC-CERT")).WillOnce(Return("福建测试有限公司"));
  EXPECT_CALL(fjca, FJCA_GetKeyDevID()).WillOnce(Return("FJ-DEV-7788"));
  auto file = folder.dir / "keyinfo.ini";
  ASSERT_TRUE(frame->SaveKeyInfoFile(file.string(), "B-1001"));
  EXPECT_EQ(testutil::readFile(file), golden("keyinfo_fjca.ini"));
}

}  // namespace
