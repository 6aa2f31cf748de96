// The KT, BJCA and FJCA frames over the software CA, without a display: a key store made with
// the openssl command, real PDFs. The file key wrapped by each frame is opened again by
// `openssl cms -decrypt` with the holder's key; seals placed by the controls' tools are
// counted, checked by `qpdf --check` and removed again.
#include <gtest/gtest.h>

#include <deque>

#include "common/base64.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/text.h"
#include "platform/signed_pdf_fixture.h"
#include "platform/softca/key_session.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/soft_bjca_controls.h"
#include "platform/softca/soft_fjca_controls.h"
#include "platform/softca/soft_kt_controls.h"
#include "platform/softca_fixtures.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/kt_frame.h"
#include "support/hrpt_mocks.h"
#include "support/softca_prompt_fake.h"
#include "support/testutil.h"

using namespace quenby;
using namespace quenby::softca;
using testing::_;
using testutil::shellQuote;

namespace {

namespace fs = std::filesystem;

using Prompt = softca_fakes::ScriptedPrompt;

// A container whose certificate carries the key number in the BJCA extension.
bool makeBjcaIdentity(const fs::path& store, const fs::path& work, const std::string& id, const std::string& cn,
                      const std::string& pin, const std::string& keyNo) {
  // The PEM key and certificate stay in the work folder after the container is built, so keyPem
  // and crtPem can hand them to openssl later; only the .p12 goes into the store.
  auto key = (work / (id + ".key.pem")).string();
  auto crt = (work / (id + ".crt.pem")).string();
  // Makes a self-signed P-256 certificate carrying keyNo as a UTF8String extension, then packs key
  // and certificate into a PKCS#12 protected by the PIN. -nodes leaves the PEM key unencrypted so
  // `openssl cms -decrypt` can use it without a pass phrase. Because of &&, the export runs only
  // if the request succeeded.
  std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -utf8 -days 3650 "
      "-subj " +
      shellQuote("/CN=" + cn + "/O=BJCA") + " -addext " + shellQuote("2.16.840.1.113732.2=ASN1:UTF8String:" + keyNo) +
      " -keyout " + shellQuote(key) + " -out " + shellQuote(crt) + " && openssl pkcs12 -export -certpbe NONE -inkey " +
      shellQuote(key) + " -in " + shellQuote(crt) + " -passout " + shellQuote("pass:" + pin) + " -out " +
      shellQuote((store / (id + ".p12")).string());
  // The subshell lets one redirection silence both commands. The exit code is that of the last
  // command run, so true means both steps succeeded; any failure shows only as false.
  return testutil::run("(" + cmd + ") >/dev/null 2>&1").exitCode == 0;
}

// Builds every identity once under a temporary root. "all" holds the PIN-protected .p12 containers
// and "work" holds the matching PEM files. Tests never use "all" directly: they copy the
// containers they want into a store directory.
struct KeyStoreFiles {
  testutil::TempDir root;
  // Stays false unless every identity was made. The && chain stops at the first failure, and SetUp
  // asserts on this flag.
  bool ok = false;
  KeyStoreFiles() {
    fs::create_directories(root / "all");
    fs::create_directories(root / "work");
    // Carol is the holder the tests expect to be refused as expired.
    ok = softca_fixtures::makeIdentity(root / "all", root / "work", {"alice", "福州测试有限公司", "FJCA", "111111"}) &&
         softca_fixtures::makeIdentity(root / "all", root / "work", {"carol", "过期用户", "FJCA", "333333", true}) &&
         softca_fixtures::makeIdentity(root / "all", root / "work", {"platform", "采购平台", "PLAT", "999999"}) &&
         makeBjcaIdentity(root / "all", root / "work", "bj1", "北京测试有限公司", "222222", "KEY-0001") &&
         makeBjcaIdentity(root / "all", root / "work", "bj2", "北京样例有限公司", "444444", "KEY-0002");
  }
  // Names the directory after the ids, so {"alice", "platform"} gives "store-alice-platform" and
  // an empty list gives "store", an empty key store. The same ids reuse the same directory, and
  // overwrite_existing lets a later test copy into it again. An id without a container in "all"
  // makes copy_file throw.
  fs::path with(std::initializer_list<const char*> ids) {
    std::string name = "store";
    for (const char* id : ids) name += std::string("-") + id;
    auto dir = root / name;
    fs::create_directories(dir);
    for (const char* id : ids)
      fs::copy_file(root / "all" / (std::string(id) + ".p12"), dir / (std::string(id) + ".p12"),
                    fs::copy_options::overwrite_existing);
    return dir;
  }
  // Unencrypted key of the holder, for command-line openssl only; the frames never see it.
  std::string keyPem(const char* id) const { return (root / "work" / (std::string(id) + ".key.pem")).string(); }
  std::string crtPem(const char* id) const { return (root / "work" / (std::string(id) + ".crt.pem")).string(); }
};

// Shared by every fixture below. SetUpTestSuite and TearDownTestSuite run once per gtest suite,
// and each derived fixture is its own suite, so the key store is built and freed once for each of
// the three.
KeyStoreFiles* files = nullptr;

struct SoftCaFrames : testing::Test {
  static void SetUpTestSuite() { files = new KeyStoreFiles(); }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }

