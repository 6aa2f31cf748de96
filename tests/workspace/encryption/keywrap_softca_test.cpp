// The wrap step and the way back through the HRPT frame over the software CA: a key store made
// with the openssl command, the wrapped key opened by `openssl cms -decrypt` as the oracle,
// and the frame's key information completed and validated.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "common/base64.h"
#include "common/json.h"
#include "common/md5.h"
#include "common/text.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_bjca_controls.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/soft_fjca_controls.h"
#include "platform/softca/soft_kt_controls.h"
#include "platform/softca/soft_seal_application.h"
#include "platform/softca_fixtures.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"
#include "support/testutil.h"
#include "workspace/encryption/key_info_files.h"
#include "workspace/encryption/key_wrap.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace quenby::softca;

namespace {

// Answers PIN requests from the pins queue in order and returns nullopt once it is empty. It
// always chooses the first certificate, declines every confirmation, and records each message for
// the tests to check.
struct Prompt : ISoftCaPrompt {
  std::deque<std::string> pins;
  std::vector<std::string> messages;
  std::optional<std::string> AskPin(const std::string&) override {
    if (pins.empty()) return std::nullopt;
    std::string p = pins.front();
    pins.pop_front();
    return p;
  }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>&) override { return 0; }
  bool Confirm(const std::string&) override { return false; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// Serves as both the frame's UI and the key-wrap UI. Messages go into the list that messages
// points at, warnings are kept apart, and no QR-code window is ever created.
struct FrameUi : IFrameUi, IKeyWrapUi {
  std::vector<std::string>* messages = nullptr;
  std::vector<std::string> warnings;
  // messages must be set before use. Frame's constructor points it at prompt.messages, so frame
  // and client messages land in one list.
  void ShowMessage(const std::string& text) override { messages->push_back(text); }
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string&) override { return nullptr; }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
};

// Made once in SetUpTestSuite and deleted in TearDownTestSuite. It holds one store folder per
// identity id, plus the PEM private keys in work that the openssl oracle reads.
testutil::TempDir* keys = nullptr;  // "<id>/<id>.p12" stores, "work/<id>.key.pem"
// Becomes false once any identity fails to be made. SetUp asserts it, so each test stops instead
// of running against a partial key set.
bool keysMade = false;

// The package authority's frame over one key store, as the main window holds it.
struct Frame {
  Prompt prompt;
  FrameUi ui;
  // Only the members for the chosen authority are filled; the others stay null. Members are
  // destroyed in reverse order, so each frame goes before the session and the prompt and ui it
  // refers to.
  std::unique_ptr<KeySession> session;
  std::unique_ptr<SoftCertClient> client;
  std::unique_ptr<SoftSealApplication> app;
  std::unique_ptr<THRPTFrm> hrpt;
  std::unique_ptr<SoftKtSealControl> ktSeal;
  std::unique_ptr<SoftKtSof> ktSof;
  std::unique_ptr<TKTCAFrm> kt;
  std::unique_ptr<SoftPdfOcx> ocx;
  std::unique_ptr<SoftXtxApp> xtx;
  std::unique_ptr<TBJCAFrm> bjca;
  std::unique_ptr<SoftPdfReader> reader;
  std::unique_ptr<SoftFjcaFun> fun;
  std::unique_ptr<TFJCAFrm> fjca;
  // Points at whichever frame was built; that frame is owned by one of the unique_ptr members
  // above.
  IKeyFrame* keyFrame = nullptr;  // the frame itself

  // The hardware report handed to the HRPT client and the FJCA_KT frame. Its MAC address is
  // dash-separated.
  static std::string hardware() {
    return R"({"code":"0000","data":{"cpuid":"CPU-1","nif":[{"mac":"52-54-00-AA-BB-CC","name":"eth0"}]},"msg":"successful"})";
  }

