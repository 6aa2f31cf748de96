// The HRPT frame's key, certificate and phone operations over a fake certificate client, and
// the key-information files against golden files.
#include <gtest/gtest.h>

#include <ctime>

#include "common/datetime.h"
#include "common/json.h"
#include "common/text.h"
#include "signing/cert_reply.h"
#include "signing/key_info_file.h"
#include "support/hrpt_mocks.h"
#include "support/testutil.h"

using namespace hrpt_mocks;
using testing::_;
using testing::Return;

namespace {

// A generic success reply with empty data, reused here for logins, whitelist verdicts and QR
// creation.
const char* kOk = R"({"code":"0000","msg":"ok","data":{}})";
// One user entry in the form name, "||", container; the wrap logs in to the container part and
// remembers the name.
const char* kUsers = R"({"code":"0000","data":{"userlist":"张三||{C-1}"}})";

// The default replies chain the wrap path together: the user list gives container {C-1}, login
// succeeds, the certificate for {C-1} with argument 2 is "MIIC", KeyEncryptData wraps "k1k2k3k4"
// with it, and the whitelist passes. Each test overrides one link.
struct HrptKeys : HrptFixture {
  void SetUp() override {
    make();
    ON_CALL(cert, RS_GetUserList()).WillByDefault(Return(kUsers));
    ON_CALL(cert, RS_CertLogin(_, _)).WillByDefault(Return(kOk));
    ON_CALL(cert, RS_GetCertBase64String("{C-1}", 2))
        .WillByDefault(Return(R"({"code":"0000","data":{"certBase64":"MIIC"}})"));
    ON_CALL(cert, RS_KeyEncryptData("k1k2k3k4", "MIIC"))
        .WillByDefault(Return(R"({"code":"0000","data":{"encRsKey":"WRAPPED=="}})"));
    ON_CALL(cert, RS_CheckCertInWhiteList()).WillByDefault(Return(kOk));
  }
};

// splitUserList cuts only at the first "||": everything after it, including later separators, is
// the container, and text with no separator gives an empty container.
TEST(UserList, SplitsAtTheFirstSeparator) {
  EXPECT_EQ(quenby::splitUserList("张三||{ABC}").user, "张三");
  EXPECT_EQ(quenby::splitUserList("张三||{ABC}").container, "{ABC}");
  EXPECT_EQ(quenby::splitUserList("a||b||c").container, "b||c");
  EXPECT_EQ(quenby::splitUserList("nobody").container, "");
}

// GetDesKey logs in with an empty password, returns the encRsKey value, and keeps the user name
// and container for later calls.
TEST_F(HrptKeys, WrapLogsInWithoutPasswordAndReturnsTheEnvelope) {
  EXPECT_CALL(cert, RS_CertLogin("{C-1}", ""));
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "AB", "info"), "WRAPPED==");
  EXPECT_EQ(frame->UserName(), "张三");
  EXPECT_EQ(frame->ContainerId(), "{C-1}");
}

// The whitelist verdict comes before the login. A refusal shows the client's msg text, returns
// empty and never calls RS_CertLogin.
TEST_F(HrptKeys, WrapStopsAtWhiteListBeforeLoggingIn) {
  policy.checkCertWhiteList = true;
  EXPECT_CALL(cert, RS_CheckCertInWhiteList()).WillOnce(Return(R"({"code":"1009","msg":"不在白名单"})"));
  EXPECT_CALL(cert, RS_CertLogin(_, _)).Times(0);
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "", ""), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"不在白名单"});
}

// An error code, a reply with no code and a non-JSON reply each end the wrap empty, without
// encryption and without any message.
TEST_F(HrptKeys, WrapEndsQuietlyWhenTheClientRefusesTheLogin) {
  for (const char* reply : {R"({"code":"1003","msg":"PIN码错误"})", R"({"msg":"no code"})", "not json"}) {
    EXPECT_CALL(cert, RS_CertLogin(_, _)).WillOnce(Return(reply));
    EXPECT_CALL(cert, RS_KeyEncryptData(_, _)).Times(0);
    EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "", ""), "") << reply;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// A failed user list stops both GetDesKey and CheckKey with an empty result before any login.
