// The file key, its wrap step and its way back, with fakes of the signing frames: every
// authority code and method of both workflows, their messages, and "keyt.txt".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "common/md5.h"
#include "common/user_message.h"
#include "controls/controls.h"
#include "core/file_des.h"
#include "support/testutil.h"
#include "workspace/encryption/key_wrap.h"

namespace fs = std::filesystem;
using namespace quenby;
using testing::_;
using testing::InSequence;
using testing::Return;
using testing::Throw;

namespace {

// Stands in for the signing frame that WrapFileKey and FetchDecryptKey call; each test sets its
// answers with ON_CALL or EXPECT_CALL, and the NiceMock wrapper keeps calls with no expectation
// quiet, returning an empty string or false.
class FakeFrame : public IKeyFrame {
 public:
  MOCK_METHOD(std::string, GetDesKey, (const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, GetDesKey_app,
              (const std::string&, const std::string&, const std::string&, std::string&, std::string&), (override));
  MOCK_METHOD(std::string, GetDesKey_new, (const std::string&), (override));
  MOCK_METHOD(std::string, GetDecryptKey, (const std::string&), (override));
  MOCK_METHOD(KeyInfoMachine, SaveKeyInfoFile,
              (const std::string&, const std::string&, const std::string&, bool, const std::string&,
               const std::string&),
              (override));
  MOCK_METHOD(std::string, getCertDate, (), (override));
  MOCK_METHOD(bool, FJCA_OpenKey, (), (override));
  MOCK_METHOD(bool, FJCA_CloseKey, (), (override));
};

// Records every warning in the order shown, so a test can compare the whole list; an empty list
// means WrapFileKey warned of nothing.
struct FakeUi : IKeyWrapUi {
  std::vector<std::string> warnings;
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
};

// Twenty characters long, so it passes the at-least-10 length rule of KeyFilesReady; KT wraps put
// "KTCA" in front of it.
const std::string kWrapped = "MIIBwrappedKeyText==";

// Each test gets a fresh temporary folder, a frame that succeeds by default, and a UI that records
// its warnings.
struct KeyWrap : testing::Test {
  testutil::TempDir t;
  testing::NiceMock<FakeFrame> frame;
  FakeUi ui;
  // The SaveKeyInfoFile default reads this field at call time, not at SetUp, so reassigning it
  // later in a test changes what the next wrap sees.
  std::string mac = "52_54_00_AA_BB_CC";  // what the frame names in its key information

  // The default key information succeeds with a nonzero address, FJCA opening and closing succeed,
  // and the certificate date is the text the HRPT warning must quote word for word.
  void SetUp() override {
    ON_CALL(frame, SaveKeyInfoFile(_, _, _, _, _, _)).WillByDefault([this](auto&&...) {
      return KeyInfoMachine{mac, "CPU-1"};
    });
    ON_CALL(frame, FJCA_OpenKey()).WillByDefault(Return(true));
    ON_CALL(frame, FJCA_CloseKey()).WillByDefault(Return(true));
    ON_CALL(frame, getCertDate()).WillByDefault(Return("2024-01-01 00:00:00 至 2026-01-01 00:00:00"));
  }

  // Fields are positional: workflow, authority, method, the file key "Ab3xY9zQ", then "1" and
  // "info" (the second and third arguments of GetDesKey), "B-1" (the second argument of
  // SaveKeyInfoFile) and the folder that holds the key files.
  KeyWrapRequest request(const char* ca, const char* method, EncryptWorkflow w = EncryptWorkflow::Classic) {
    return {w, ca, method, "Ab3xY9zQ", "1", "info", "B-1", t.path().string()};
  }
  // The path that WrapFileKey is expected to give SaveKeyInfoFile, and one of the two files
  // KeyFilesReady needs.
  std::string keyinfo() const { return (t / "keyinfo.ini").string(); }
};

TEST(FileKey, EightCharactersDrawnEvenlyFromTheAlphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::map<char, int> seen;
  std::set<std::string> keys;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    std::string k = MakeFileKey();
    ASSERT_EQ(k.size(), 8u);
    for (char c : k) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << k;
      ++seen[c];
    }
    // The set collapses repeats, so its size falls below n on the first duplicate; with 62^8,
    // about 2.2e14, possible keys, 4000 draws collide by chance with a probability near 4e-8.
    keys.insert(k);
  }
  // A clock-seeded or otherwise weak source repeats keys; this one never should.
  EXPECT_EQ(keys.size(), static_cast<size_t>(n));
  // 32000 draws: about 516 per character, give or take 23. A slanted draw (a missing range,
  // a bias towards the first characters) falls outside six of those either way.
  ASSERT_EQ(seen.size(), alphabet.size());
  // The bounds are 516 minus and plus 136, about six deviations of 22.5 each, so a fair source
  // practically never trips them.
  for (auto [c, count] : seen) EXPECT_TRUE(count > 380 && count < 652) << c << ": " << count;
}

