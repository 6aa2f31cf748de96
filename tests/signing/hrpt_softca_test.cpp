// The HRPT frame over the software CA, without a display: real key store (made with the
// openssl command), real PDFs, every message the frame and the client show for two
// containers, a wrong PIN, an expired certificate and one not on the white list.
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "common/base64.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/softca/key_session.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/soft_seal_application.h"
#include "platform/softca_fixtures.h"
#include "signing/hrpt_frame.h"
#include "support/hrpt_mocks.h"
#include "support/softca_prompt_fake.h"
#include "support/testutil.h"

using namespace quenby;
using namespace quenby::softca;
using testing::_;

namespace {

using Prompt = softca_fakes::ScriptedPrompt;

// The seal application on a disk that is full.
struct FullDiskApplication : SoftSealApplication {
  using SoftSealApplication::SoftSealApplication;
  // Every write fails with errno set to ENOSPC, so any save that goes through writeBytes fails as
  // on a full disk. FullDiskNamesTheDocumentAndKeepsItWhole uses this to check that the document's
  // bytes stay unchanged and that the message names its path.
  bool writeBytes(int, const void*, size_t) override {
    errno = ENOSPC;
    return false;
  }
};

// Built once for the whole suite because each identity is made by running openssl. It makes three
// identities with PINs 111111, 222222 and 333333 under root/"all", using root/"work" for
// intermediate files. The && chain stops at the first failure, which leaves ok false, and SetUp
// then fails every test.
struct KeyStoreFiles {
  testutil::TempDir root;
  bool ok = false;
  KeyStoreFiles() {
    auto all = root / "all";
    std::filesystem::create_directories(all);
    std::filesystem::create_directories(root / "work");
    ok = softca_fixtures::makeIdentity(all, root / "work", {"alice", "福州测试有限公司", "HRCA", "111111"}) &&
         softca_fixtures::makeIdentity(all, root / "work", {"bob", "厦门样例有限公司", "BJCA", "222222"}) &&
         softca_fixtures::makeIdentity(all, root / "work", {"carol", "过期用户", "HRCA", "333333", true});
    // Only alice's and carol's SHA-256 fingerprints go in, one per line. bob is left out so that
    // WhiteListRefusalStopsSealAndWrap has a certificate that is not on the list.
    testutil::writeFile(all / "whitelist.txt", softca_fixtures::sha256Fingerprint(root / "work", "alice") + "\n" +
                                                   softca_fixtures::sha256Fingerprint(root / "work", "carol") + "\n");
  }
  // Builds a store holding only the named identities plus the white list. The directory name joins
  // the ids, so {"alice","bob"} gives "store-alice-bob-". overwrite_existing lets later tests ask
  // for a store that an earlier test already built in the shared suite directory.
  std::filesystem::path with(std::initializer_list<const char*> ids) {
    std::string name;
    for (const char* id : ids) name += std::string(id) + "-";
    auto dir = root / ("store-" + name);
    std::filesystem::create_directories(dir);
    for (const char* id : ids)
      std::filesystem::copy_file(root / "all" / (std::string(id) + ".p12"), dir / (std::string(id) + ".p12"),
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(root / "all" / "whitelist.txt", dir / "whitelist.txt",
                               std::filesystem::copy_options::overwrite_existing);
    return dir;
  }
};

// Suite-wide key stores: created in SetUpTestSuite, deleted and set to null in TearDownTestSuite.
KeyStoreFiles* files = nullptr;

struct HrptSoftCa : testing::Test {
  static void SetUpTestSuite() { files = new KeyStoreFiles(); }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }

  ServerPolicy policy;  // the open package's
  hrpt_mocks::FakeUi ui;
  Prompt prompt;
  testing::NiceMock<hrpt_mocks::MockCallbacks> main;
  testutil::TempDir work;
  OpenPackage package;
  std::unique_ptr<KeySession> session;
  std::unique_ptr<SoftCertClient> client;
  std::unique_ptr<SoftSealApplication> app;
  std::unique_ptr<THRPTFrm> frame;
  bool fullDisk = false;  // the next application made writes to a full disk