TEST_F(HrptKeys, WrapWithoutUserListStopsEmpty) {
  EXPECT_CALL(cert, RS_GetUserList()).WillOnce(Return(R"({"code":"1001","msg":"未检测到证书"})"));
  EXPECT_CALL(cert, RS_CertLogin(_, _)).Times(0);
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "", ""), "");
  EXPECT_CALL(cert, RS_GetUserList()).WillOnce(Return(R"({"code":"1001"})"));
  EXPECT_EQ(frame->CheckKey("1234"), "");
}

// Unlike a refused login, a failing KeyEncryptData throws runtime_error carrying the client's msg
// text verbatim.
TEST_F(HrptKeys, FailedEncryptionRaisesTheClientsMessage) {
  EXPECT_CALL(cert, RS_KeyEncryptData(_, _)).WillOnce(Return(R"({"code":"2001","msg":"证书已过期"})"));
  // try and FAIL are used instead of EXPECT_THROW because the exception text is compared as well.
  try {
    frame->GetDesKey("k1k2k3k4", "", "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "证书已过期");
  }
}

// With tips type "0" and "HRCA" missing from "BJCA", the wrap stops before encryption and shows
// only the configured title.
TEST_F(HrptKeys, MakerCheckStopsTheWrapWithTipsTypeZero) {
  policy.checkCaFactory = true;
  policy.caFactoryTips = caFactoryTipsOf("0");
  policy.caFactoryTipsTitle = "证书厂商不符";
  policy.caFactoryIdentCodes = "BJCA";
  EXPECT_CALL(cert, RS_GetKeyIdent()).WillOnce(Return(R"({"code":"0000","data":{"keyIdent":"HRCA"}})"));
  EXPECT_CALL(cert, RS_KeyEncryptData(_, _)).Times(0);
  EXPECT_EQ(frame->GetDesKey("k1k2k3k4", "", ""), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"证书厂商不符"});
}

// Before any wrap there is no container, so decryption fails with the list message. The GetDesKey
// call then supplies container {C-1}.
TEST_F(HrptKeys, UnwrapNeedsTheContainerOfAWrap) {
  EXPECT_EQ(frame->GetDecryptKey("WRAPPED=="), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"获取证书列表失败"});
  frame->GetDesKey("k1k2k3k4", "", "");
  // Logged out meanwhile: log in again, then decrypt.
  EXPECT_CALL(cert, RS_KeyStatus("{C-1}")).WillOnce(Return(R"({"code":"1002"})"));
  EXPECT_CALL(cert, RS_CertLogin("{C-1}", "")).WillOnce(Return(kOk));
  EXPECT_CALL(cert, RS_KeyDecryptData("WRAPPED==", "{C-1}"))
      .WillOnce(Return(R"({"code":"0000","data":{"rsKey":"k1k2k3k4"}})"));
  EXPECT_EQ(frame->GetDecryptKey("WRAPPED=="), "k1k2k3k4");
  // With a success status no second login happens; the WillOnce login above is already used up, so
  // one more would fail the test.
  EXPECT_CALL(cert, RS_KeyStatus(_)).WillOnce(Return(kOk));
  EXPECT_CALL(cert, RS_KeyDecryptData(_, _)).WillOnce(Return(R"({"code":"3001","msg":"解密失败"})"));
  // A decrypt error code throws runtime_error rather than returning empty.
  EXPECT_THROW(frame->GetDecryptKey("WRAPPED=="), std::runtime_error);
}