  // programFolder: where the frame finds "random.ini".
  Frame(const std::string& ca, const std::string& id, const fs::path& programFolder) {
    // Set first, so every message shown while the frame is built lands in the prompt's list.
    ui.messages = &prompt.messages;
    // The session opens the key store in the folder named by id, and asks the prompt for PINs.
    session = std::make_unique<KeySession>(KeyStore(keys->path() / id), prompt);
    // HRPT: a certificate client with an empty cloud service and the hardware report, plus a seal
    // application, wired into the frame's parts.
    if (ca == "HRPT") {
      client = std::make_unique<SoftCertClient>(*session, CloudService(""), nullptr, hardware);
      app = std::make_unique<SoftSealApplication>(*session);
      HrptFrameParts p;
      p.SPApplication1 = app.get();
      p.RS_CertSafe1 = client.get();
      p.ui = &ui;
      p.allAdapterAddresses = [] { return std::string("52-54-00-aa-bb-cc;"); };
      p.programFolder = programFolder;
      hrpt = std::make_unique<THRPTFrm>(std::move(p));
      keyFrame = hrpt.get();
    } else if (ca == "FJCA_KT") {
      ktSeal = std::make_unique<SoftKtSealControl>(*session);
      ktSof = std::make_unique<SoftKtSof>(*session);
      KtFrameParts p;
      p.KTSEDocAxEx1 = ktSeal.get();
      p.KTSOF1 = ktSof.get();
      p.ui = &ui;
      p.hardwareInfo = hardware;
      p.programFolder = programFolder;
      kt = std::make_unique<TKTCAFrm>(std::move(p));
      keyFrame = kt.get();
    } else if (ca == "BJCA") {
      ocx = std::make_unique<SoftPdfOcx>(*session);
      xtx = std::make_unique<SoftXtxApp>(*session);
      bjca = std::make_unique<TBJCAFrm>(BjcaFrameParts{ocx.get(), xtx.get(), &ui, nullptr, programFolder});
      keyFrame = bjca.get();
    } else {
      reader = std::make_unique<SoftPdfReader>(*session);
      fun = std::make_unique<SoftFjcaFun>(*session);
      fjca = std::make_unique<TFJCAFrm>(FjcaFrameParts{reader.get(), fun.get(), nullptr, programFolder});
      keyFrame = fjca.get();
    }
  }
};

struct KeyWrapSoftCa : testing::Test {
  // Builds the key stores once for the suite: alice and bob with different PINs, then the
  // usage-test keys.
  static void SetUpTestSuite() {
    keys = new testutil::TempDir();
    fs::create_directories(keys->path() / "work");
    keysMade = true;
    for (auto [id, cn, pin] :
         {std::tuple{"alice", "福州测试有限公司", "111111"}, {"bob", "厦门样例有限公司", "222222"}}) {
      fs::create_directories(keys->path() / id);
      // && stops short, so after the first failure no later identity is made and keysMade stays
      // false.
      keysMade = keysMade &&
                 softca_fixtures::makeIdentity(keys->path() / id, keys->path() / "work", {id, cn, "HRCA", pin});
    }
    // Keys that may or may not be encrypted for: each in a store of its own, PIN 111111.
    for (softca_fixtures::Identity who : usageKeys()) {
      fs::create_directories(keys->path() / who.id);
      keysMade = keysMade && softca_fixtures::makeIdentity(keys->path() / who.id, keys->path() / "work", who);
    }
  }
  // Each of the five identities differs from the default in one property. Their ids match the
  // KeyCase ids in the last test.
  static std::vector<softca_fixtures::Identity> usageKeys() {
    auto who = [](const char* id) { return softca_fixtures::Identity{id, "福州测试有限公司", "HRCA", "111111"}; };
    std::vector<softca_fixtures::Identity> out{who("signs"), who("later"), who("lapsed"), who("enciphers"),
                                               who("agrees")};
    out[0].keyUsage = "digitalSignature,nonRepudiation";
    out[1].notYetValid = true;
    out[2].expired = true;
    out[3].rsa = true;
    out[3].keyUsage = "keyEncipherment";
    out[4].keyUsage = "keyAgreement";  // an EC key
    return out;
  }
  static void TearDownTestSuite() {
    delete keys;
    keys = nullptr;
  }

  testutil::TempDir work;
  fs::path des = work / "des";
  void SetUp() override {
    ASSERT_TRUE(keysMade);
    // The frames get work.path() as their program folder, where they read "random.ini".
    testutil::writeFile(work / "random.ini", "5566778899\r\n");
    fs::create_directories(des);
  }