  // The ASSERT makes each test stop at once if the suite's key stores could not be built.
  void SetUp() override {
    ASSERT_TRUE(files->ok);
    package.setWorkflow(Workflow::Classic);
    policy.sealTools = sealToolsOf("1");
    // The first line of random.ini later shows up as machineInfo.softwareInfo.clientNo in the
    // key-information file.
    testutil::writeFile(work / "random.ini", "5566778899\r\n");
    // Points the prompt at the UI's list, so messages from the client and from the frame end up in
    // one vector, in the order they were shown.
    prompt.messages = &ui.messages;
    // A NiceMock returns false for an unset bool. A default of true lets sealing go ahead unless a
    // test sets its own expectation.
    ON_CALL(main, CheckPdfHash(_, _)).WillByDefault(testing::Return(true));
  }
  // The frame holds pointers to app, client, ui, main, policy and package, so it is released
  // first.
  void TearDown() override { frame.reset(); }
  // Rebuilds the whole chain for one store: session, then client and application on that session,
  // then the frame over them. Frame, app and client are reset first because each refers to the one
  // made before it. fullDisk is read here, so a test must set it before calling make.
  THRPTFrm& make(const std::filesystem::path& store) {
    frame.reset();
    app.reset();
    client.reset();
    session = std::make_unique<KeySession>(KeyStore(store), prompt);
    // The lambda stands in for the hardware query. Its cpuid CPU-1 and its adapter address appear
    // in the KeyInfoMachine checked in TwoContainersUseTheChosenOneForWrapAndUnwrap.
    client = std::make_unique<SoftCertClient>(*session, CloudService(""), nullptr, [] {
      return std::string(
          R"({"code":"0000","data":{"OSver":"Debian 12","cpuid":"CPU-1","nif":[{"ip":"10.1.1.2","mac":"52-54-00-AA-BB-CC","name":"eth0"}],"serialnumber":"DISK-1","username":"u|h"},"msg":"successful"})");
    });
    app = fullDisk ? std::make_unique<FullDiskApplication>(*session) : std::make_unique<SoftSealApplication>(*session);
    HrptFrameParts p;
    p.package = &package;
    p.SPApplication1 = app.get();
    p.RS_CertSafe1 = client.get();
    p.ui = &ui;
    p.mainFrm = &main;
    p.policy = &policy;
    // Lower case with a trailing ';'. The key-information test expects the saved form to be
    // 52_54_00_AA_BB_CC.
    p.allAdapterAddresses = [] { return std::string("52-54-00-aa-bb-cc;"); };
    p.programFolder = work.path();
    frame = std::make_unique<THRPTFrm>(std::move(p));
    return *frame;
  }
  // Writes a new PDF with the given number of pages, two by default, into the test's work folder.
  std::filesystem::path pdf(const char* name, int pages = 2) {
    auto p = work / name;
    softca_fixtures::writePdf(p, pages);
    return p;
  }
};

TEST_F(HrptSoftCa, KeySealPlacedByToolIsReportedCountedAndRemoved) {
  THRPTFrm& f = make(files->with({"alice"}));
  EXPECT_EQ(f.getversion(), SoftCertClient::Version);
  auto doc = pdf("bid.pdf", 3);
  f.Open(doc.string());
  // sealToolsOf("1") from SetUp turns on tools 10, 14 and 11.
  EXPECT_TRUE(app->ToolEnabled("10") && app->ToolEnabled("14") && app->ToolEnabled("11"));
  // In the Classic workflow, placing a seal reports signature(document path, price file).
  EXPECT_CALL(main, signature(doc.string(), "/data/k.price"));
  f.SetPriceFile("/data/k.price");
  // pins is the queue the scripted prompt answers from. The cross-page seal below needs no second
  // PIN.
  prompt.pins = {std::string("111111")};
  app->SetNextSealPosition(PagePoint{2, 300, 300});
  app->ToolClicked("10");
  // The streamed front() runs only when the check fails, that is, when the vector is not empty.
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  // Given an empty name, the check looks at the document that is already open.
  EXPECT_TRUE(f.Is_Sign_noclose(""));
  auto seals = listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].holder, "福州测试有限公司");
  EXPECT_EQ(seals[0].pages, std::vector<int>{2});
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));

  // Across pages, with the PIN already given.
  EXPECT_CALL(main, signature(_, _));
  app->ToolClicked("14");
  EXPECT_EQ(countSeals(doc), 2);

  // "Check all" reports both.
  app->ToolClicked("13");
  // Tool 13 shows a single message giving the count, here 2.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("共有2个电子印章"), std::string::npos);

  // Removing the one on page 2 reports it; the file test still finds the other.
  EXPECT_CALL(main, delsignature(doc.string(), "/data/k.price"));
  // The same point where the first seal was placed, on page 2.
  app->RemoveSealAt(PagePoint{2, 300, 300});
  EXPECT_EQ(countSeals(doc), 1);
  f.CloseAll();
  // After CloseAll, Is_Sign reads the file from disk and still finds the cross-page seal. A PDF
  // with no seals gives false.
  EXPECT_TRUE(f.Is_Sign(doc.string()));
  auto plain = pdf("plain.pdf");
  EXPECT_FALSE(f.Is_Sign(plain.string()));
}