// Without a container GetCarNo shows a message and returns false. After the wrap it reads the SN
// through RS_KeyGetKeySnExt for {C-1}, and the user comes from the wrap.
TEST_F(HrptKeys, KeyNumbersAndPinCheck) {
  std::string sn, user;
  EXPECT_FALSE(frame->GetCarNo(sn, user));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"获取证书用户名失败！"});
  frame->GetDesKey("k1k2k3k4", "", "");
  EXPECT_CALL(cert, RS_KeyGetKeySnExt("{C-1}")).WillOnce(Return(R"({"code":"0000","data":{"keySn":"SN-9"}})"));
  EXPECT_TRUE(frame->GetCarNo(sn, user));
  EXPECT_EQ(sn, "SN-9");
  EXPECT_EQ(user, "张三");

  EXPECT_CALL(cert, RS_KeyGetKeySn()).WillRepeatedly(Return(R"({"code":"0000","data":{"keySn":"SN-7"}})"));
  std::string sn2, user2;
  // GetCarNoEx uses RS_KeyGetKeySn, which takes no container, and reports the same remembered user
  // name.
  EXPECT_TRUE(frame->GetCarNoEx(sn2, user2));
  EXPECT_EQ(sn2, "SN-7");
  EXPECT_EQ(user2, "张三");

  // CheckKey logs in to the remembered container with the given PIN. On success it returns the SN
  // from RS_KeyGetKeySn ("SN-7"); a PIN error gives empty.
  EXPECT_CALL(cert, RS_CertLogin("{C-1}", "1234")).WillOnce(Return(kOk));
  EXPECT_EQ(frame->CheckKey("1234"), "SN-7");
  EXPECT_CALL(cert, RS_CertLogin("{C-1}", "0000")).WillOnce(Return(R"({"code":"1003","msg":"PIN码错误"})"));
  EXPECT_EQ(frame->CheckKey("0000"), "");
}

TEST_F(HrptKeys, VersionAndValidity) {
  // getCertDate looks up the user list each time, so any number of calls is allowed, falling back
  // to the kUsers default.
  EXPECT_CALL(cert, RS_GetUserList()).Times(testing::AnyNumber());
  EXPECT_CALL(cert, RS_GetVersion())
      .WillOnce(Return(R"({"code":"0000","data":{"version":"3.1.0"}})"))
      .WillOnce(testing::Throw(std::runtime_error("gone")));
  EXPECT_EQ(frame->getversion(), "3.1.0");
  EXPECT_EQ(frame->getversion(), "");

  // getCertDate asks for info type "6" on certificate "MIIC". A reply with data but no info gives
  // the fixed validity message, and an error code gives the client's msg text.
  EXPECT_CALL(cert, RS_GetCertInfo("MIIC", "6"))
      .WillOnce(Return(R"({"code":"0000","data":{"info":"2024-01-01 00:00:00 至 2026-01-01 00:00:00"}})"))
      .WillOnce(Return(R"({"code":"0000","data":{}})"))
      .WillOnce(Return(R"({"code":"4001","msg":"证书解析失败"})"));
  EXPECT_EQ(frame->getCertDate(), "2024-01-01 00:00:00 至 2026-01-01 00:00:00");
  // The lambda returns the thrown text, or "no error", so each call checks exactly one failure
  // path.
  auto message = [&] {
    try {
      frame->getCertDate();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(), "证书有效期读取失败！");
  EXPECT_EQ(message(), "证书解析失败");
  // RetiresOnSaturation limits this failing user list to one call, after which the AnyNumber
  // expectation applies again.
  EXPECT_CALL(cert, RS_GetUserList()).WillOnce(Return(R"({"code":"1001"})")).RetiresOnSaturation();
  EXPECT_EQ(message(), "CA用户信息读取失败！");
  // The user list works again here, so the thrown certificate fetch gives the certificate message.
  EXPECT_CALL(cert, RS_GetCertBase64String(_, _)).WillOnce(testing::Throw(std::runtime_error("x")));
  EXPECT_EQ(message(), "CA证书信息读取失败！");
}

// From the adapter list the virtual and Bluetooth entries and the "--" address are skipped. The
// last remaining one, wlan0, is upper-cased with dashes turned into underscores. A non-success
// code gives empty text.
TEST_F(HrptKeys, MacAddressIsTheLastUsableAdapter) {
  EXPECT_CALL(cert, RS_HardwareInfo())
      .WillOnce(Return(R"({"code":"0000","data":{"nif":[{"name":"eth0","mac":"aa-bb-cc-dd-ee-01"},
        {"name":"VirtualBox Host-Only","mac":"0a-00-27-00-00-00"},{"name":"wlan0","mac":"aa-bb-cc-dd-ee-02"},
        {"name":"Bluetooth PAN","mac":"11-22-33-44-55-66"},{"name":"tun0","mac":"--"}]}})"))
      .WillOnce(Return(R"({"code":"1000","data":{"nif":[{"name":"eth0","mac":"aa"}]}})"));
  EXPECT_EQ(frame->GetMACAddress(), "AA_BB_CC_DD_EE_02");
  EXPECT_EQ(frame->GetMACAddress(), "");
}