// The classic BJCA path: a single GetDesKey call with the request's key fields, then key
// information with method "ca", a false flag and an empty serial and user; no warning is shown.
TEST_F(KeyWrap, BjcaWrapsAndWritesTheTextLayout) {
  EXPECT_CALL(frame, GetDesKey("Ab3xY9zQ", "1", "info")).WillOnce(Return(kWrapped));
  EXPECT_CALL(frame, SaveKeyInfoFile(keyinfo(), "B-1", "ca", false, "", ""));
  KeyWrapResult r = WrapFileKey(request("BJCA", "ca"), &frame, ui);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.wrappedKey, kWrapped);
  EXPECT_TRUE(ui.warnings.empty());
}

// InSequence makes the order part of the check: the validity date is read before wrapping, and the
// key information is written after it.
TEST_F(KeyWrap, HrptKeyMediumWarnsWithTheValidityFirst) {
  {
    InSequence order;
    EXPECT_CALL(frame, getCertDate());
    EXPECT_CALL(frame, GetDesKey("Ab3xY9zQ", "1", "info")).WillOnce(Return(kWrapped));
    EXPECT_CALL(frame, SaveKeyInfoFile(keyinfo(), "B-1", "ca", false, "", ""));
  }
  KeyWrapResult r = WrapFileKey(request("HRPT", "ca"), &frame, ui);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.wrappedKey, kWrapped);
  EXPECT_EQ(ui.warnings,
            std::vector<std::string>{
                "现有部分CA厂商在续费后会改变加密标书的密钥，从而导致开标解密失败。\r\n\r\n您的CA证书有效期："
                "2024-01-01 00:00:00 至 2026-01-01 00:00:00\r\n\r\n"
                "请谨慎在加密投标文件至开标期间进行续费、丢失补办等操作，避免开标时，出现解密标书失败的情况。"});
}

// The phone method goes through GetDesKey_app, whose two out-parameters carry the serial and user
// into SaveKeyInfoFile with the flag set; it reads no certificate date, so no warning is shown.
TEST_F(KeyWrap, HrptPhoneGivesTheSerialAndUserToTheKeyInformation) {
  EXPECT_CALL(frame, GetDesKey_app("Ab3xY9zQ", "1", "info", _, _))
      .WillOnce([](auto&, auto&, auto&, std::string& sn, std::string& user) {
        sn = "13800000000-U1";
        user = "张三";
        return kWrapped;
      });
  EXPECT_CALL(frame, SaveKeyInfoFile(keyinfo(), "B-1", "app", true, "13800000000-U1", "张三"));
  EXPECT_CALL(frame, getCertDate()).Times(0);
  KeyWrapResult r = WrapFileKey(request("HRPT", "app"), &frame, ui);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(ui.warnings.empty());
  // The machine the key information names goes on to the bookmark file.
  EXPECT_EQ(r.machine.mac, mac);
  EXPECT_EQ(r.machine.cpuid, "CPU-1");
}

// KT wraps through GetDesKey_new with the file key alone; only the classic workflow prefixes
// "KTCA".
TEST_F(KeyWrap, KtMarksTheClassicKeyOnly) {
  EXPECT_CALL(frame, GetDesKey_new("Ab3xY9zQ")).WillRepeatedly(Return(kWrapped));
  EXPECT_CALL(frame, SaveKeyInfoFile(keyinfo(), "B-1", "ca", false, "", "")).Times(2);
  EXPECT_EQ(WrapFileKey(request("FJCA_KT", "ca"), &frame, ui).wrappedKey, "KTCA" + kWrapped);
  EXPECT_EQ(WrapFileKey(request("FJCA_KT", "ca", EncryptWorkflow::Hosted), &frame, ui).wrappedKey, kWrapped);
  // A classic wrap that gave nothing leaves the mark alone: the key-file check stops that run.
  testing::Mock::VerifyAndClearExpectations(&frame);
  ON_CALL(frame, GetDesKey_new(_)).WillByDefault(Return(""));
  KeyWrapResult bare = WrapFileKey(request("FJCA_KT", "ca"), &frame, ui);
  EXPECT_EQ(bare.wrappedKey, "KTCA");
  // "KTCA" is 4 characters, under the length of 10 that KeyFilesReady needs.
  EXPECT_FALSE(KeyFilesReady(t.path().string(), bare.wrappedKey));
}