  // The bid id and des folder are fixed, so only the workflow, file key and authority vary between
  // requests.
  KeyWrapRequest request(EncryptWorkflow w, const std::string& fileKey, const std::string& ca = "HRPT") {
    return {w, ca, "ca", fileKey, "B", "", "招标-2024-001", des.string()};
  }
  // `openssl cms -decrypt` with the holder's private key.
  std::string opensslOpens(const std::string& keytLine, const std::string& id) {
    // Text that is not Base64 yields a marker that can never equal a file key.
    auto der = common::base64Decode(keytLine);
    if (!der) return "(not Base64)";
    testutil::writeFile(work / "env.der", *der);
    // stderr is discarded, so a failed decryption gives output that differs from the file key.
    return testutil::run("openssl cms -decrypt -inform DER -binary -in " +
                         testutil::shellQuote((work / "env.der").string()) + " -inkey " +
                         testutil::shellQuote((keys->path() / "work" / (id + ".key.pem")).string()) + " 2>/dev/null")
        .output;
  }
};

TEST_F(KeyWrapSoftCa, ClassicKeyMediumWrapIsOpenedByOpensslAndGotBack) {
  Frame f("HRPT", "alice", work.path());
  // Only one PIN is queued; a second request for one would get nullopt.
  f.prompt.pins = {"111111"};
  const std::string fileKey = MakeFileKey();
  KeyWrapResult wrap = WrapFileKey(request(EncryptWorkflow::Classic, fileKey), f.keyFrame, f.ui);
  ASSERT_TRUE(wrap.ok) << wrap.message;
  EXPECT_TRUE(f.prompt.messages.empty());
  ASSERT_EQ(f.ui.warnings.size(), 1u);
  // The warning must contain the certificate's validity date from getCertDate, followed by a blank
  // line.
  EXPECT_NE(f.ui.warnings[0].find("您的CA证书有效期：" + f.hrpt->getCertDate() + "\r\n\r\n"), std::string::npos);

  // keyt.txt holds the envelope for alice's certificate, and only hers.
  std::string keyt = StoreWrappedKey(des.string(), wrap.wrappedKey);
  // StoreWrappedKey writes keyt.txt as the wrapped key and a CRLF, and nothing else.
  std::string line = testutil::readFile(des / "keyt.txt");
  ASSERT_EQ(line, wrap.wrappedKey + "\r\n");
  EXPECT_EQ(opensslOpens(wrap.wrappedKey, "alice"), fileKey);
  // Bob's private key must not open alice's envelope.
  EXPECT_NE(opensslOpens(wrap.wrappedKey, "bob"), fileKey);

  // The way back is fed the keyt text that StoreWrappedKey returned.
  UnwrapResult back = FetchDecryptKey(request(EncryptWorkflow::Classic, fileKey), keyt, f.keyFrame);
  ASSERT_TRUE(back.ok) << back.message;
  EXPECT_EQ(back.decryptKey, fileKey);

  // The frame's key information, completed for the package, is whole JSON with both parts.
  std::string frameText = testutil::readFile(des / "keyinfo.ini");
  // The wrap wrote the frame's keyinfo.ini, which ends with the closing line that completion
  // replaces.
  ASSERT_EQ(frameText.substr(frameText.size() - 3), "}\r\n");
  testutil::writeFile(des / "加密.标书文件", std::string(4096, 'e'));
  ASSERT_TRUE(KeyFilesReady(des.string(), wrap.wrappedKey));
  ASSERT_TRUE(AppendKeyInfoFiles("招标-2024-001", (des / "keyinfo.ini").string(), "3", 1, des.string(),
                                 common::GetFileHashMD5(des / "加密.标书文件"), std::string(32, 'a')));
  ASSERT_TRUE(CheckKeyInfoFile((des / "keyinfo.ini").string()));
  std::string completed = testutil::readFile(des / "keyinfo.ini");
  // Everything before the frame's closing line must survive completion unchanged.
  EXPECT_EQ(completed.substr(0, frameText.size() - 3), frameText.substr(0, frameText.size() - 3));
  auto doc = common::Json::parse(common::ansiToUtf8(completed));
  EXPECT_EQ(doc.text("bidforId"), "招标-2024-001");
  EXPECT_EQ(doc.text("key.decryptionType"), "ca");
  EXPECT_EQ(doc.text("machine.mac"), "52_54_00_AA_BB_CC");
  EXPECT_EQ(doc.text("files.bidfile.volumes[0].originalFilename"), "bid.zip");
}

TEST_F(KeyWrapSoftCa, AnotherCertificateCannotGetTheKeyBack) {
  Frame alice("HRPT", "alice", work.path());
  alice.prompt.pins = {"111111"};
  const std::string fileKey = MakeFileKey();
  KeyWrapResult wrap = WrapFileKey(request(EncryptWorkflow::Hosted, fileKey), alice.keyFrame, alice.ui);
  ASSERT_TRUE(wrap.ok) << wrap.message;
  std::string keyt = StoreWrappedKey(des.string(), wrap.wrappedKey);

  Frame bob("HRPT", "bob", work.path());
  // CheckKey with bob's PIN returns a non-empty result after logging in.
  ASSERT_FALSE(bob.hrpt->CheckKey("222222").empty());  // logged in to bob's container
  UnwrapResult back = FetchDecryptKey(request(EncryptWorkflow::Hosted, fileKey), keyt, bob.keyFrame);
  EXPECT_FALSE(back.ok);
  // The failure returns the fixed message text, not the reason from the authority.
  EXPECT_EQ(back.message, "获取解密信息失败！");
}

TEST_F(KeyWrapSoftCa, AWrongPinStopsTheRunBeforeAnyKeyInformation) {
  Frame f("HRPT", "alice", work.path());
  f.prompt.pins = {"000000"};
  KeyWrapResult wrap = WrapFileKey(request(EncryptWorkflow::Classic, MakeFileKey()), f.keyFrame, f.ui);
  EXPECT_FALSE(wrap.ok);
  EXPECT_EQ(wrap.message, "获取加密信息失败！");
  // The wrong PIN reaches the user only through the client's message; the result carries the
  // generic failure text.
  EXPECT_EQ(f.prompt.messages, std::vector<std::string>{"PIN码错误"});  // the client said why
  // The run stops before the frame writes any key information.
  EXPECT_FALSE(fs::exists(des / "keyinfo.ini"));
}

TEST_F(KeyWrapSoftCa, EveryAuthorityWrapsForItsHolderAndTheRunGetsTheKeyBack) {
  using W = EncryptWorkflow;
  struct Case {
    const char* ca;
    W workflow;
    const char* prefix;  // what "keyt.txt" starts with before the envelope
    bool signedContent;  // the envelope holds data signed by the holder (BJCA)
  };
  for (Case c :
       {Case{"FJCA_KT", W::Classic, "KTCA", false}, Case{"FJCA_KT", W::Hosted, "", false},
        Case{"FJCA", W::Classic, "", false}, Case{"BJCA", W::Classic, "", true}, Case{"HRPT", W::Hosted, "", false}}) {
    SCOPED_TRACE(std::string(c.ca) + (c.workflow == W::Classic ? " classic" : " hosted"));
    // The folder is cleared each round, because the previous frame wrote keyt.txt and keyinfo.ini
    // into it.
    fs::remove_all(des);
    fs::create_directories(des);
    Frame f(c.ca, "alice", work.path());
    f.prompt.pins = {"111111"};
    const std::string fileKey = MakeFileKey();
    KeyWrapResult wrap = WrapFileKey(request(c.workflow, fileKey, c.ca), f.keyFrame, f.ui);
    ASSERT_TRUE(wrap.ok) << wrap.message << (f.prompt.messages.empty() ? "" : " / " + f.prompt.messages[0]);
    std::string keyt = StoreWrappedKey(des.string(), wrap.wrappedKey);
    ASSERT_TRUE(KeyFilesReady(des.string(), wrap.wrappedKey));
    // A starts-with test. The empty prefix always matches.
    ASSERT_EQ(keyt.rfind(c.prefix, 0), 0u);

    // The oracle: openssl opens the envelope with alice's key, and bob's key does not.
    std::string envelope = wrap.wrappedKey.substr(std::string(c.prefix).size());
    std::string opened = opensslOpens(envelope, "alice");
    // BJCA's envelope holds signed data. `cms -verify -noverify` takes out the content without
    // checking the signer's chain.
    if (c.signedContent) {
      testutil::writeFile(work / "signed.der", opened);
      opened = testutil::run("openssl cms -verify -inform DER -binary -noverify -in " +
                             testutil::shellQuote((work / "signed.der").string()) + " 2>/dev/null")
                   .output;
    }
    EXPECT_EQ(opened, fileKey);
    // Opening with bob's key must not give the same output as opening with alice's.
    EXPECT_NE(opensslOpens(envelope, "bob"), opensslOpens(envelope, "alice"));

    // The run's way back: the authority's unwrap where it has one, the file key for BJCA.
    UnwrapResult back = FetchDecryptKey(request(c.workflow, fileKey, c.ca), keyt, f.keyFrame);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.decryptKey, fileKey);
    EXPECT_TRUE(f.prompt.messages.empty()) << f.prompt.messages[0];

    // The frame's part of the key information takes the files member.
    testutil::writeFile(des / "加密.标书文件", "e");
    ASSERT_TRUE(AppendKeyInfoFiles("招标-2024-001", (des / "keyinfo.ini").string(), "3", 1, des.string(),
                                   common::GetFileHashMD5(des / "加密.标书文件"), std::string(32, 'a')));
    EXPECT_TRUE(CheckKeyInfoFile((des / "keyinfo.ini").string()));
  }
}