// ---- phone-scan wrap ----

struct PhoneWrap : HrptKeys {
  // Points at the most recent window; ownership passes to whoever receives the returned
  // unique_ptr.
  MockQrWindow* window = nullptr;
  std::string authorise;  // token the phone gives; empty: the user closes the window
  // Makes the fake send its event for transaction T9, which does not match the waiting T1 and so
  // must be ignored.
  bool eventForOtherTransaction = false;
  // Numbers the transaction ids T1, T2 and so on. A wrap uses T1 for authorisation and T2 for
  // encryption, so tests that wrap again reset it.
  int transactions = 0;
  void SetUp() override {
    HrptKeys::SetUp();
    // WillRepeatedly lets every RS_GetTransid call take the next id from the shared counter.
    EXPECT_CALL(cert, RS_GetTransid("1006")).WillRepeatedly(testing::Invoke([this](const std::string&) {
      return R"({"code":"0000","data":{"transid":"T)" + std::to_string(++transactions) + R"("}})";
    }));
    // The action and authIdent object returned here becomes the QR text, as
    // ApprovedOnThePhoneGivesTheCloudWrap checks.
    ON_CALL(cert, RS_CloudEncryptAuth("T1"))
        .WillByDefault(Return(R"({"code":"0000","data":{"action":"encrypt","authIdent":"A-77"}})"));
    // Encryption succeeds only for transaction T2 with the token the phone sent.
    ON_CALL(cert, RS_CloudEncryptData("k1k2k3k4", "T2", "TOKEN"))
        .WillByDefault(Return(R"({"code":"0000","data":{"encReachKey":"CLOUDWRAP=="}})"));
    ON_CALL(cert, RS_CloudGetAuth("T1"))
        .WillByDefault(Return(R"({"code":"0000","data":{"mobile":"13800000000","userID":"u42","userName":"李四"}})"));
    // ShowModal fires the cloud event from inside the modal call when authorise is set, standing
    // in for a phone scan.
    ui.makeWindow = [this](const std::string&) {
      auto w = std::make_unique<testing::NiceMock<MockQrWindow>>();
      window = w.get();
      ON_CALL(*w, Showing()).WillByDefault(Return(true));
      ON_CALL(*w, ShowModal()).WillByDefault([this] {
        if (!authorise.empty())
          async.events->RSAsync1RS_CloudEncAuthEvent("1", eventForOtherTransaction ? "T9" : "T1", authorise, "");
      });
      // The Close count is fixed when the window is created: once only when a matching event
      // arrives. The flags must therefore be set before GetDesKey_app runs.
      EXPECT_CALL(*w, Close()).Times(authorise.empty() || eventForOtherTransaction ? 0 : 1);
      return w;
    };
  }
};