// The FJCA path brackets the wrap and the key information between opening and closing the key, in
// that exact order.
TEST_F(KeyWrap, FjcaOpensWrapsWritesAndClosesTheKey) {
  {
    InSequence order;
    EXPECT_CALL(frame, FJCA_OpenKey()).WillOnce(Return(true));
    EXPECT_CALL(frame, GetDesKey("Ab3xY9zQ", _, _)).WillOnce(Return(kWrapped));
    EXPECT_CALL(frame, SaveKeyInfoFile(keyinfo(), "B-1", _, _, _, _));
    EXPECT_CALL(frame, FJCA_CloseKey());
  }
  KeyWrapResult r = WrapFileKey(request("FJCA", "ca"), &frame, ui);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.wrappedKey, kWrapped);
}

// Each case runs on its own frame with succeeding defaults, lets `arrange` override one step, then
// checks that the result failed with exactly the expected text.
TEST_F(KeyWrap, FailuresShowOneMessage) {
  using W = EncryptWorkflow;
  struct Case {
    const char* name;
    const char* ca;
    const char* method;
    W workflow;
    std::function<void(FakeFrame&)> arrange;
    std::string mac;
    const char* message;
    bool keyClosed = false;
  };
  // Sets all three wrap methods alike, so one case reads the same whichever method the authority's
  // path calls.
  auto wrapsTo = [](std::string v) {
    return [v](FakeFrame& f) {
      ON_CALL(f, GetDesKey(_, _, _)).WillByDefault(Return(v));
      ON_CALL(f, GetDesKey_new(_)).WillByDefault(Return(v));
      ON_CALL(f, GetDesKey_app(_, _, _, _, _)).WillByDefault(Return(v));
    };
  };
  // The same nonzero address as the fixture's mac, used by every case that is not about the
  // address.
  const std::string ok = "52_54_00_AA_BB_CC";
  const std::vector<Case> cases = {
      {"BJCA empty wrap", "BJCA", "ca", W::Classic, wrapsTo(""), ok, "获取加密信息失败！"},
      {"BJCA wrap raises", "BJCA", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey(_, _, _)).WillByDefault(Throw(std::runtime_error("x"))); }, ok,
       "获取本地信息失败！"},
      {"BJCA key information raises", "BJCA", "ca", W::Classic,
       [&](FakeFrame& f) {
         // The wrap succeeds here, so the failure must come from the key information step, whose
         // own text is replaced by the fixed message.
         wrapsTo(kWrapped)(f);
         ON_CALL(f, SaveKeyInfoFile(_, _, _, _, _, _)).WillByDefault(Throw(std::runtime_error("无法打开文件")));
       },
       ok, "获取本地信息失败！"},
      {"HRPT wrap raises its own text", "HRPT", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey(_, _, _)).WillByDefault(Throw(common::UserMessage("PIN码错误"))); }, ok,
       "PIN码错误"},
      {"HRPT wrap raises a library's words", "HRPT", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey(_, _, _)).WillByDefault(Throw(std::runtime_error("EVP_SealInit"))); },
       ok, common::kFailureMessage.data()},
      {"HRPT validity unreadable", "HRPT", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, getCertDate()).WillByDefault(Throw(std::runtime_error("CA用户信息读取失败！"))); },
       ok, "获取本地信息失败！"},
      {"HRPT empty wrap", "HRPT", "ca", W::Classic, wrapsTo(""), ok, "获取加密信息失败！"},
      {"HRPT phone empty wrap", "HRPT", "app", W::Hosted, wrapsTo(""), ok, "获取加密信息失败！"},
      {"HRPT key information raises its own text", "HRPT", "ca", W::Classic,
       [&](FakeFrame& f) {
         // A UserMessage from the key information step reaches the user unchanged.
         wrapsTo(kWrapped)(f);
         ON_CALL(f, SaveKeyInfoFile(_, _, _, _, _, _))
             .WillByDefault(Throw(common::UserMessage("无法获取到本地MAC信息，请更换电脑！")));
       },
       ok, "无法获取到本地MAC信息，请更换电脑！"},
      {"HRPT key information raises a path from deep inside", "HRPT", "ca", W::Classic,
       [&](FakeFrame& f) {
         // A plain runtime_error whose text holds a file path is not shown; the common failure
         // message is shown in its place.
         wrapsTo(kWrapped)(f);
         ON_CALL(f, SaveKeyInfoFile(_, _, _, _, _, _))
             .WillByDefault(Throw(std::runtime_error("无法打开文件 /opt/quenby/random.ini")));
       },
       ok, common::kFailureMessage.data()},
      {"HRPT classic, zero address", "HRPT", "ca", W::Classic, wrapsTo(kWrapped), "00-00-00-00-00-00",
       "无法获取到本地MAC信息，请更换电脑！"},
      {"HRPT classic, zero address as the frames write it", "HRPT", "ca", W::Classic, wrapsTo(kWrapped),
       "00_00_00_00_00_00", "无法获取到本地MAC信息，请更换电脑！"},
      {"HRPT classic, no address", "HRPT", "app", W::Classic, wrapsTo(kWrapped), "",
       "无法获取到本地MAC信息，请更换电脑！"},
      {"HRPT hosted, address not found", "HRPT", "ca", W::Hosted, wrapsTo(kWrapped), "mac not found",
       "获取本地MAC信息失败！"},
      {"KT phone, classic", "FJCA_KT", "app", W::Classic, wrapsTo(kWrapped), ok, "获取加密信息失败！"},
      {"KT phone, hosted", "FJCA_KT", "app", W::Hosted, wrapsTo(kWrapped), ok, "获取加密信息失败！"},
      {"KT hosted empty wrap", "FJCA_KT", "ca", W::Hosted, wrapsTo(""), ok, "获取加密信息失败！"},
      {"KT wrap raises its own text", "FJCA_KT", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey_new(_)).WillByDefault(Throw(common::UserMessage("用户取消"))); }, ok,
       "用户取消"},
      {"KT wrap raises a control's detail", "FJCA_KT", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey_new(_)).WillByDefault(Throw(ControlCallFailed("SOF_Envelope: -3"))); },
       ok, common::kFailureMessage.data()},
      {"KT classic, zero address", "FJCA_KT", "ca", W::Classic, wrapsTo(kWrapped), "00-00-00-00-00-00",
       "无法获取到本地MAC信息，请更换电脑！"},
      {"FJCA key not opened", "FJCA", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, FJCA_OpenKey()).WillByDefault(Return(false)); }, ok, "CA打开失败！"},
      {"FJCA empty wrap closes the key", "FJCA", "ca", W::Classic, wrapsTo(""), ok, "获取加密信息失败！", true},
      {"FJCA wrap raises and closes the key", "FJCA", "ca", W::Classic,
       [](FakeFrame& f) { ON_CALL(f, GetDesKey(_, _, _)).WillByDefault(Throw(std::runtime_error("x"))); }, ok,
       "获取本地信息失败！", true},
      {"hosted BJCA has no wrap", "BJCA", "ca", W::Hosted, wrapsTo(kWrapped), ok, "获取加密信息失败！"},
      {"unknown authority", "XXCA", "ca", W::Classic, wrapsTo(kWrapped), ok, "获取加密信息失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NiceMock<FakeFrame> f;
    // The address comes from the case, captured by reference and read within the same iteration,
    // with an empty cpuid.
    ON_CALL(f, SaveKeyInfoFile(_, _, _, _, _, _)).WillByDefault([&](auto&&...) { return KeyInfoMachine{c.mac, ""}; });
    ON_CALL(f, FJCA_OpenKey()).WillByDefault(Return(true));
    // A readable date lets HRPT classic runs get past the warning to the step that each case
    // breaks.
    ON_CALL(f, getCertDate()).WillByDefault(Return("d"));
    c.arrange(f);
    // Cases that fail after the key was opened must close it exactly once; the others leave
    // closing unchecked.
    if (c.keyClosed) EXPECT_CALL(f, FJCA_CloseKey()).Times(1);
    KeyWrapResult r = WrapFileKey(request(c.ca, c.method, c.workflow), &f, ui);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    // Checks this case's Times(1) now, while SCOPED_TRACE still names the case.
    testing::Mock::VerifyAndClearExpectations(&f);
  }
  // The hosted run goes on with the zero address.
  mac = "00-00-00-00-00-00";
  // Without this, the NiceMock GetDesKey would return an empty string and the run would fail on an
  // empty wrap rather than reach the address check.
  ON_CALL(frame, GetDesKey(_, _, _)).WillByDefault(Return(kWrapped));
  EXPECT_TRUE(WrapFileKey(request("HRPT", "ca", W::Hosted), &frame, ui).ok);
  // No frame for the package's authority.
  EXPECT_EQ(WrapFileKey(request("HRPT", "ca"), nullptr, ui).message, "获取加密信息失败！");
}