  ServerPolicy policy;  // the open package's
  hrpt_mocks::FakeUi ui;
  Prompt prompt;
  testutil::TempDir work;
  // Members are built in declaration order, so the temporary folder exists before the logger uses
  // it. installedLog needs log and is destroyed before it.
  common::Logger log{work.path()};
  common::ProgramLogScope installedLog{log};
  OpenPackage package;
  // The controls and frames made by the fixtures keep references into this session. Every make
  // function therefore drops the old frame before replacing the session.
  std::unique_ptr<KeySession> session;

  void SetUp() override {
    // An assertion in SetUp ends the test here, so no test runs against a half-built key store.
    ASSERT_TRUE(files->ok);
    package.setWorkflow(Workflow::Classic);
    // With "1" the KT key, across-pages and check tools are all visible in the classic workflow,
    // as the tool-button table below shows.
    policy.sealTools = sealToolsOf("1");
    // The program folder is work, and the KT key information reports this number, without its CR
    // LF, as clientNo.
    testutil::writeFile(work / "random.ini", "5566778899\r\n");
    // Messages shown through the prompt land in the same list as the UI's, so one vector records
    // everything the user saw, in order.
    prompt.messages = &ui.messages;
  }
  // Replacing the session destroys the previous one. The caller must already have dropped any
  // control or frame that used it.
  KeySession& store(std::initializer_list<const char*> ids) {
    session = std::make_unique<KeySession>(KeyStore(files->with(ids)), prompt);
    return *session;
  }
  fs::path pdf(const char* name, int pages = 2) {
    auto p = work / name;
    softca_fixtures::writePdf(p, pages);
    return p;
  }
  // What `openssl cms -decrypt` makes of a Base64 envelope with this holder's key.
  std::string opensslOpen(const std::string& envelope, const char* who) {
    auto der = common::base64Decode(envelope);
    if (!der) return "<not base64>";
    testutil::writeFile(work / "env.der", *der);
    return testutil::run("openssl cms -decrypt -inform DER -binary -in " + shellQuote((work / "env.der").string()) +
                         " -inkey " + shellQuote(files->keyPem(who)) + " 2>/dev/null")
        .output;
  }
  std::string certBase64(const char* who) {
    // -w0 gives the DER certificate as a single Base64 line with no line breaks.
    auto r = testutil::run("openssl x509 -outform DER -in " + shellQuote(files->crtPem(who)) + " | base64 -w0");
    return r.output;
  }
  std::string serialOf(const char* who) {
    auto r = testutil::run("openssl x509 -noout -serial -in " + shellQuote(files->crtPem(who)));
    // openssl prints "serial=HEX". If there is no '=', find returns npos, npos + 1 wraps to 0, and
    // the whole output is kept.
    std::string s = r.output.substr(r.output.find('=') + 1);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
};

// ---- KT ----

struct KtOverSoftCa : SoftCaFrames {
  // Declared before frame, so the frame is destroyed first while the controls it calls still
  // exist.
  std::unique_ptr<SoftKtSealControl> seal;
  std::unique_ptr<SoftKtSof> sof;
  testing::NiceMock<hrpt_mocks::MockCallbacks> main;
  std::unique_ptr<TKTCAFrm> frame;