TEST_F(HrptSoftCa, HostedWorkflowReportsToTheHostedCallbacks) {
  package.setWorkflow(Workflow::Hosted);
  package.setHostedStep(HostedStep::Seal);
  THRPTFrm& f = make(files->with({"alice"}));
  auto doc = pdf("price_tbylb.pdf");
  f.Open(doc.string());
  f.SetPriceFile("/data/k.price");
  // In the Hosted seal step, the hash check is asked with the document and price file before
  // signaturesaas is reported.
  EXPECT_CALL(main, CheckPdfHash(doc.string(), "/data/k.price")).WillOnce(testing::Return(true));
  EXPECT_CALL(main, signaturesaas(doc.string(), "/data/k.price"));
  prompt.pins = {std::string("111111")};
  app->ToolClicked("10");
  EXPECT_EQ(countSeals(doc), 1);
}

TEST_F(HrptSoftCa, ToolsOutsideTheSealStepAreOff) {
  package.setWorkflow(Workflow::Hosted);
  package.setHostedStep(HostedStep::Upload);
  THRPTFrm& f = make(files->with({"alice"}));
  f.Open(pdf("a.pdf").string());
  EXPECT_CALL(main, signaturesaas(_, _)).Times(0);
  // In the Upload step, tool 10 is off, so clicking it neither seals nor reports.
  app->ToolClicked("10");  // a disabled tool does nothing
  EXPECT_EQ(countSeals(work / "a.pdf"), 0);
  // Nor does a seal come off there.
  placeSeal(work / "a.pdf", {1, 300, 300}, SealLook{"福州测试有限公司", std::nullopt, ""}, *app);
  EXPECT_CALL(main, delsignaturesaas(_, _)).Times(0);
  app->RemoveSealAt(PagePoint{1, 300, 300});
  EXPECT_EQ(countSeals(work / "a.pdf"), 1);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"当前不能撤销印章"});
  // In the seal step it does.
  package.setHostedStep(HostedStep::Seal);
  // The document is opened again under the Seal step before the removal is tried again.
  f.Open((work / "a.pdf").string());
  EXPECT_CALL(main, delsignaturesaas((work / "a.pdf").string(), _));
  app->RemoveSealAt(PagePoint{1, 300, 300});
  EXPECT_EQ(countSeals(work / "a.pdf"), 0);
}

TEST_F(HrptSoftCa, KeyPresenceMessages) {
  // This store directory is never created, so the session finds no key and tool 10 gets the first
  // message.
  THRPTFrm& f = make(work / "empty-store");
  f.Open(pdf("a.pdf").string());
  app->ToolClicked("10");
  make(files->with({"alice"}));
  frame->Open((work / "a.pdf").string());
  // With a key present, tools 11 and 12 each add the second message, which gives three messages in
  // all.
  app->ToolClicked("11");
  app->ToolClicked("12");
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"请确认是否插入ukey证书！", "请确认ukey证书是否已拔出！",
                                                   "请确认ukey证书是否已拔出！"}));
}

TEST_F(HrptSoftCa, WrongPinShowsTheClientsMessageAndSealsNothing) {
  THRPTFrm& f = make(files->with({"alice"}));
  auto doc = pdf("a.pdf");
  f.Open(doc.string());
  // Each attempt uses one queued PIN, so the queue is filled again before the wrap.
  prompt.pins = {std::string("000000")};
  EXPECT_CALL(main, signature(_, _)).Times(0);
  app->ToolClicked("10");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"PIN码错误"});
  EXPECT_EQ(countSeals(doc), 0);
  // The wrap with a wrong PIN: the client says so, the frame returns nothing.
  prompt.pins = {std::string("000000")};
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "", ""), "");
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"PIN码错误", "PIN码错误"}));
  // The login window's PIN check.
  EXPECT_EQ(f.CheckKey("000000"), "");
  EXPECT_FALSE(f.CheckKey("111111").empty());
}