// StoreWrappedKey writes the key and a CRLF as the whole of keyt.txt and returns the same text.
TEST_F(KeyWrap, WrappedKeyIsTheOneLineOfKeytTxt) {
  std::string text = StoreWrappedKey(t.path().string(), kWrapped);
  EXPECT_EQ(text, kWrapped + "\r\n");
  EXPECT_EQ(testutil::readFile(t / "keyt.txt"), kWrapped + "\r\n");
  // Ready only with both key files and a wrapped key of at least 10 characters.
  EXPECT_FALSE(KeyFilesReady(t.path().string(), kWrapped));  // no keyinfo.ini yet
  // Only a placeholder body is written; with it the check passes.
  testutil::writeFile(t / "keyinfo.ini", "{}\r\n");
  EXPECT_TRUE(KeyFilesReady(t.path().string(), kWrapped));
  EXPECT_TRUE(KeyFilesReady(t.path().string(), "KTCA123456"));
  // Nine characters, one short of the length of 10 that "KTCA123456" meets.
  EXPECT_FALSE(KeyFilesReady(t.path().string(), "KTCA12345"));
  EXPECT_FALSE(KeyFilesReady(t.path().string(), "KTCA"));  // a KT wrap that gave nothing
  fs::remove(t / "keyt.txt");
  EXPECT_FALSE(KeyFilesReady(t.path().string(), kWrapped));
  // A missing folder raises std::runtime_error; the folder is not created.
  EXPECT_THROW(StoreWrappedKey((t / "missing").string(), kWrapped), std::runtime_error);
}