  TKTCAFrm& make(std::initializer_list<const char*> ids) { return makeOver(files->with(ids)); }
  TKTCAFrm& makeOver(const fs::path& keyStore) {
    // The old frame goes before the session and controls it used are replaced.
    frame.reset();
    session = std::make_unique<KeySession>(KeyStore(keyStore), prompt);
    KeySession& s = *session;
    seal = std::make_unique<SoftKtSealControl>(s);
    sof = std::make_unique<SoftKtSof>(s);
    KtFrameParts p;
    p.KTSEDocAxEx1 = seal.get();
    p.KTSOF1 = sof.get();
    p.ui = &ui;
    p.mainFrm = &main;
    p.package = &package;
    p.policy = &policy;
    // Canned hardware report. The KT key information turns its "52-54-00-aa-bb-cc" into
    // "52_54_00_AA_BB_CC" and takes cpuid from it.
    p.hardwareInfo = [] {
      return std::string(
          R"({"code":"0000","data":{"OSver":"Debian 12","cpuid":"CPU-1","nif":[{"ip":"10.1.1.2","mac":"52-54-00-aa-bb-cc","name":"eth0"}],"serialnumber":"DISK-1","username":"u|h"},"msg":"successful"})");
    };
    p.programFolder = work.path();
    frame = std::make_unique<TKTCAFrm>(std::move(p));
    frame->SetToolButtonVis();
    // The seal test later confirms through SaveDialogueOff that the control's save dialogue is
    // off.
    frame->DelSaveDlg(true);
    return *frame;
  }
};

TEST_F(KtOverSoftCa, WrappedKeyOpensWithTheHoldersKeyAndUnwrapsAgain) {
  TKTCAFrm& f = make({"alice"});
  prompt.pins = {std::string("111111")};
  // Takes the single scripted PIN; the key then stays logged in, so the decrypt below asks for
  // none.
  std::string envelope = f.GetDesKey_new("Ab3$xY9z");
  ASSERT_FALSE(envelope.empty()) << (ui.messages.empty() ? "" : ui.messages.front());
  EXPECT_EQ(f.CertID(), SoftKtSof::certificateId("alice"));
  EXPECT_EQ(f.CertID().size(), 38u);
  EXPECT_EQ(opensslOpen(envelope, "alice"), "Ab3$xY9z");
  // The platform's key opens nothing useful: wrapping is for the holder's certificate alone.
  EXPECT_NE(opensslOpen(envelope, "platform"), "Ab3$xY9z");
  // As the pipeline reads it back from "keyt.txt": the line with its CR LF. The key stays
  // logged in for this run.
  EXPECT_EQ(f.GetDecryptKey(envelope + "\r\n"), "Ab3$xY9z");
  // Neither wrapping nor unwrapping showed any message.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(KtOverSoftCa, RefusalsOfTheCertificateControl) {
  // A wrong PIN: the control's code and text.
  TKTCAFrm& f = make({"alice"});
  // One PIN is queued. The first call uses it; the second finds none, which the scripted prompt
  // treats as a cancelled entry.
  prompt.pins = {std::string("000000")};
  EXPECT_EQ(f.GetDesKey_new("Ab3$xY9z"), "");
  // Cancelled PIN.
  EXPECT_EQ(f.GetDecryptKey("MIIB"), "");
  // Two certificates.
  make({"alice", "platform"});
  // make destroyed the frame f referred to, so from here on only frame is used.
  EXPECT_EQ(frame->GetDesKey_new("Ab3$xY9z"), "");
  // No certificate.
  make({});
  EXPECT_EQ(frame->GetDecryptKey("MIIB"), "");
  // An expired certificate cannot log in.
  make({"carol"});
  prompt.pins = {std::string("333333")};
  EXPECT_EQ(frame->GetDesKey_new("Ab3$xY9z"), "");
  // ui.messages is never cleared between frames, so the five refusals appear in call order: wrong
  // PIN, cancel, two certificates, none, expired.
  ASSERT_EQ(ui.messages.size(), 5u);
  EXPECT_EQ(ui.messages[0], "返回值=3PIN码错误");
  EXPECT_EQ(ui.messages[1], "返回值=2用户取消了PIN码输入");
  EXPECT_EQ(ui.messages[2], "不能多个证书");
  EXPECT_EQ(ui.messages[3], "未检测到证书，请插入证书");
  // Starts-with check: the expired message carries more text after this prefix.
  EXPECT_EQ(ui.messages[4].rfind("返回值=4证书已过期", 0), 0u) << ui.messages[4];
}

// The program's log, UTF-8.
std::string logText(const fs::path& programFolder) {
  std::string text;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(programFolder / "log", ec))
    if (e.is_regular_file()) text += common::ansiToUtf8(testutil::readFile(e.path()));
  return text;
}