// Every authority's control judges the certificate it wraps for alike: a key outside its
// validity or whose usage forbids encryption gets nothing, and the user reads why; a key that
// may carry (RSA) or agree on (EC) the content key is wrapped for, whatever else it may not do.
TEST_F(KeyWrapSoftCa, EveryAuthorityWrapsOnlyForAKeyThatMayEncrypt) {
  struct KeyCase {
    const char* id;
    const char* said;  // what the user reads (within the frame's own words); nullptr: wrapped
  };
  // Every authority is run against every usage key, giving twenty combinations.
  for (const char* ca : {"HRPT", "FJCA_KT", "BJCA", "FJCA"}) {
    for (KeyCase k :
         {KeyCase{"signs", "证书不能用于加密"}, KeyCase{"later", "证书尚未生效（生效时间"},
          KeyCase{"lapsed", "证书已过期（有效期至"}, KeyCase{"enciphers", nullptr}, KeyCase{"agrees", nullptr}}) {
      SCOPED_TRACE(std::string(ca) + " " + k.id);
      fs::remove_all(des);
      fs::create_directories(des);
      Frame f(ca, k.id, work.path());
      f.prompt.pins = {"111111"};
      const std::string fileKey = MakeFileKey();
      KeyWrapResult wrap = WrapFileKey(request(EncryptWorkflow::Classic, fileKey, ca), f.keyFrame, f.ui);
      if (!k.said) {
        ASSERT_TRUE(wrap.ok) << wrap.message << (f.prompt.messages.empty() ? "" : " / " + f.prompt.messages[0]);
        // A classic FJCA_KT result carries the four-character "KTCA" prefix before the envelope.
        std::string envelope = wrap.wrappedKey.substr(std::string(ca) == "FJCA_KT" ? 4 : 0);
        std::string opened = opensslOpens(envelope, k.id);
        if (std::string(ca) == "BJCA") {
          testutil::writeFile(work / "signed.der", opened);
          opened = testutil::run("openssl cms -verify -inform DER -binary -noverify -in " +
                                 testutil::shellQuote((work / "signed.der").string()) + " 2>/dev/null")
                       .output;
        }
        EXPECT_EQ(opened, fileKey);
        continue;
      }
      // No envelope (a classic FJCA_KT key keeps only its prefix, which the run refuses later).
      EXPECT_TRUE(!wrap.ok || wrap.wrappedKey == "KTCA") << wrap.wrappedKey;
      std::vector<std::string> said = f.prompt.messages;
      // The reason may come from the client's messages or from the result. Any one of them must
      // contain the expected phrase.
      if (!wrap.message.empty()) said.push_back(wrap.message);
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& m) {
        return m.find(k.said) != std::string::npos;
      })) << testing::PrintToString(said);
    }
  }
}

}  // namespace