// On approval the QR picture is shown and then deleted with its folder. keySn is mobile and userID
// joined by "-", and user is the userName.
TEST_F(PhoneWrap, ApprovedOnThePhoneGivesTheCloudWrap) {
  authorise = "TOKEN";
  std::string qrText, qrPath;
  // The fake writes a small file at the requested path so a picture exists to show, and records
  // the text and path.
  EXPECT_CALL(cert, RS_GreateQRCode(_, _)).WillOnce([&](const std::string& t, const std::string& p) {
    qrText = t;
    qrPath = p;
    testutil::writeFile(p, "BM");
    return std::string(kOk);
  });
  std::string keySn, user;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "CLOUDWRAP==");
  EXPECT_EQ(qrText, R"({"action":"encrypt","authIdent":"A-77"})");
  EXPECT_EQ(keySn, "13800000000-u42");
  EXPECT_EQ(user, "李四");
  EXPECT_EQ(ui.lastPicture, qrPath);
  // The picture lived in a private folder that is gone again.
  EXPECT_NE(qrPath.find("quenby-qr-"), std::string::npos);
  // The private folder is removed after the wrap, not just the picture.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(qrPath).parent_path()));
  EXPECT_TRUE(ui.messages.empty());
}

// With authorise empty no event arrives, yet RS_CloudGetAuth is still asked once; its failure
// shows the general message and leaves keySn empty.
TEST_F(PhoneWrap, ClosedWithoutScanGivesNothing) {
  EXPECT_CALL(cert, RS_CloudGetAuth("T1")).WillOnce(Return(R"({"code":"2002","msg":"未授权"})"));
  std::string keySn, user;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"获取授权结果失败!"});
  EXPECT_EQ(keySn, "");
}

// The fields are checked in the order mobile, userName, userID, and the first missing one names
// its own message; a non-JSON reply gives the general message.
TEST_F(PhoneWrap, FieldChecksInOrder) {
  struct Case {
    const char* reply;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{R"({"code":"0000","data":{"userID":"u","userName":"n"}})", "手机号读取失败!"},
                                         {R"({"code":"0000","data":{"mobile":"1","userID":"u"}})", "用户名读取失败!"},
                                         {R"({"code":"0000","data":{"mobile":"1","userName":"n"}})", "用户ID读取失败!"},
                                         {"broken", "获取授权结果失败!"}}) {
    ui.messages.clear();
    // Resetting the counter makes this row's wrap use T1 and T2 again, matching the default
    // replies.
    transactions = 0;
    EXPECT_CALL(cert, RS_CloudGetAuth("T1")).WillOnce(Return(c.reply));
    std::string keySn, user;
    authorise = "TOKEN";
    EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "");
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
  }
}

// The second wrap gets no event, so the first wrap's token must not be reused. It returns empty
// even though RS_CloudGetAuth still succeeds by default.
TEST_F(PhoneWrap, ResultOfOneWrapIsNotHandedToTheNext) {
  authorise = "TOKEN";
  std::string keySn, user;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "CLOUDWRAP==");
  authorise.clear();  // second wrap: the user closes the window without scanning
  transactions = 0;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "");
}

TEST_F(PhoneWrap, EventsWithoutAWaitingWrapAreIgnored) {
  EXPECT_CALL(cert, RS_CloudEncryptData(_, _, _)).Times(0);
  // Sent before any wrap is waiting, so it must not trigger RS_CloudEncryptData.
  async.events->RSAsync1RS_CloudEncAuthEvent("1", "T1", "TOKEN", "");
  authorise = "TOKEN";
  // During the wrap the event carries T9, so the frame keeps waiting for T1 and the window closes
  // without a Close call.
  eventForOtherTransaction = true;
  EXPECT_CALL(cert, RS_CloudGetAuth("T1")).WillOnce(Return(R"({"code":"2002"})"));
  std::string keySn, user;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "");
}