// Methods that need no unwrapping return the request's own file key and never call GetDecryptKey.
TEST_F(KeyWrap, DecryptionKeyFromTheAuthorityOrTheFileKey) {
  using W = EncryptWorkflow;
  const std::string keyt = "KTCA" + kWrapped + "\r\n";
  EXPECT_CALL(frame, GetDecryptKey(_)).Times(0);
  // No unwrapping: the file key itself.
  for (auto [ca, method] : {std::pair{"BJCA", "ca"}, {"HRPT", "app"}, {"FJCA_KT", "app"}}) {
    UnwrapResult r = FetchDecryptKey(request(ca, method), keyt, &frame);
    EXPECT_TRUE(r.ok) << ca;
    EXPECT_EQ(r.decryptKey, "Ab3xY9zQ") << ca;
  }
  // Verifies the zero-call expectation now and removes it, so only the expectations below apply to
  // GetDecryptKey.
  testing::Mock::VerifyAndClearExpectations(&frame);

  // The classic KT path strips only the "KTCA" prefix; the trailing CRLF stays in what the frame
  // receives.
  EXPECT_CALL(frame, GetDecryptKey(kWrapped + "\r\n")).WillOnce(Return("Ab3xY9zQ"));  // classic KT: prefix off
  EXPECT_EQ(FetchDecryptKey(request("FJCA_KT", "ca"), keyt, &frame).decryptKey, "Ab3xY9zQ");
  EXPECT_CALL(frame, GetDecryptKey(keyt)).WillOnce(Return("Ab3xY9zQ"));  // hosted: the whole text
  EXPECT_EQ(FetchDecryptKey(request("FJCA_KT", "ca", W::Hosted), keyt, &frame).decryptKey, "Ab3xY9zQ");
  EXPECT_CALL(frame, GetDecryptKey(kWrapped + "\r\n")).WillOnce(Return("Zz9"));
  // HRPT passes the text as given and accepts a 3-character key, while KT rejects 7 and 9
  // characters in the failure table below.
  EXPECT_EQ(FetchDecryptKey(request("HRPT", "ca"), kWrapped + "\r\n", &frame).decryptKey, "Zz9");
  {
    InSequence order;
    EXPECT_CALL(frame, FJCA_OpenKey()).WillOnce(Return(true));
    EXPECT_CALL(frame, GetDecryptKey(kWrapped)).WillOnce(Return("Ab3xY9zQ"));
    EXPECT_CALL(frame, FJCA_CloseKey());
  }
  EXPECT_EQ(FetchDecryptKey(request("FJCA", "ca"), kWrapped, &frame).decryptKey, "Ab3xY9zQ");
}