TEST_F(HrptSoftCa, WhiteListRefusalStopsSealAndWrap) {
  // bob is not on the list, so the seal and the wrap each add the same refusal message, two in
  // total.
  policy.checkCertWhiteList = true;
  THRPTFrm& f = make(files->with({"bob"}));
  f.Open(pdf("a.pdf").string());
  app->ToolClicked("10");
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "", ""), "");
  EXPECT_EQ(ui.messages, std::vector<std::string>(2, "证书不在白名单中，请联系CA机构"));
  EXPECT_EQ(countSeals(work / "a.pdf"), 0);
}

TEST_F(HrptSoftCa, ExpiredCertificateCannotWrapButShowsItsValidity) {
  // The regex accepts either of two years at each end because converting to local time can move a
  // time near the turn of a year into the year before.
  THRPTFrm& f = make(files->with({"carol"}));
  // 2020-01-01 to 2021-01-01 UTC, shown in local time.
  EXPECT_TRUE(
      std::regex_match(f.getCertDate(), std::regex("20(19|20)-[0-9-]{5} [0-9:]{8} 至 202[01]-[0-9-]{5} [0-9:]{8}")))
      << f.getCertDate();
  prompt.pins = {std::string("333333")};
  EXPECT_EQ(f.GetDesKey("Ab3$xY9z", "", ""), "");
  ASSERT_EQ(ui.messages.size(), 1u);
  // Only one message is shown, and it contains the expired-certificate text.
  EXPECT_NE(ui.messages[0].find("证书已过期"), std::string::npos);
}

TEST_F(HrptSoftCa, TwoContainersUseTheChosenOneForWrapAndUnwrap) {
  // The prompt picks the second container of the store.
  prompt.choice = 1;  // bob
  THRPTFrm& f = make(files->with({"alice", "bob"}));
  prompt.pins = {std::string("222222")};
  std::string wrapped = f.GetDesKey("Ab3$xY9z", "", "");
  ASSERT_FALSE(wrapped.empty());
  EXPECT_EQ(f.UserName(), "厦门样例有限公司");
  EXPECT_EQ(f.ContainerId(), "bob");
  // Unwrapping with the frame returns the original key, which shows that the same container is
  // used in both directions.
  EXPECT_EQ(f.GetDecryptKey(wrapped), "Ab3$xY9z");
  // openssl opens it with bob's key only.
  testutil::writeFile(work / "env.der", *common::base64Decode(wrapped));
  // Runs openssl's CMS decrypt on the DER envelope with the given identity's private key. stderr
  // is thrown away, so output holds only the decrypted bytes.
  auto open = [&](const char* who) {
    return testutil::run("openssl cms -decrypt -inform DER -binary -in " +
                         testutil::shellQuote((work / "env.der").string()) + " -inkey " +
                         testutil::shellQuote((files->root / "work" / (std::string(who) + ".key.pem")).string()) +
                         " 2>/dev/null");
  };
  EXPECT_EQ(open("bob").output, "Ab3$xY9z");
  // alice's key cannot open an envelope made for bob.
  EXPECT_NE(open("alice").output, "Ab3$xY9z");
  // The key number of the wrap's container goes into the key information.
  std::string sn, user;
  EXPECT_TRUE(f.GetCarNo(sn, user));
  EXPECT_EQ(user, "厦门样例有限公司");
  auto keyinfo = work / "keyinfo.ini";
  const KeyInfoMachine machine = f.SaveKeyInfoFile(keyinfo.string(), "BID-1", "ca", false, "", "");
  // The key-information file is written in the ANSI encoding, so it is converted to UTF-8 before
  // parsing.
  auto json = common::Json::parse(common::ansiToUtf8(testutil::readFile(keyinfo)));
  EXPECT_EQ(json.text("key.kenSn"), sn);
  // keyIdent is the issuer field given for bob when his identity was made.
  EXPECT_EQ(json.text("key.keyIdent"), "BJCA");
  EXPECT_EQ(json.text("client.iSignatureVersion"), SoftCertClient::Version);
  // The adapter address is saved in upper case with '_' in place of '-'.
  EXPECT_EQ(json.text("machine.mac"), "52_54_00_AA_BB_CC");
  EXPECT_EQ(json.text("machineInfo.softwareInfo.clientNo"), "5566778899");
  EXPECT_EQ(machine.mac, "52_54_00_AA_BB_CC");
  EXPECT_EQ(machine.cpuid, "CPU-1");
  // Cancelling the choice ends a wrap without a key.
  prompt.choice.reset();
  make(files->with({"alice", "bob"}));
  EXPECT_EQ(frame->GetDesKey("Ab3$xY9z", "", ""), "");
}

