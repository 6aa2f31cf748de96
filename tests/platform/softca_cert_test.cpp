// The software CA as certificate client, over a key store made with the openssl command.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "common/base64.h"
#include "common/datetime.h"
#include "common/json.h"
#include "platform/softca/cms_envelope.h"
#include "platform/softca/key_session.h"
#include "platform/softca/qr_picture.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/softca_config.h"
#include "platform/softca_fixtures.h"
#include "support/testutil.h"

using namespace quenby::softca;
using common::Json;
using testutil::shellQuote;

namespace {

// A scripted prompt. AskPin hands out the queued answers in order; nullopt stands for a cancel and
// is also returned once the queue runs dry. ChooseCertificate counts its calls, keeps the offered
// list and returns the preset choice. Confirm always declines, and ShowMessage only records the
// text.
struct FakePrompt : ISoftCaPrompt {
  std::deque<std::optional<std::string>> pins;
  std::optional<size_t> choice;
  int choices = 0;
  std::vector<std::string> offered;  // the last choice's entries
  std::vector<std::string> messages;
  std::optional<std::string> AskPin(const std::string&) override {
    if (pins.empty()) return std::nullopt;
    auto p = pins.front();
    pins.pop_front();
    return p;
  }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>& holders) override {
    ++choices;
    offered = holders;
    return choice;
  }
  bool Confirm(const std::string&) override { return false; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// alice and bob valid, carol expired; the white list holds alice and carol.
struct Store {
  testutil::TempDir root;
  std::filesystem::path store, work;
  bool ok = false;
  // Builds the three containers with openssl. ok is true only if all three succeed, and the &&
  // stops at the first failure. The PINs given here are the ones the login tests use.
  Store() {
    store = root / "keys";
    work = root / "work";
    std::filesystem::create_directories(store);
    std::filesystem::create_directories(work);
    ok = softca_fixtures::makeIdentity(store, work, {"alice", "张三", "HRCA", "111111", false, true}) &&
         softca_fixtures::makeIdentity(store, work, {"bob", "李四 \"B\"", "BJCA", "222222"}) &&
         softca_fixtures::makeIdentity(store, work, {"carol", "过期用户", "HRCA", "333333", true});
    testutil::writeFile(store / "whitelist.txt", "# allowed\n" + softca_fixtures::sha256Fingerprint(work, "alice") +
                                                     "\n" + softca_fixtures::sha256Fingerprint(work, "carol") + "\n");
  }
  // A store folder holding only the named containers.
  std::filesystem::path only(std::initializer_list<const char*> ids, const char* name) {
    // Copies the named .p12 containers and the white list into root/name. Files left there by an
    // earlier call with the same name stay, so a name is reused only with the same containers.
    auto dir = root / name;
    std::filesystem::create_directories(dir);
    for (const char* id : ids)
      std::filesystem::copy_file(store / (std::string(id) + ".p12"), dir / (std::string(id) + ".p12"),
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(store / "whitelist.txt", dir / "whitelist.txt",
                               std::filesystem::copy_options::overwrite_existing);
    return dir;
  }
};

// Shared by every test in the suite. It is built once in SetUpTestSuite, so the openssl key
// generation runs once, and it is deleted in TearDownTestSuite.
Store* store = nullptr;

struct SoftCaCert : testing::Test {
  static void SetUpTestSuite() { store = new Store(); }
  static void TearDownTestSuite() {
    delete store;
    store = nullptr;
  }
  // Stops each test at once when the shared store could not be made, instead of failing on every
  // call.
  void SetUp() override { ASSERT_TRUE(store->ok) << "openssl could not make the key store"; }

  FakePrompt prompt;
  std::unique_ptr<KeySession> session;
  std::unique_ptr<SoftCertClient> client;
  // Rebuilds the session and the client over a store folder. The same prompt object is reused, so
  // its queued PINs, choice, counters and messages carry over between calls within one test. The
  // last argument returns a fixed reply, which is where the hardware check's cpuid X comes from.
  void use(const std::filesystem::path& dir) {
    session = std::make_unique<KeySession>(KeyStore(dir), prompt);
    client = std::make_unique<SoftCertClient>(*session, CloudService(""), nullptr, [] {
      return std::string(R"({"code":"0000","data":{"cpuid":"X"},"msg":"successful"})");
    });
  }
  static Json parse(const std::string& s) { return Json::parse(s); }
};

TEST_F(SoftCaCert, UserListNamesTheCertificateInUse) {
  use(store->only({"alice"}, "one"));
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "张三||alice");
  EXPECT_EQ(prompt.choices, 0);

  use(store->only({"alice", "bob"}, "two"));
  // With two containers, index 1 picks bob. The repeated call is answered from the remembered
  // choice, so the prompt is asked only once.
  prompt.choice = 1;
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "李四 \"B\"||bob");
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "李四 \"B\"||bob");
  EXPECT_EQ(prompt.choices, 1);  // asked once