TEST_F(KtOverSoftCa, OnlyTheInsertedKeysCount) {
  // Two containers in the store; the list of inserted keys decides what the control sees.
  fs::path keys = work / "keys";
  fs::create_directories(keys);
  for (const char* id : {"alice", "platform"})
    fs::copy_file(files->root / "all" / (std::string(id) + ".p12"), keys / (std::string(id) + ".p12"));
  // Lines starting with # are ignored, so only alice counts as plugged in although both containers
  // are present.
  testutil::writeFile(keys / "inserted.txt", "# keys plugged in\nalice\n");
  TKTCAFrm& f = makeOver(keys);
  prompt.pins = {std::string("111111")};
  std::string envelope = f.GetDesKey_new("Ab3$xY9z");
  ASSERT_FALSE(envelope.empty()) << (ui.messages.empty() ? "" : ui.messages.front());
  EXPECT_EQ(opensslOpen(envelope, "alice"), "Ab3$xY9z");
  // The platform's container sits in the folder, but without being listed it is not exported.
  EXPECT_EQ(sof->SOF_ExportUserCert(SoftKtSof::certificateId("platform")), "");

  // Both plugged in: refused, and the log names the holders.
  testutil::writeFile(keys / "inserted.txt", "alice\r\n  platform  \r\n");
  EXPECT_EQ(makeOver(keys).GetDesKey_new("Ab3$xY9z"), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"不能多个证书"});
  // Two holders are refused, and the log names both CNs joined by "、".
  EXPECT_NE(logText(work.path()).find("福州测试有限公司、采购平台"), std::string::npos) << logText(work.path());

  // None plugged in.
  ui.messages.clear();
  testutil::writeFile(keys / "inserted.txt", "");
  // An empty list means no key at all, even for an envelope alice's key could open.
  EXPECT_EQ(makeOver(keys).GetDecryptKey(envelope), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"未检测到证书，请插入证书"});
}

TEST_F(KtOverSoftCa, SealToolPlacesExportsAndReportsASeal) {
  TKTCAFrm& f = make({"alice"});
  auto doc = pdf("bid.pdf", 3);
  ASSERT_TRUE(f.loadPDFDocument(doc.string()));
  // The hint and price file become the arguments of main.signature below.
  f.SetHint(doc.string());
  f.SetPriceFile("/data/k.price");
  EXPECT_TRUE(seal->ToolVisible(4) && seal->ToolVisible(8) && seal->ToolVisible(32));
  EXPECT_TRUE(seal->SaveDialogueOff());
  EXPECT_CALL(main, signature(doc.string(), "/data/k.price"));
  prompt.pins = {std::string("111111")};
  seal->document().SetNextSealPosition(PagePoint{2, 300, 300});
  // Places a seal on page 2. The frame then exports the working copy over doc and reports the
  // signature to main.
  seal->viewportOwner().ToolClicked("4");
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  // The frame exported the working copy over the document.
  auto seals = listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].holder, "福州测试有限公司");
  EXPECT_EQ(seals[0].pages, std::vector<int>{2});
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
  // Is_Sign_noclose finds the seal while the document stays open.
  EXPECT_TRUE(f.Is_Sign_noclose(""));

  // Across pages, then removing the first one.
  EXPECT_CALL(main, signature(doc.string(), _));
  // Tool "8" adds the across-pages seal, giving two seals in the file.
  seal->viewportOwner().ToolClicked("8");
  EXPECT_EQ(countSeals(doc), 2);
  EXPECT_CALL(main, delsignature(doc.string(), "/data/k.price"));
  // Removes the seal at the first seal's point and reports delsignature with the price file.
  seal->viewportOwner().RemoveSealAt(PagePoint{2, 300, 300});
  EXPECT_EQ(countSeals(doc), 1);
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));

  // The seal test loads without showing, counts and closes.
  f.CloseDocument();
  // After CloseDocument, Is_Sign opens the file without showing it and finds the remaining seal.
  EXPECT_TRUE(f.Is_Sign(doc.string()));
  EXPECT_EQ(seal->OutMode(), 4);
  EXPECT_FALSE(f.Is_Sign(pdf("plain.pdf").string()));
}