TEST_F(HrptSoftCa, WatermarkOnEveryPageIsSavedInPlace) {
  THRPTFrm& f = make(files->with({"alice"}));
  auto doc = pdf("w.pdf", 3);
  f.Open(doc.string());
  // 1 means both texts were written. They are then checked on every one of the three pages.
  EXPECT_EQ(f.WaterMark("仅供投标使用", "福州测试有限公司"), 1);
  for (int p = 1; p <= 3; ++p) {
    std::string text;
    // Newlines, spaces and form feeds are removed because text extraction can split the watermark
    // across them.
    for (char c : softca_fixtures::pdfText(doc, p))
      if (c != '\n' && c != ' ' && c != '\f') text += c;
    EXPECT_NE(text.find("仅供投标使用"), std::string::npos) << text;
    EXPECT_NE(text.find("福州测试有限公司"), std::string::npos) << text;
  }
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
}

TEST_F(HrptSoftCa, DamagedDocumentIsWrittenAnewOnlyWhenTheUserSaysYes) {
  THRPTFrm& f = make(files->with({"alice"}));
  auto doc = pdf("damaged.pdf", 2);
  // Bytes after the header move every object away from where the cross-reference says.
  std::string bytes = testutil::readFile(doc);
  // Inserts a line right after the first line, which shifts every byte offset after it.
  bytes.insert(bytes.find('\n') + 1, "%%\n");
  testutil::writeFile(doc, bytes);
  const std::string question =
      "该PDF文件的结构已损坏，无法在保留原文件内容的情况下追加写入。继续将重写整个文件。是否继续？";

  // No: neither text is written, and the second is not asked about again.
  f.Open(doc.string());
  // The user answers no, so WaterMark returns 0. The question is asked once for both texts and the
  // file stays byte for byte as it was.
  prompt.confirms = {false};
  EXPECT_EQ(f.WaterMark("仅供投标使用", "福州测试有限公司"), 0);
  EXPECT_EQ(prompt.questions, std::vector<std::string>{question});
  EXPECT_EQ(testutil::readFile(doc), bytes);
  EXPECT_TRUE(ui.messages.empty());

  // Yes, once the document is opened again: written anew, then the second text as an update.
  f.Open(doc.string());
  // After opening again and answering yes, the question is asked once more. The file is rewritten,
  // then passes the structure check and holds the text.
  prompt.confirms = {true};
  EXPECT_EQ(f.WaterMark("仅供投标使用", "福州测试有限公司"), 1);
  EXPECT_EQ(prompt.questions, (std::vector<std::string>{question, question}));
  EXPECT_TRUE(softca_fixtures::qpdfCheck(doc));
  EXPECT_NE(softca_fixtures::pdfText(doc, 2).find("仅"), std::string::npos);
}

TEST_F(HrptSoftCa, FullDiskNamesTheDocumentAndKeepsItWhole) {
  // Must be set before make, which builds FullDiskApplication only when this flag is true.
  fullDisk = true;
  THRPTFrm& f = make(files->with({"alice"}));
  auto doc = pdf("bid.pdf", 2);
  const std::string before = testutil::readFile(doc);
  f.Open(doc.string());
  EXPECT_CALL(main, signature(_, _)).Times(0);
  prompt.pins = {std::string("111111")};
  app->SetNextSealPosition(PagePoint{1, 300, 300});
  app->ToolClicked("10");
  EXPECT_EQ(ui.messages, std::vector<std::string>{"磁盘空间不足，无法写入文件：" + doc.string()});
  EXPECT_EQ(testutil::readFile(doc), before);
  // The import's watermark fails the same way, told once for its two texts.
  ui.messages.clear();
  // Both watermark texts fail, but only one message is shown and the file keeps its bytes.
  EXPECT_EQ(f.WaterMark("仅供投标使用", "福州测试有限公司"), 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"磁盘空间不足，无法写入文件：" + doc.string()});
  EXPECT_EQ(testutil::readFile(doc), before);
}

TEST_F(HrptSoftCa, PositionsAreThePagesOfTheDocument) {
  THRPTFrm& f = make(files->with({"alice"}));
  f.Open(pdf("p.pdf", 5).string());
  // A bare page number is accepted and returns 1, and GetStartXY gives it back as "4". The worded
  // form "第4页" is refused with 0.
  EXPECT_EQ(f.SetCoordinate("4"), 1);
  std::string xy;
  int page = 0;
  f.GetStartXY(xy, page);
  EXPECT_EQ(xy, "4");
  EXPECT_EQ(f.SetCoordinate("第4页"), 0);
  EXPECT_EQ(f.CloseAll(), 0);
}

}  // namespace