  use(store->only({"alice", "bob"}, "two"));
  prompt.choice.reset();
  EXPECT_EQ(parse(client->RS_GetUserList()).text("code"), "1004");

  // A folder that does not exist gives the same code for the user list and for the key serial.
  use(store->root / "no-such-folder");
  EXPECT_EQ(parse(client->RS_GetUserList()).text("code"), "1001");
  EXPECT_EQ(parse(client->RS_KeyGetKeySn()).text("code"), "1001");
}

TEST_F(SoftCaCert, OnlyInsertedKeysAreSeenOrUsed) {
  auto dir = store->only({"alice", "bob"}, "plugged");
  // Only bob is listed as inserted, and the # line is ignored. That leaves a single usable
  // container, so no choice is asked.
  testutil::writeFile(dir / "inserted.txt", "# plugged in\nbob\n");
  use(dir);
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "李四 \"B\"||bob");
  EXPECT_EQ(prompt.choices, 0);
  // The other container is there but not plugged in: not found, not usable with its PIN.
  EXPECT_EQ(parse(client->RS_KeyGetKeySnExt("alice")).text("code"), "1007");
  EXPECT_EQ(parse(client->RS_CertLogin("alice", "111111")).text("code"), "1007");
  // Even the store itself refuses to unlock a container that is not inserted, with its correct
  // PIN.
  EXPECT_THROW(session->store().unlock("alice", "111111"), KeyStoreError);

  // Plugging the second key in while the program runs: the choice offers both.
  testutil::writeFile(dir / "inserted.txt", "alice\nbob\n");
  // A fresh session reads the changed list, so both containers are offered, each as the holder
  // name followed by the id in parentheses, and index 0 picks alice.
  use(dir);
  prompt.choice = 0;
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "张三||alice");
  EXPECT_EQ(prompt.offered, (std::vector<std::string>{"张三 (alice)", "李四 \"B\" (bob)"}));

  // Nothing plugged in.
  testutil::writeFile(dir / "inserted.txt", "# none\n");
  use(dir);
  EXPECT_EQ(parse(client->RS_GetUserList()).text("code"), "1001");
}