// Without SetHint there is no export target, so the seal never reaches the file.
TEST_F(KtOverSoftCa, SealsStayInTheWorkingCopyUntilExported) {
  TKTCAFrm& f = make({"alice"});
  auto doc = pdf("a.pdf");
  f.loadPDFDocument(doc.string());
  // Without a hint there is nowhere to export to: the control refuses and the file is untouched.
  prompt.pins = {std::string("111111")};
  seal->document().SetNextSealPosition(PagePoint{1, 200, 200});
  // The control refuses by throwing. The seal is already in its working copy, so GetSealCount
  // reports 1 while the file still holds 0.
  EXPECT_THROW(seal->viewportOwner().ToolClicked("4"), ControlCallFailed);
  EXPECT_EQ(countSeals(doc), 0);
  EXPECT_EQ(seal->GetSealCount(0), 1);
}

TEST_F(KtOverSoftCa, ToolButtonsFollowThePackageSettings) {
  struct Case {
    const char* codeEnable;
    Workflow workflow;
    HostedStep step;
    bool key, across, check;
  };
  const Workflow classic = Workflow::Classic, hosted = Workflow::Hosted;
  // Each row gives codeEnable, workflow, hosted step, then the expected visibility of tools 4, 8
  // and 32. For example, "2" in the classic workflow leaves only the check tool, and the hosted
  // Upload step hides all three.
  const std::vector<Case> cases = {{"1", classic, HostedStep::None, true, true, true},
                                   {"2", classic, HostedStep::None, false, false, true},
                                   {"0", classic, HostedStep::None, true, true, true},
                                   {"1", hosted, HostedStep::Upload, false, false, false},
                                   {"1", hosted, HostedStep::Seal, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeEnable) + (c.workflow == hosted ? " hosted " : " classic ") +
                 std::to_string(static_cast<int>(c.step)));
    policy.sealTools = sealToolsOf(c.codeEnable);
    package.setWorkflow(c.workflow);
    package.setHostedStep(c.step);
    // Each row first changes policy and package, then builds a new frame and loads a fresh
    // document. Visibility is checked only after the load.
    make({"alice"});
    frame->loadPDFDocument(pdf("t.pdf").string());
    EXPECT_EQ(seal->ToolVisible(4), c.key);
    EXPECT_EQ(seal->ToolVisible(8), c.across);
    EXPECT_EQ(seal->ToolVisible(32), c.check);
  }
  // A hidden tool does nothing; tools off hides them all.
  frame->EnableToolsmenu(0);
  EXPECT_FALSE(seal->ToolVisible(32));
  seal->viewportOwner().ToolClicked("32");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(KtOverSoftCa, KeyInformationFromTheCertificate) {
  TKTCAFrm& f = make({"alice"});
  auto file = work / "keyinfo.ini";
  // The returned machine data matches what was written to the file.
  const KeyInfoMachine machine = f.SaveKeyInfoFile(file.string(), "BID-1", "ca");
  auto json = common::Json::parse(common::ansiToUtf8(testutil::readFile(file)));
  // kenSn is the certificate's serial as openssl prints it.
  EXPECT_EQ(json.text("key.kenSn"), serialOf("alice"));
  EXPECT_EQ(json.text("key.keyIdent"), "FJCA");
  EXPECT_EQ(json.text("key.userName"), "福州测试有限公司");
  EXPECT_EQ(json.text("client.iSignatureVersion"), "");
  EXPECT_EQ(json.text("machine.mac"), "52_54_00_AA_BB_CC");
  EXPECT_EQ(json.text("machineInfo.softwareInfo.clientNo"), "5566778899");
  EXPECT_EQ(machine.mac, "52_54_00_AA_BB_CC");
  EXPECT_EQ(machine.cpuid, "CPU-1");
}

// ---- BJCA ----

struct BjcaOverSoftCa : SoftCaFrames {
  std::unique_ptr<SoftPdfOcx> ocx;
  std::unique_ptr<SoftXtxApp> xtx;
  std::unique_ptr<TBJCAFrm> frame;
  TBJCAFrm& make(std::initializer_list<const char*> ids) {
    // Reset first, then store() replaces the session the old controls used.
    frame.reset();  // it speaks to its controls until it goes
    KeySession& s = store(ids);
    ocx = std::make_unique<SoftPdfOcx>(s);
    xtx = std::make_unique<SoftXtxApp>(s);
    BjcaFrameParts p;
    p.PDFOcx1 = ocx.get();
    p.XTXApp1 = xtx.get();
    p.ui = &ui;
    p.programFolder = work.path();
    frame = std::make_unique<TBJCAFrm>(p);
    return *frame;
  }
};