// A transid reply without an id ends the wrap empty before the authorisation request and before
// any window.
TEST_F(PhoneWrap, MissingTransactionStopsBeforeAnyWindow) {
  EXPECT_CALL(cert, RS_GetTransid(_)).WillRepeatedly(Return(R"({"code":"0000","data":{}})"));
  EXPECT_CALL(cert, RS_CloudEncryptAuth(_)).Times(0);
  // The factory fails the test if it is ever called.
  ui.makeWindow = [](const std::string&) -> std::unique_ptr<IQrCodeWindow> {
    ADD_FAILURE() << "window shown";
    return nullptr;
  };
  std::string keySn, user;
  EXPECT_EQ(frame->GetDesKey_app("k1k2k3k4", "", "", keySn, user), "");
}

// ---- key-information file ----

struct KeyInfo : HrptKeys {
  // Acts as the program folder, so random.ini and the output files stay inside it.
  testutil::TempDir dir;
  void SetUp() override {
    HrptKeys::SetUp();
    // Holds the number "8877665544" followed by CRLF lines; MissingClientNumberFileFails removes
    // this file.
    testutil::writeFile(dir / "random.ini", "8877665544\r\nsecond\r\n");
    // The adapter list has one usable adapter, eth0, so machine.mac must come from it.
    ON_CALL(cert, RS_HardwareInfo())
        .WillByDefault(Return(
            R"({"code":"0000","msg":"successful","data":{"username":"张三|host","OSver":"Debian 12","cpuid":"BFEBFBFF000906EA",)"
            R"("nif":[{"ip":"10.0.0.2","mac":"52-54-00-12-34-56","name":"eth0"},{"ip":"","mac":"02-42-ac-11-00-02","name":"Virtual Ethernet"},)"
            R"({"ip":"","mac":"","name":"wlan0"}],"serialnumber":"S123"}})"));
    ON_CALL(cert, RS_GetVersion()).WillByDefault(Return(R"({"code":"0000","data":{"version":"3.1.0"}})"));
    ON_CALL(cert, RS_GetKeyIdent()).WillByDefault(Return(R"({"code":"0000","data":{"keyIdent":"HRCA"}})"));
    // Replaces the frame from make() with one built from injected machine-info, adapter-list and
    // program-folder hooks, so the output does not depend on the host.
    HrptFrameParts p;
    p.SPApplication1 = &app;
    p.RS_CertSafe1 = &cert;
    p.ui = &ui;
    // Builds the machine JSON from the hardware reply, the client number and the CA version; its
    // layout is what the golden file records.
    p.getMachineInfo = [](const std::string& hw, const std::string& no, const std::string& ver) {
      return R"({"hardwareInfo":)" + hw + R"(,"softwareInfo":{"caVersion":")" + ver + R"(","clientNo":")" + no +
             R"("}})";
    };
    p.allAdapterAddresses = [] { return std::string("00-11-22-33-44-55;"); };
    p.programFolder = dir.path();
    frame = std::make_unique<THRPTFrm>(std::move(p));
  }
};

// The file must match the golden file byte for byte. The quote and backslash in the name check the
// escaping.
TEST_F(KeyInfo, JsonLayoutMatchesTheGoldenFile) {
  auto file = dir / "keyinfo.ini";
  const KeyInfoMachine machine = frame->SaveKeyInfoFile(file.string(), "B-1001", "app", true, "13800000000-u42",
                                                        "张三\"引号\\");
  EXPECT_EQ(testutil::readFile(file),
            testutil::readFile(std::filesystem::path(QUENBY_SOURCE_DIR) / "tests/signing/golden/keyinfo_json.ini"));
  EXPECT_EQ(machine.cpuid, "BFEBFBFF000906EA");
  EXPECT_EQ(machine.mac, "52_54_00_12_34_56");
  // The pipeline drops "}\r\n", appends its member and closes again: still one JSON object.
  std::string text = common::ansiToUtf8(testutil::readFile(file));
  ASSERT_EQ(text.substr(text.size() - 3), "}\r\n");
  // Parsing after the append, then reading the name back unchanged, proves the escaping
  // round-trips.
  auto parsed = common::Json::parse(text.substr(0, text.size() - 3) + ",\"files\":{}}");
  EXPECT_EQ(parsed.text("key.userName"), "张三\"引号\\");
}