// Every failure leaves decryptKey empty, so a caller cannot go on with a partial key.
TEST_F(KeyWrap, UnwrapFailures) {
  struct Case {
    const char* name;
    const char* ca;
    std::function<void(FakeFrame&)> arrange;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"HRPT empty", "HRPT", [](FakeFrame& f) { ON_CALL(f, GetDecryptKey(_)).WillByDefault(Return("")); },
       "获取解密信息失败！"},
      {"HRPT raises", "HRPT",
       [](FakeFrame& f) {
         ON_CALL(f, GetDecryptKey(_)).WillByDefault(Throw(std::runtime_error("数字信封解密失败！")));
       },
       "获取解密信息失败！"},
      {"KT seven characters", "FJCA_KT",
       [](FakeFrame& f) { ON_CALL(f, GetDecryptKey(_)).WillByDefault(Return("1234567")); }, "解密密钥信息失败！"},
      {"KT nine characters", "FJCA_KT",
       [](FakeFrame& f) { ON_CALL(f, GetDecryptKey(_)).WillByDefault(Return("123456789")); }, "解密密钥信息失败！"},
      {"FJCA not opened", "FJCA", [](FakeFrame& f) { ON_CALL(f, FJCA_OpenKey()).WillByDefault(Return(false)); },
       "CA打开失败！"},
      {"FJCA empty", "FJCA", [](FakeFrame& f) { ON_CALL(f, GetDecryptKey(_)).WillByDefault(Return("")); },
       "解密密钥信息失败！"},
      {"FJCA raises", "FJCA",
       [](FakeFrame& f) {
         ON_CALL(f, GetDecryptKey(_)).WillByDefault(Throw(std::runtime_error("x")));
         // Closing is required even though the decryption threw after the key was opened.
         EXPECT_CALL(f, FJCA_CloseKey());
       },
       "解密密钥信息失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NiceMock<FakeFrame> f;
    ON_CALL(f, FJCA_OpenKey()).WillByDefault(Return(true));
    c.arrange(f);
    UnwrapResult r = FetchDecryptKey(request(c.ca, "ca"), kWrapped, &f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.decryptKey.empty());
    testing::Mock::VerifyAndClearExpectations(&f);
  }
  // The KT frame's exception ends the run with its own text.
  ON_CALL(frame, GetDecryptKey(_)).WillByDefault(Throw(std::runtime_error("KT")));
  EXPECT_THROW(FetchDecryptKey(request("FJCA_KT", "ca"), kWrapped, &frame), std::runtime_error);
  // Without the frame there is no key to decrypt with.
  EXPECT_EQ(FetchDecryptKey(request("HRPT", "ca"), kWrapped, nullptr).message, "获取解密信息失败！");
  // Without a frame the KT path fails too; only the failure is pinned, not its text.
  EXPECT_FALSE(FetchDecryptKey(request("FJCA_KT", "ca"), kWrapped, nullptr).ok);
}

// The frame's key differs from the file key in its last character, and FetchDecryptKey still
// reports success: the fault shows only when the encrypted file is checked.
TEST_F(KeyWrap, AKeyThatComesBackWrongFailsTheFirstComparison) {
  // The pipeline encrypts with the file key and checks with the key got back.
  ON_CALL(frame, GetDecryptKey(_)).WillByDefault(Return("Ab3xY9zR"));
  UnwrapResult r = FetchDecryptKey(request("HRPT", "ca"), kWrapped, &frame);
  ASSERT_TRUE(r.ok);
  testutil::writeFile(t / "offer.txt", std::string(1000, 'p'));
  ASSERT_TRUE(DesEncryptFile(t / "offer.txt", t / "offer.Encrypt", "Ab3xY9zQ"));
  bool decrypted = DesDecryptFile(t / "offer.Encrypt", t / "check.txt", r.decryptKey);
  // Either outcome counts: the decryption may report failure, or it may write bytes whose MD5
  // differs from the offer's.
  EXPECT_TRUE(!decrypted || common::GetFileHashMD5(t / "check.txt") != common::GetFileHashMD5(t / "offer.txt"));
}

}  // namespace