TEST_F(BjcaOverSoftCa, KeyNumberOfTheLastContainer) {
  // The key number comes from the last container: with bj1 and bj2 it is bj2's. A certificate
  // without the extension, or an empty store, gives "".
  EXPECT_EQ(make({"bj1", "bj2"}).GetCarNo(), "KEY-0002");
  EXPECT_EQ(make({"bj1"}).GetCarNo(), "KEY-0001");
  EXPECT_EQ(make({"alice"}).GetCarNo(), "");  // no such extension
  EXPECT_EQ(make({}).GetCarNo(), "");
}

TEST_F(BjcaOverSoftCa, SignedEnvelopeOpensForTheUserAndThePlatform) {
  TBJCAFrm& f = make({"bj1"});
  prompt.pins = {std::string("222222")};
  // "AB" wraps the file key for both the holder and the platform certificate passed in Base64. The
  // holder's PIN is used to sign the content.
  std::string envelope = f.GetDesKey("Ab3$xY9z", "AB", certBase64("platform"));
  ASSERT_FALSE(envelope.empty()) << (ui.messages.empty() ? "" : ui.messages.front());
  EXPECT_EQ(xtx->config(16), "SM2");
  for (const char* who : {"bj1", "platform"}) {
    SCOPED_TRACE(who);
    // Decrypting with either key gives the same CMS signed data, whose content is the file key.
    std::string signedData = opensslOpen(envelope, who);
    ASSERT_FALSE(signedData.empty());
    // The content is signed by the holder: openssl checks the signature against the
    // certificate carried inside and gives the file key.
    testutil::writeFile(work / "signed.der", signedData);
    auto signerPem = (work / "signer.pem").string();
    // -noverify skips the certificate chain check, needed because the certificates are
    // self-signed, but the signature is still checked. -signer writes the signer certificate out
    // for the fingerprint check.
    auto verify = testutil::run("openssl cms -verify -inform DER -binary -noverify -in " +
                                shellQuote((work / "signed.der").string()) + " -signer " + shellQuote(signerPem) +
                                " 2>/dev/null");
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.output, "Ab3$xY9z");
    auto fingerprint = [](const std::string& pem) {
      return testutil::run("openssl x509 -noout -fingerprint -sha256 -in " + shellQuote(pem)).output;
    };
    // Equal fingerprints show that bj1's own certificate signed the content.
    EXPECT_EQ(fingerprint(signerPem), fingerprint(files->crtPem("bj1")));
  }
  // Alice's key opens nothing, so the result differs from bj1's non-empty signed data.
  EXPECT_NE(opensslOpen(envelope, "alice"), opensslOpen(envelope, "bj1"));
  // "B": the user alone, already logged in.
  std::string own = f.GetDesKey("Ab3$xY9z", "B", "ignored");
  ASSERT_FALSE(own.empty());
  EXPECT_FALSE(opensslOpen(own, "bj1").empty());
  EXPECT_TRUE(opensslOpen(own, "platform").empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BjcaOverSoftCa, RefusedEnvelopes) {
  TBJCAFrm& f = make({"bj1"});
  // The platform's certificate missing or unreadable: nothing, and no PIN asked.
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "AB", ""), "");
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "AB", "not a certificate"), "");
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "A", certBase64("platform")), "");
  EXPECT_TRUE(ui.messages.empty());
  // A wrong PIN: the control says so.
  prompt.pins = {std::string("000000")};
  // "B" needs only the holder's key, so the missing certificate doesn't matter and the wrong PIN
  // is what fails.
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "B", ""), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"PIN码错误"});
}