// With the phone flag false, the SN comes from RS_KeyGetKeySnExt for the wrap's container, the
// name from the wrap and keyIdent from RS_GetKeyIdent; the empty last two arguments are not used.
// "kenSn" is the member name as written.
TEST_F(KeyInfo, KeyValuesComeFromTheWrapWhenNotByPhone) {
  frame->GetDesKey("k1k2k3k4", "", "");
  EXPECT_CALL(cert, RS_KeyGetKeySnExt("{C-1}")).WillOnce(Return(R"({"code":"0000","data":{"keySn":"SN-9"}})"));
  auto file = dir / "keyinfo.ini";
  frame->SaveKeyInfoFile(file.string(), "B-1", "ca", false, "", "");
  std::string text = common::ansiToUtf8(testutil::readFile(file));
  EXPECT_NE(text.find(R"("key":{"decryptionType":"ca","kenSn":"SN-9","keyIdent":"HRCA","userName":"张三"})"),
            std::string::npos);
}

// A failed hardware reply leaves no usable adapter, so it throws this message and creates no file.
TEST_F(KeyInfo, NoUsableAdapterWritesNothing) {
  EXPECT_CALL(cert, RS_HardwareInfo()).WillRepeatedly(Return(R"({"code":"1002","msg":"磁盘信息读取失败！"})"));
  auto file = dir / "keyinfo.ini";
  try {
    frame->SaveKeyInfoFile(file.string(), "B-1", "app", true, "1-2", "n");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "无法获取到本地MAC信息，请更换电脑！");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Without random.ini, SaveKeyInfoFile throws and writes nothing.
TEST_F(KeyInfo, MissingClientNumberFileFails) {
  std::filesystem::remove(dir / "random.ini");
  auto file = dir / "keyinfo.ini";
  EXPECT_THROW(frame->SaveKeyInfoFile(file.string(), "B-1", "app", true, "1-2", "n"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The clock is fixed only while keyInfoTime is read and reset at once, so later tests see the real
// clock.
TEST(KeyInfoText, TextLayoutMatchesTheGoldenFile) {
  testutil::TempDir dir;
  // 2024-03-05 09:07:03 local time, from a fixed clock.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean 2024 and March; tm_isdst -1 lets
  // mktime decide.
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 9, tm.tm_min = 7, tm.tm_sec = 3, tm.tm_isdst = -1;
  auto fixed = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  common::setClock([fixed] { return fixed; });
  quenby::KeyInfoTextLayout v{"测试CN \"甲\"", "KM-01", "8877665544", quenby::keyInfoTime(), "B-1001"};
  common::resetClock();
  quenby::writeKeyInfoFile(dir / "keyinfo.ini", v);
  EXPECT_EQ(testutil::readFile(dir / "keyinfo.ini"),
            testutil::readFile(std::filesystem::path(QUENBY_SOURCE_DIR) / "tests/signing/golden/keyinfo_text.ini"));
}

// The expected text is the MD5 of the input wrapped in a machineInfo object, upper-cased, with hex
// digits 8 to 23 taken and joined in pairs by "-". Eight pairs and seven dashes make 23
// characters.
TEST(KeyInfoText, MachineSignatureIsTheMiddleOfTheUpperCaseDigestInPairs) {
  // The digest computed by the openssl command.
  auto r = testutil::run("printf '%s' '{\"machineInfo\":{}}' | openssl md5 -r");
  std::string hex = r.output.substr(0, 32);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mid = hex.substr(8, 16), expected;
  for (size_t i = 0; i < 16; i += 2) expected += (i ? "-" : "") + mid.substr(i, 2);
  EXPECT_EQ(quenby::machineSignature("{}"), expected);
  EXPECT_EQ(expected.size(), 23u);
}

}  // namespace