// The demo key store as the script makes it for a new user: two keys of the simulator's
// supplier, one inserted.
TEST_F(SoftCaCert, DemoKeyStoreInsertsOneKey) {
  // The script runs against a fresh program folder. Its result is checked through the loaded
  // config, which must point the key store at demo-keys.
  auto program = store->root / "program";
  auto script = std::filesystem::path(QUENBY_SOURCE_DIR) / "scripts/make-demo-keystore.sh";
  auto made = testutil::run("bash " + shellQuote(script.string()) + " " + shellQuote(program.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  auto config = loadSoftCaConfig(program);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->keyStore, program / "demo-keys");
  use(config->keyStore);
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "福州闽江数据科技有限公司||demo");
  EXPECT_EQ(prompt.choices, 0);
  // demo2 exists in the folder, yet the list shows only demo, because just one container is
  // inserted.
  EXPECT_TRUE(std::filesystem::exists(config->keyStore / "demo2.p12"));
  EXPECT_EQ(parse(client->RS_CertLogin("demo", "123456")).text("code"), "0000");

  // Inserting demo2 as the README says; a second run keeps the list and the containers.
  std::ofstream(config->keyStore / "inserted.txt", std::ios::app) << "demo2\n";
  // The bytes of demo.p12 are kept so the test can show that the second run leaves existing
  // containers untouched.
  const std::string demoKey = testutil::readFile(config->keyStore / "demo.p12");
  made = testutil::run("bash " + shellQuote(script.string()) + " " + shellQuote(program.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  EXPECT_EQ(testutil::readFile(config->keyStore / "demo.p12"), demoKey);
  use(config->keyStore);
  // With both containers inserted a choice is asked again, and index 1 yields demo2.
  prompt.choice = 1;
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "福州闽江数据科技有限公司||demo2");
  EXPECT_EQ(parse(client->RS_CertLogin("demo2", "654321")).text("code"), "0000");
}

// A demo store an older script made named another company on every seal: the script (which the
// run script calls on every start) puts its keys aside and issues new ones to the supplier.
TEST_F(SoftCaCert, OlderDemoKeyStoreIsBroughtUpToDate) {
  auto program = store->root / "program";
  auto keys = program / "demo-keys";
  std::filesystem::create_directories(keys);
  // The older script's container, made as it made it.
  auto old = testutil::run("cd " + shellQuote(store->work.string()) +
                           " && openssl req -x509 -newkey rsa:2048 -nodes -utf8 -days 30"
                           " -subj '/CN=演示供应商有限公司/O=HRCA' -keyout old.key -out old.crt 2>/dev/null"
                           " && openssl pkcs12 -export -certpbe NONE -inkey old.key -in old.crt -passout pass:123456"
                           " -out " +
                           shellQuote((keys / "demo.p12").string()));
  // The old container uses PIN 123456, the same PIN the replaced demo container must accept after
  // the script runs.
  ASSERT_EQ(old.exitCode, 0) << old.output;
  const std::string oldKey = testutil::readFile(keys / "demo.p12");
  auto script = std::filesystem::path(QUENBY_SOURCE_DIR) / "scripts/make-demo-keystore.sh";
  auto made = testutil::run("bash " + shellQuote(script.string()) + " " + shellQuote(program.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  EXPECT_NE(made.output.find("演示供应商有限公司"), std::string::npos) << made.output;
  use(keys);
  EXPECT_EQ(parse(client->RS_GetUserList()).text("data.userlist"), "福州闽江数据科技有限公司||demo");
  EXPECT_EQ(parse(client->RS_CertLogin("demo", "123456")).text("code"), "0000");
  // The old key is kept aside, not offered.
  int aside = 0;
  // Counts the files named demo.p12 followed by a suffix. Exactly one must exist, and it must hold
  // the old container's bytes unchanged.
  for (const auto& e : std::filesystem::directory_iterator(keys))
    if (e.path().filename().string().rfind("demo.p12.", 0) == 0) {
      ++aside;
      EXPECT_EQ(testutil::readFile(e.path()), oldKey);
    }
  EXPECT_EQ(aside, 1);
}

TEST_F(SoftCaCert, CertificateFieldsMatchOpenssl) {
  use(store->only({"alice"}, "one"));
  auto serial = testutil::run("openssl x509 -noout -serial -in " +
                              shellQuote((store->work / "alice.crt.pem").string()));
  // openssl prints serial=HEX; the text after '=' with the line end trimmed is the expected key
  // serial.
  std::string expected = serial.output.substr(serial.output.find('=') + 1);
  expected.erase(expected.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(parse(client->RS_KeyGetKeySn()).text("data.keySn"), expected);
  EXPECT_EQ(parse(client->RS_KeyGetKeySnExt("alice")).text("data.keySn"), expected);
  // An id with a path part is not taken as a container name and gets 1007, the same code as an id
  // with no container at all.
  EXPECT_EQ(parse(client->RS_KeyGetKeySnExt("../alice")).text("code"), "1007");
  EXPECT_EQ(parse(client->RS_GetKeyIdent()).text("data.keyIdent"), "HRCA");

  std::string certBase64 = parse(client->RS_GetCertBase64String("alice", 2)).text("data.certBase64");
  auto der = common::base64Decode(certBase64);
  ASSERT_TRUE(der);
  testutil::writeFile(store->work / "alice.der", *der);
  auto dates = testutil::run("openssl x509 -inform DER -noout -enddate -in " +
                             shellQuote((store->work / "alice.der").string()));
  EXPECT_NE(dates.output.find("notAfter="), std::string::npos);
  std::string info = parse(client->RS_GetCertInfo(certBase64, "6")).text("data.info");
  EXPECT_NE(info.find(" 至 "), std::string::npos) << info;
  // " 至 " is five bytes in UTF-8, two spaces around a three-byte character. The text is therefore
  // two 19-byte parts joined by it: 19 + 5 + 19 = 43.
  EXPECT_EQ(info.size(), 19u + 5u + 19u);
  EXPECT_EQ(parse(client->RS_GetCertInfo(certBase64, "1")).text("data.info"), "张三");
  EXPECT_EQ(parse(client->RS_GetCertInfo(certBase64, "99")).text("code"), "4002");
  EXPECT_EQ(parse(client->RS_GetCertInfo("not base64!", "6")).text("code"), "4001");
}

TEST_F(SoftCaCert, LoginWithPins) {
  use(store->store);
  // Given by the caller: no message of the client's own.
  EXPECT_EQ(parse(client->RS_CertLogin("alice", "000000")).text("code"), "1003");
  EXPECT_EQ(parse(client->RS_KeyStatus("alice")).text("code"), "1002");
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(parse(client->RS_CertLogin("alice", "111111")).text("code"), "0000");
  EXPECT_EQ(parse(client->RS_KeyStatus("alice")).text("code"), "0000");
  // Asked by the client: it says why it refuses.
  prompt.pins = {std::string("999999")};
  EXPECT_EQ(parse(client->RS_CertLogin("bob", "")).text("code"), "1003");
  EXPECT_EQ(prompt.messages, std::vector<std::string>{"PIN码错误"});
  prompt.pins = {std::nullopt};
  EXPECT_EQ(parse(client->RS_CertLogin("bob", "")).text("code"), "1004");
  EXPECT_EQ(prompt.messages.size(), 1u);
  prompt.pins = {std::string("222222")};
  EXPECT_EQ(parse(client->RS_CertLogin("bob", "")).text("code"), "0000");
  // An expired certificate is refused before any PIN.
  prompt.pins = {std::string("333333")};
  Json expired = parse(client->RS_CertLogin("carol", ""));
  EXPECT_EQ(expired.text("code"), "1005");
  EXPECT_NE(expired.text("msg").find("证书已过期"), std::string::npos);
  EXPECT_EQ(prompt.pins.size(), 1u);
  EXPECT_EQ(prompt.messages.back(), expired.text("msg"));
  EXPECT_EQ(parse(client->RS_CertLogin("nobody", "1")).text("code"), "1007");
}

TEST_F(SoftCaCert, WrappedKeyOpensWithOpensslAndWithTheContainer) {
  use(store->store);
  std::string cert = parse(client->RS_GetCertBase64String("alice", 2)).text("data.certBase64");
  // Wraps a short key text to alice's certificate. The result must be a single-line base64
  // envelope that openssl can open with alice's private key file.
  Json wrapped = parse(client->RS_KeyEncryptData("Ab3$xY9z", cert));
  ASSERT_EQ(wrapped.text("code"), "0000") << wrapped.dump();
  std::string envelope = wrapped.text("data.encRsKey");
  EXPECT_EQ(envelope.find_first_of("\r\n"), std::string::npos);  // one line
  // The independent oracle.
  testutil::writeFile(store->work / "env.der", *common::base64Decode(envelope));
  auto opened = testutil::run("openssl cms -decrypt -inform DER -binary -in " +
                              shellQuote((store->work / "env.der").string()) + " -inkey " +
                              shellQuote((store->work / "alice.key.pem").string()));
  EXPECT_EQ(opened.exitCode, 0);
  EXPECT_EQ(opened.output, "Ab3$xY9z");
  // Our unwrap: only after login, only with alice's key.
  EXPECT_EQ(parse(client->RS_KeyDecryptData(envelope, "alice")).text("code"), "1002");
  client->RS_CertLogin("alice", "111111");
  // Both keys are unlocked here, so bob's 2002 comes from the envelope not being addressed to him,
  // not from a missing login.
  client->RS_CertLogin("bob", "222222");
  EXPECT_EQ(parse(client->RS_KeyDecryptData(envelope, "alice")).text("data.rsKey"), "Ab3$xY9z");
  EXPECT_EQ(parse(client->RS_KeyDecryptData(envelope, "bob")).text("code"), "2002");
  EXPECT_EQ(parse(client->RS_KeyDecryptData("garbage", "alice")).text("code"), "2002");
  // An envelope made by openssl for alice opens too.
  testutil::writeFile(store->work / "key.txt", "K9k9K9k9");
  ASSERT_EQ(testutil::run("openssl cms -encrypt -binary -aes-256-cbc -outform DER -in " +
                          shellQuote((store->work / "key.txt").string()) + " -out " +
                          shellQuote((store->work / "o.der").string()) + " " +
                          shellQuote((store->work / "alice.crt.pem").string()))
                .exitCode,
            0);
  // The base64 of openssl's DER output is passed as is, so the client's unwrap must accept
  // openssl's AES-256-CBC content encryption.
  std::string theirs = common::base64Encode(testutil::readFile(store->work / "o.der"));
  EXPECT_EQ(parse(client->RS_KeyDecryptData(theirs, "alice")).text("data.rsKey"), "K9k9K9k9");
}

TEST_F(SoftCaCert, CertificateWhoseKeyUsageForbidsEncryptionIsNotEncryptedTo) {
  use(store->store);
  struct Case {
    const char* key;
    const char* usage;
    const char* code;
  };
  // Each case makes a throwaway certificate with a critical keyUsage. With either key type,
  // digitalSignature alone gets 2001, while keyEncipherment for RSA and keyAgreement for P-256 are
  // accepted.
  for (const Case& c : {Case{"rsa:2048", "digitalSignature", "2001"}, Case{"rsa:2048", "keyEncipherment", "0000"},
                        Case{"ec -pkeyopt ec_paramgen_curve:prime256v1", "digitalSignature", "2001"},
                        Case{"ec -pkeyopt ec_paramgen_curve:prime256v1", "keyAgreement", "0000"}}) {
    auto crt = store->work / "usage.crt.der";
    // The private key goes to /dev/null because only the certificate is encrypted to; each case
    // overwrites the same certificate file.
    ASSERT_EQ(testutil::run(std::string("openssl req -x509 -newkey ") + c.key + " -nodes -days 30 -subj /CN=u" +
                            " -addext keyUsage=critical," + c.usage + " -outform DER -keyout /dev/null -out " +
                            shellQuote(crt.string()) + " >/dev/null 2>&1")
                  .exitCode,
              0);
    Json r = parse(client->RS_KeyEncryptData("Ab3$xY9z", common::base64Encode(testutil::readFile(crt))));
    EXPECT_EQ(r.text("code"), c.code) << c.key << " " << c.usage << " " << r.text("msg");
  }
}

TEST_F(SoftCaCert, ExpiredCertificateIsNotEncryptedTo) {
  use(store->store);
  std::string cert = parse(client->RS_GetCertBase64String("carol", 2)).text("data.certBase64");
  Json r = parse(client->RS_KeyEncryptData("Ab3$xY9z", cert));
  EXPECT_EQ(r.text("code"), "1005");
  EXPECT_NE(r.text("msg").find("证书已过期"), std::string::npos);
  EXPECT_EQ(parse(client->RS_KeyEncryptData("x", "bm90IGEgY2VydA==")).text("code"), "4001");
}

TEST_F(SoftCaCert, WhiteList) {
  use(store->only({"alice"}, "wl-alice"));
  // alice's fingerprint is in the white list and bob's is not; the refusal carries a fixed
  // message.
  EXPECT_EQ(parse(client->RS_CheckCertInWhiteList()).text("code"), "0000");
  use(store->only({"bob"}, "wl-bob"));
  Json refused = parse(client->RS_CheckCertInWhiteList());
  EXPECT_EQ(refused.text("code"), "1009");
  EXPECT_EQ(refused.text("msg"), "证书不在白名单中，请联系CA机构");
  // A line copied from the openssl command's output counts too.
  auto copied = store->only({"bob"}, "wl-copied");
  // The white list holds openssl's fingerprint line as printed, prefix and colon-separated hex
  // included, and it must still match bob.
  testutil::writeFile(copied / "whitelist.txt", testutil::run("openssl x509 -noout -fingerprint -sha256 -in " +
                                                              shellQuote((store->work / "bob.crt.pem").string()))
                                                    .output);
  use(copied);
  EXPECT_EQ(parse(client->RS_CheckCertInWhiteList()).text("code"), "0000");
  auto noList = store->only({"alice"}, "wl-none");
  // Without a white list file the check gives its own code, 1008, not the 1009 that bob got when
  // he was not listed.
  std::filesystem::remove(noList / "whitelist.txt");
  use(noList);
  EXPECT_EQ(parse(client->RS_CheckCertInWhiteList()).text("code"), "1008");
}

TEST_F(SoftCaCert, CloudCallsWithoutServiceAreRefused) {
  use(store->store);
  // The empty service address makes cloud calls fail with 3001, while the hardware info still
  // comes from the injected reply.
  EXPECT_EQ(parse(client->RS_GetTransid("1006")).text("code"), "3001");
  EXPECT_EQ(parse(client->RS_HardwareInfo()).text("data.cpuid"), "X");
}

TEST(SoftCaQr, PictureIsABlackAndWhiteBitmapOfTheCode) {
  testutil::TempDir dir;
  auto file = dir / "qr.bmp";
  const std::string text = R"({"action":"encrypt","authIdent":"AI0011"})";
  writeQrBmp(text, file, 4);
  std::string bmp = testutil::readFile(file);
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  auto u32 = [&](size_t o) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bmp[o])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[o + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[o + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[o + 3])) << 24;
  };
  auto modules = qrModules(text);
  // The side is the module count plus a 4-module quiet zone on each side, times 4 pixels per
  // module: a 25-module code gives (25 + 8) * 4 = 132.
  uint32_t side = static_cast<uint32_t>((modules.size() + 8) * 4);
  EXPECT_EQ(u32(18), side);
  EXPECT_EQ(u32(22), side);
  // BMP header fields are little-endian: offset 2 holds the file size, and offsets 18 and 22 hold
  // the width and height.
  EXPECT_EQ(u32(2), bmp.size());
  // The finder pattern's corner module (top-left of the code) is dark; the quiet zone is white.
  uint32_t rowBytes = (side * 3 + 3) / 4 * 4;
  auto pixel = [&](uint32_t x, uint32_t yFromTop) {
    // Rows are stored bottom-up after the 54-byte header, hence side - 1 - yFromTop. Reading one
    // byte of a pixel is enough because pixels are only black or white.
    return static_cast<unsigned char>(bmp[54 + (side - 1 - yFromTop) * rowBytes + x * 3]);
  };
  // (17, 17) lies 16 pixels in, past the quiet zone, inside the code's first module, which must be
  // dark; (1, 1) lies in the quiet zone.
  EXPECT_EQ(pixel(16 + 1, 16 + 1), 0);
  EXPECT_EQ(pixel(1, 1), 255);
  // The finder pattern's outer ring is dark at both ends of its top row and light one module
  // inside.
  EXPECT_TRUE(modules[0][0] && modules[0][6] && !modules[1][1]);
}

}  // namespace