TEST_F(BjcaOverSoftCa, SealsGoStraightIntoTheFile) {
  TBJCAFrm& f = make({"bj1"});
  auto doc = pdf("bid.pdf", 3);
  f.Open(doc.string());
  // The coordinate reads "page,x,y", so GetStartXY gives page 3 and returns the same string.
  f.SetCoordinate("3,0.00,0.00");
  std::string pos;
  int page = 0;
  ASSERT_TRUE(f.GetStartXY(pos, page));
  EXPECT_EQ(page, 3);
  EXPECT_EQ(pos, "3,0.00,0.00");
  prompt.pins = {std::string("222222")};
  ocx->document().SetNextSealPosition(PagePoint{3, 250, 400});
  ocx->viewportOwner().ToolClicked("1");
  // The second tool uses the same seal position, so the file gains a second seal. Each seal is
  // written straight to doc.
  ocx->viewportOwner().ToolClicked("2");
  EXPECT_EQ(countSeals(doc), 2);
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
  ocx->viewportOwner().RemoveSealAt(PagePoint{3, 250, 400});
  EXPECT_EQ(countSeals(doc), 1);
  f.CloseAll();
  // After CloseAll no document is open, so the tool adds nothing and shows no message.
  ocx->viewportOwner().ToolClicked("1");  // no document: nothing
  EXPECT_EQ(countSeals(doc), 1);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BjcaOverSoftCa, DamagedSignedDocumentIsSealedOnlyWhenTheUserSaysYes) {
  TBJCAFrm& f = make({"bj1"});
  auto doc = pdf("licence.pdf", 1);
  signedpdf::Signer issuer = signedpdf::makeSigner(work.path());
  // An empty result from sign means the issuer's signature was applied.
  ASSERT_EQ(signedpdf::sign(doc, issuer, work.path()), "");
  // Bytes after the header move every object away from where the cross-reference says.
  std::string damaged = testutil::readFile(doc);
  // Inserting "%%\n" after the first line shifts every later byte by three, so each
  // cross-reference offset points three bytes too early.
  damaged.insert(damaged.find('\n') + 1, "%%\n");
  testutil::writeFile(doc, damaged);
  const std::string question =
      "该PDF文件的结构已损坏，无法在保留原文件内容的情况下追加写入。该文件带有数字签名，继续将重写整个文件，"
      "原有签名将失效。是否继续？";
  f.Open(doc.string());
  prompt.pins = {std::string("222222")};
  ocx->document().SetNextSealPosition(PagePoint{1, 250, 400});
  // No answer is queued, which counts as No: the question was asked once and the file is left byte
  // for byte as it was.
  ocx->viewportOwner().ToolClicked("1");  // No
  EXPECT_EQ(prompt.questions, std::vector<std::string>{question});
  EXPECT_EQ(testutil::readFile(doc), damaged);
  EXPECT_TRUE(ui.messages.empty());
  // Yes is queued. The frame asks again, rewrites the whole file with the seal, and the result
  // passes qpdf.
  prompt.confirms = {true};
  ocx->document().SetNextSealPosition(PagePoint{1, 250, 400});
  ocx->viewportOwner().ToolClicked("1");
  EXPECT_EQ(prompt.questions.size(), 2u);
  EXPECT_EQ(countSeals(doc), 1);
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BjcaOverSoftCa, KeyInformationCarriesTheUserList) {
  TBJCAFrm& f = make({"bj1", "bj2"});
  auto file = work / "keyinfo.ini";
  ASSERT_TRUE(f.SaveKeyInfoFile(file.string(), "B-7"));
  std::string text = common::ansiToUtf8(testutil::readFile(file));
  // Each container adds "CN||id&&&". Both the CN field and the medium field carry the same list,
  // each value on its own CR LF-separated line after its key.
  std::string list = "北京测试有限公司||bj1&&&北京样例有限公司||bj2&&&";
  EXPECT_NE(text.find("\"证书CN项\":\r\n\"" + list + "\",\r\n\"KEY介质号\":\r\n\"" + list + "\",\r\n"),
            std::string::npos)
      << text;
}

// ---- FJCA ----

struct FjcaOverSoftCa : SoftCaFrames {
  std::unique_ptr<SoftPdfReader> reader;
  std::unique_ptr<SoftFjcaFun> fun;
  std::unique_ptr<TFJCAFrm> frame;
  TFJCAFrm& make(std::initializer_list<const char*> ids) {
    frame.reset();
    KeySession& s = store(ids);
    reader = std::make_unique<SoftPdfReader>(s);
    fun = std::make_unique<SoftFjcaFun>(s);
    FjcaFrameParts p;
    p.PDFReader1 = reader.get();
    p.FJCA = fun.get();
    p.programFolder = work.path();
    frame = std::make_unique<TFJCAFrm>(p);
    return *frame;
  }
};

TEST_F(FjcaOverSoftCa, WrapAndUnwrapAroundTheOpenKey) {
  TFJCAFrm& f = make({"alice"});
  prompt.pins = {std::string("111111")};
  // The key must be open before wrapping; the single scripted PIN is used here.
  ASSERT_TRUE(f.FJCA_OpenKey());
  std::string wrapped = f.GetDesKey("Ab3$xY9z");
  ASSERT_FALSE(wrapped.empty());
  EXPECT_EQ(opensslOpen(wrapped, "alice"), "Ab3$xY9z");
  // The trailing CR LF, as read back from a file line, does not stop the unwrap.
  EXPECT_EQ(f.GetDecryptKey(wrapped + "\r\n"), "Ab3$xY9z");
  EXPECT_TRUE(f.FJCA_CloseKey());
  // A closed key does not decrypt.
  EXPECT_EQ(f.GetDecryptKey(wrapped), "");
  // Opened again: the PIN of this run is remembered.
  ASSERT_TRUE(f.FJCA_OpenKey());
  // No PIN is queued any more, so the reopening succeeds only because this run's PIN is reused.
  EXPECT_EQ(f.GetDecryptKey(wrapped), "Ab3$xY9z");
  // Another holder's envelope does not open.
  make({"platform"});
  prompt.pins = {std::string("999999")};
  ASSERT_TRUE(frame->FJCA_OpenKey());
  EXPECT_EQ(frame->GetDecryptKey(wrapped), "");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FjcaOverSoftCa, KeyThatCannotBeOpened) {
  // With an empty store the key cannot open, and the later GetDesKey adds no message of its own.
  TFJCAFrm& f = make({});
  EXPECT_FALSE(f.FJCA_OpenKey());
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z"), "");
  make({"alice"});
  prompt.pins = {std::string("000000")};
  EXPECT_FALSE(frame->FJCA_OpenKey());
  // The queue is empty after the wrong PIN, so this attempt is a cancel and shows no message.
  EXPECT_FALSE(frame->FJCA_OpenKey());  // cancelled
  // An expired certificate is not encrypted for.
  make({"carol"});
  // The key was never opened here, yet the refusal comes from the expired certificate and its
  // message.
  EXPECT_EQ(frame->GetDesKey("Ab3$xY9z"), "");
  // Three messages: no certificate, wrong PIN, expired. The failed GetDesKey on the empty store
  // and the cancel showed none.
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[0], "未检测到证书，请插入证书");
  EXPECT_EQ(ui.messages[1], "PIN码错误");
  EXPECT_EQ(ui.messages[2].rfind("证书已过期（有效期至", 0), 0u) << ui.messages[2];
}

TEST_F(FjcaOverSoftCa, SealsAreSavedInPlaceByTheFrame) {
  TFJCAFrm& f = make({"alice"});
  auto doc = pdf("bid.pdf", 2);
  // 1 means the file opened.
  ASSERT_EQ(f.WebOpenLocalFile(doc.string()), 1);
  int off = 0;
  // The value is passed through as given, and the reader reports 0 for both menus and tools.
  f.ShowMenus(off);
  f.ShowTools(off);
  EXPECT_EQ(reader->ShowMenus(), 0);
  EXPECT_EQ(reader->ShowTools(), 0);
  f.EnableTools("签章脱密", 2);
  // Several tool names can be set at once, separated by ";".
  f.EnableTools("电子签章;批量验证;签章参数", 1);
  EXPECT_EQ(reader->ToolState("签章脱密"), 2);
  EXPECT_EQ(reader->ToolState("电子签章"), 1);
  prompt.pins = {std::string("111111")};
  reader->document().SetNextSealPosition(PagePoint{1, 300, 300});
  // The seal is saved into doc at once by the frame.
  reader->viewportOwner().ToolClicked("1");
  EXPECT_EQ(countSeals(doc), 1);
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
  // Seal parameters tell the certificate in use.
  reader->viewportOwner().ToolClicked("3");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("福州测试有限公司"), std::string::npos);
  // Removal is saved too.
  reader->viewportOwner().RemoveSealAt(PagePoint{1, 300, 300});
  EXPECT_EQ(countSeals(doc), 0);
  // Tools off: the seal tool does nothing; the hidden one neither.
  f.EnableTools("电子签章;批量验证;签章参数", 0);
  // Both clicks do nothing, leaving no seal and no new message.
  reader->viewportOwner().ToolClicked("1");
  reader->viewportOwner().ToolClicked("4");
  EXPECT_EQ(countSeals(doc), 0);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(FjcaOverSoftCa, KeyInformationNamesTheCertificateAndMedium) {
  TFJCAFrm& f = make({"alice"});
  auto file = work / "keyinfo.ini";
  ASSERT_TRUE(f.SaveKeyInfoFile(file.string(), "B-9"));
  std::string text = common::ansiToUtf8(testutil::readFile(file));
  // For FJCA the medium field is the certificate serial, not a container id.
  EXPECT_NE(text.find("\"证书CN项\":\r\n\"福州测试有限公司\",\r\n\"KEY介质号\":\r\n\"" + serialOf("alice") + "\",\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
