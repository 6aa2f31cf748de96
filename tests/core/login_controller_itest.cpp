// The login controller against platform-sim: each handshake outcome, each login mode and
// refusal, the web hand-off, the server time, the files written and the address list.
#include "core/login_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "common/base64.h"
#include "common/text.h"
#include "core/compat_flags.h"
#include "core/http_sim.h"
#include "support/login_fakes.h"
#include "support/testutil.h"

using namespace quenby;
using namespace loginfake;
using testsim::SimProcess;

namespace {

// The platform's default verification data, for cases that change one member.
common::Json verificationData() {
  // Gives every case that changes one member the same starting values as the untouched reply.
  // Sizes are 300/100/50 MB, attachment limits 100/500/20, and three attachment type lists, the
  // last one empty. The successful handshake test reads these back as "pdf;doc", "jpg" and "".
  return common::Json::parse(R"({"result":"true","message":"政府采购云平台（模拟）",
    "client":{"quenby":{"version":"VQN5.0.47.27","url":"http://127.0.0.1/setup.exe","fileHash":"9e10"}},
    "calogin":"0","caType":"HRPT","totalSize":"300","singleSize":"100","subSize":"50",
    "singleAttachSize":"100","allAttachSize":"500","attachCount":"20",
    "attachmentExt":{"type01":[{"arrayName":"pdf"},{"arrayName":"doc"}],"type02":[{"arrayName":"jpg"}],"type03":[]}})");
}

// Puts the data under "merge" → "data", the scenario form the tests use for a decodable reply
// whose data the simulator serves. Returns the serialised text that scenarioFile writes.
std::string mergeData(const common::Json& data) {
  common::Json f = common::Json::object();
  f.setPath("merge.data", data);
  return f.dump();
}

// Copies the default data, lets the caller edit the copy in place and serialises it. For example,
// setting client.quenby.version to "VQN5.0" gives a reply equal to the default in every other
// member.
std::string withData(const std::function<void(common::Json&)>& change) {
  common::Json d = verificationData();
  change(d);
  return mergeData(d);
}

// Gives each test its own program folder, scenario folder and simulator process, which is started
// on that scenario folder. Files written there during a test therefore shape the simulator's next
// replies. Members are built in declaration order, so the scenario folder exists before the
// simulator starts and the program folder exists before the registry and certificate switch use
// it.
class LoginSim : public ::testing::Test {
 protected:
  testutil::TempDir folder;    // the program folder
  testutil::TempDir scenario;  // platform-sim's scenario files
  // Must stay after `scenario`: the simulator is given that folder's path while being constructed.
  SimProcess sim{{"--scenario", scenario.path().string()}};
  FakeView view;
  FakeUi ui;
  FakeSigning signing;
  FakeLauncher launcher;
  RegistryStore registry{folder / "registry.json"};
  CertificateSwitch certificates{folder.path()};
  std::vector<std::string> logLines;
  // Read by the instance-lock hook each time it is called. Setting it to false before FormShow
  // makes the controller behave as a second running instance.
  bool lockFree = true;
  Session session;
  ServerPolicy policy;
  // Held by pointer so SetUp, which fresh() calls again, can replace the controller. The old
  // controller is destroyed before the new one is used.
  std::unique_ptr<LoginController> c;

  // Resets the session and the policy, wires the environment to the fakes, builds a controller and
  // runs FormCreate. The controller is given the fixture's own view, ui, signing, session and
  // policy objects. Resetting those objects by assignment keeps them at the same addresses, so the
  // references stay valid.
  void SetUp() override {
    session = Session{};
    policy = ServerPolicy{};
    LoginEnvironment env;
    env.programFolder = folder.path();
    env.executablePath = (folder / "Quenby").string();
    env.registry = &registry;
    env.launcher = &launcher;
    // Captures `this`, so the lock result is whatever lockFree holds at the moment the controller
    // asks. It also checks the exact lock name.
    env.acquireInstanceLock = [this](std::string_view name) {
      EXPECT_EQ(name, "政府采购供应商投标文件编辑客户端");
      return lockFree;
    };
    // Every HTTP log line lands in logLines, where logged() searches it.
    env.httpOptions.log = [this](std::string_view l) { logLines.emplace_back(l); };
    // No certificate question ever arises against the plain-HTTP simulator, so the answer is fixed
    // at false.
    env.httpOptions.ignoreCertificateErrors = [] { return false; };
    env.download = [](const std::string& url) { return downloadBytes(url, {}); };
    // Controller log lines and HTTP log lines share one sink, so a single logged() search covers
    // both.
    env.log = env.httpOptions.log;
    env.certificates = &certificates;
    c = std::make_unique<LoginController>(view, ui, signing, env, session, policy);
    c->FormCreate();
  }

  // A new window in a fresh program folder state, on the same simulator.
  void fresh() {
    view = FakeView();
    ui = FakeUi();
    signing = FakeSigning();
    launcher = FakeLauncher();
    logLines.clear();
    clearScenario();
    for (const char* f : {"Logininfo.ini", "update_url.ini", "QuenbyServices.json", "ServicesUrl.json"})
      std::filesystem::remove(folder / f);
    // Reading with clear=true empties the journal, so calls() and lastRequest() see only requests
    // made after this point.
    sim.journal(true);
    SetUp();
  }

  // The file name is the endpoint plus ".json". For example, "rf_verification" becomes
  // rf_verification.json in the scenario folder.
  void scenarioFile(const std::string& endpoint, const std::string& text) {
    testutil::writeFile(scenario / (endpoint + ".json"), text);
  }
  void clearScenario() {
    // Removes every scenario file, so each endpoint answers as if no scenario had been written.
    for (auto& e : std::filesystem::directory_iterator(scenario.path())) std::filesystem::remove(e.path());
  }
  std::string address() const { return sim.baseUrl(); }
  // Needs an exact whole-line match, not a substring.
  bool logged(const std::string& text) const {
    for (auto& l : logLines)
      if (l == text) return true;
    return false;
  }
  // Converts the file with common::ansiToUtf8 so it can be compared with UTF-8 literals. A missing
  // file reads as "(none)", which no expected content equals.
  std::string file(const std::string& name) const {
    return std::filesystem::exists(folder / name) ? common::ansiToUtf8(testutil::readFile(folder / name)) : "(none)";
  }
  // Counts journal entries for one endpoint without clearing, so repeated calls see the same
  // history.
  int calls(const std::string& endpoint) const {
    int n = 0;
    const common::Json journal = sim.journal();
    for (auto& e : journal.items()) n += e.text("endpoint") == endpoint;
    return n;
  }
  // Scans from the end so the newest request wins. The `i-- > 0` form tests before decrementing,
  // so an empty journal skips the loop instead of wrapping the unsigned index. An empty Json is
  // returned when nothing matches.
  common::Json lastRequest(const std::string& endpoint) const {
    auto j = sim.journal();
    for (size_t i = j.size(); i-- > 0;)
      if (j[i].text("endpoint") == endpoint) return common::Json::parse(j[i].text("request"));
    return {};
  }
  // Leaving the address edit is what starts the verification request.
  void handshake() {
    view.setText(LoginControl::ServiceIp, address());
    c->ServiceIpExit();
  }
};

// ---- the handshake ----------------------------------------------------------------------------

TEST_F(LoginSim, HandshakeOutcomes) {
  // `sizes` holds total, single-file and sub sizes from the policy after the handshake. Failing
  // cases keep the policy's starting values 300/300/400; a success takes the reply's 300/100/50.
  struct Case {
    const char* name;
    std::string scenario;  // rf_verification.json; empty: the platform's default
    std::vector<std::string> shown;
    std::string log;    // a line that must be logged, when not empty
    bool filesWritten;  // update_url.ini and Logininfo.ini
    std::array<int, 3> sizes;
    bool terminated = false;
  };
  // Shown both for an HTTP error status and for an unreachable server.
  const std::string connect = "服务器连接错误或地址错误!";
  const Case cases[] = {
      // clang-format off
      {"default", "", {}, "info: totalSize:300; singleSize:100; subSize:50", true, {300, 100, 50}},
      {"http error", R"({"status":500})", {connect}, "error:调用接口失败", false, {300, 300, 400}},
      {"not base64", R"({"body":"<html>oops</html>"})", {"无法登录!"}, "", false, {300, 300, 400}},
      {"not json", R"({"replyText":"{code:200"})", {"无法登录!"}, "", false, {300, 300, 400}},
      {"no code", R"({"reply":{"msg":"x"}})", {"服务器解析字符失败!"}, "error:服务器解析字符失败,没有找到[code]", false,
       {300, 300, 400}},
      {"code 500", R"({"reply":{"code":"500","msg":"平台维护中"}})", {"平台维护中"}, "error:平台维护中", false,
       {300, 300, 400}},
      {"no data", R"({"reply":{"code":"200","msg":"ok"}})", {"服务器解析字符失败!"},
       "error:服务器解析字符失败,没有找到[data]", false, {300, 300, 400}},
      {"data without result", R"({"merge":{"data":{"message":"x"}}})", {}, "", false, {300, 300, 400}},
      {"refused", R"({"merge":{"data":{"result":"false","message":"站点未开通"}}})", {"站点未开通"}, "", false,
       {300, 300, 400}},
      {"not VQN", withData([](auto& d) { d.setPath("client.quenby.version", "ABC5.0.47.27"); }),
       {"服务地址错误，请重新输入服务地址！"}, "", false, {300, 300, 400}},
      {"version unreadable", withData([](auto& d) { d.setPath("client.quenby.version", "VQN5.0"); }),
       {"服务端版本号获取错误！"}, "error:服务端版本号获取错误, VQN5.0", false, {300, 300, 400}},
      {"no version", withData([](auto& d) { d.member("client")->erase("quenby"); }), {}, "", true, {300, 100, 50}},
      {"size not a number", withData([](auto& d) { d.set("singleSize", "abc"); }),
       {"获取文件大小参数信息出错，将影响标书加密，请联系管理员！"}, "", true, {300, 300, 400}},
      {"zero and negative sizes", withData([](auto& d) {
         // The log line reports totalSize 0, singleSize 0 (the -5 appears as 0) and subSize 400
         // for the erased member. The policy still ends at 300/300/400, so values of zero or below
         // are not taken over.
         d.set("totalSize", "0");
         d.set("singleSize", "-5");
         d.erase("subSize");
       }),
       {}, "info: totalSize:0; singleSize:0; subSize:400", true, {300, 300, 400}},
      {"attachment limit not a number", withData([](auto& d) { d.set("attachCount", "many"); }), {"无法登录!"}, "",
       true, {300, 100, 50}},
      // clang-format on
  };
  // All cases run on one controller. Each case first removes the scenario, both files, shown
  // messages, log lines and view texts, so the checks below reflect this case alone.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    clearScenario();
    std::filesystem::remove(folder / "update_url.ini");
    std::filesystem::remove(folder / "Logininfo.ini");
    if (!k.scenario.empty()) scenarioFile("rf_verification", k.scenario);
    ui.shown.clear();
    logLines.clear();
    view.texts.clear();
    // handshake() sets the address text again after view.texts was cleared.
    handshake();
    EXPECT_EQ(ui.texts(), k.shown);
    if (!k.log.empty()) {
      EXPECT_TRUE(logged(k.log)) << testing::PrintToString(logLines);
    }
    // The two files are written together or not at all in every case.
    EXPECT_EQ(std::filesystem::exists(folder / "update_url.ini"), k.filesWritten);
    EXPECT_EQ(std::filesystem::exists(folder / "Logininfo.ini"), k.filesWritten);
    EXPECT_EQ((std::array<int, 3>{policy.totalSizeMb, policy.singleFileSizeMb, policy.subSizeMb}), k.sizes);
    EXPECT_EQ(view.terminates, 0);
    // The address is recorded even when the handshake fails.
    EXPECT_EQ(session.serverAddress, address());
  }
}

TEST_F(LoginSim, SuccessfulHandshakeFillsTheWindowTheDataModuleAndTheFiles) {
  handshake();
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_EQ(view.banner, "政府采购云平台（模拟）");
  EXPECT_EQ(view.title, "政府采购云平台（模拟）");
  EXPECT_EQ(c->applicationTitle(), "政府采购云平台（模拟）");
  EXPECT_TRUE(view.isEnabled(LoginControl::UserName));
  EXPECT_EQ(view.version, "版本:V5.0.47.27");
  EXPECT_EQ(session.serverVersionText, "VQN5.0.47.27");
  // Only the last two version parts count: 47.27 becomes 472700. The local version is also 47.27,
  // so no upgrade is offered.
  EXPECT_EQ(session.serverVersionNumber, 472700.0f);
  EXPECT_TRUE(logged("info:服务端版本号VQN5.0.47.27,472700"));
  EXPECT_TRUE(logged("info:本地版本号47.27"));
  // Both service addresses are the typed address plus a fixed path.
  EXPECT_EQ(session.tenderFileUrl, address() + "/services/tenderFile?wsdl");
  EXPECT_EQ(session.clientLoginUrl, address() + "/services/clientLoginService?wsdl");
  EXPECT_FALSE(session.https);
  EXPECT_EQ((std::array<int, 3>{policy.singleAttachmentSizeMb, policy.allAttachmentsSizeMb, policy.attachmentCount}),
            (std::array<int, 3>{100, 500, 20}));
  // Each list's arrayName values are joined with ';'. An empty list gives an empty string.
  EXPECT_EQ(policy.attachmentTypes01, "pdf;doc");
  EXPECT_EQ(policy.attachmentTypes02, "jpg");
  EXPECT_EQ(policy.attachmentTypes03, "");
  // Certificate login not offered: account mode, no mode marks.
  EXPECT_EQ(c->logintype(), "NUM");
  EXPECT_FALSE(view.numMark);
  EXPECT_FALSE(view.caMark);
  EXPECT_FALSE(view.switchShown);
  // Two CRLF-terminated lines: a download address on the simulator's own host and port, then a
  // hash.
  EXPECT_EQ(file("update_url.ini"), "http://" + std::string("127.0.0.1:") + std::to_string(sim.port()) +
                                        "/download/quenby-setup.exe\r\n9e107d9d372bb6826bd81d3542a419d6\r\n");
  // Three CRLF lines: user name, server address and login mode. User name and mode are empty after
  // a handshake alone.
  EXPECT_EQ(file("Logininfo.ini"), "\r\n" + address() + "\r\n\r\n");
  // The request as the platform decoded it.
  auto req = lastRequest("rf_verification");
  // The simulator journal holds the request as it decoded it, so these check the controller's
  // request, not its reply.
  EXPECT_EQ(req.text("siteUrl"), address());
  EXPECT_EQ(req.text("clientCode"), "quenby");

  // Zero attachment limits become their defaults.
  scenarioFile("rf_verification", withData([](auto& d) {
                 d.set("singleAttachSize", "0");
                 d.set("allAttachSize", "-1");
                 d.set("attachCount", "0");
               }));
  // Label7Click repeats the handshake on the current address, now with the edited scenario. Single
  // and total attachment sizes of zero or below become 300 and 600, and a count of 0 becomes 20.
  c->Label7Click();
  EXPECT_EQ((std::array<int, 3>{policy.singleAttachmentSizeMb, policy.allAttachmentsSizeMb, policy.attachmentCount}),
            (std::array<int, 3>{300, 600, 20}));
}

TEST_F(LoginSim, EmptyAddressAndUnreachableServer) {
  // An empty address shows a prompt and sends no request; the size policy keeps its starting 300.
  c->ServiceIpExit();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"请服务器地址"});
  EXPECT_EQ(policy.totalSizeMb, 300);
  ui.shown.clear();
  // Port 1 on loopback accepts nothing, so the request fails to connect.
  view.setText(LoginControl::ServiceIp, "http://127.0.0.1:1/ebid");
  c->ServiceIpExit();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"服务器连接错误或地址错误!"});
  EXPECT_FALSE(view.ignoreCertificateChoice) << "no certificate was in question";
  // The scheme is matched regardless of case: "HTTPS" still turns on TLS.
  view.setText(LoginControl::ServiceIp, "HTTPS://127.0.0.1:1/ebid");
  c->ServiceIpExit();
  EXPECT_TRUE(session.https);
  EXPECT_TRUE(c->http().tls());
  // A refresh that fails keeps the heading of the server reached before, its message box too;
  // leaving the edit for another address clears it.
  handshake();
  ASSERT_EQ(view.banner, "政府采购云平台（模拟）");
  std::vector<std::string> behindBox;
  // whileShown runs while a message box is up and records the banner as it is at that moment.
  ui.whileShown = [&] { behindBox.push_back(view.banner); };
  view.setText(LoginControl::ServiceIp, "http://127.0.0.1:1/ebid");
  // Refreshing against the unreachable address fails, but the banner behind the box and after it
  // is the one from the earlier server.
  c->Label7Click();
  EXPECT_EQ(behindBox, std::vector<std::string>{"政府采购云平台（模拟）"});
  EXPECT_EQ(view.banner, "政府采购云平台（模拟）");
  behindBox.clear();
  // Leaving the edit for a new address clears the banner before the error box appears.
  c->ServiceIpExit();
  EXPECT_EQ(behindBox, std::vector<std::string>{""});
}

TEST_F(LoginSim, NewerServerVersionOffersTheUpgradeAndEnds) {
  // fresh() before each answer, so the second pass does not see the first one's termination or
  // launch.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    fresh();
    ui.answer = accept;
    // 47.28 is above the local 47.27. The "_1" suffix is ignored, giving 472800.
    scenarioFile("rf_verification", withData([](auto& d) { d.setPath("client.quenby.version", "VQN5.0.47.28_1"); }));
    handshake();
    EXPECT_EQ(session.serverVersionNumber, 472800.0f);
    EXPECT_EQ(ui.confirms, std::vector<std::string>{"升级提示|请升级程序。选择“确认”立即升级！"});
    EXPECT_EQ(view.terminates, 1);
    EXPECT_TRUE(c->terminated());
    EXPECT_EQ(launcher.programs.size(), accept ? 1u : 0u);
    if (accept) {
      EXPECT_EQ(launcher.programs[0], (folder / "upgrading" / "upgrading.exe").string());
    }
    // The upgrader reads where to get the new version.
    EXPECT_NE(file("update_url.ini"), "(none)");
    // Nothing more happens in this window.
    ui.shown.clear();
    // After termination, a login click sends no password request and shows nothing.
    view.setText(LoginControl::UserName, "demo");
    view.setText(LoginControl::Password, "demo123");
    c->Button2Click();
    EXPECT_EQ(calls("rf_findPassWord"), 0);
    EXPECT_TRUE(ui.shown.empty());
  }
}

TEST_F(LoginSim, CertificateLoginPreparesTheAuthoritysFrame) {
  struct Case {
    std::string caType;
    bool broken;
    std::vector<std::string> shown;
    std::string caNo;
  } cases[] = {
      {"HRPT", false, {}, ""},
      {"FJCA_KT", false, {}, ""},
      {"FJCA", false, {}, ""},
      {"BJCA", false, {}, "BJ-0001"},
      {"OTHER", false, {}, ""},
      {"BJCA", true, {"北京CA电子签章软件加载失败，请重试重装北京CA电子签章后重试！"}, ""},
      {"HRPT", true, {"HRPT电子签章软件加载失败，请重试重装HRPT电子签章后重试！"}, ""},
      {"FJCA_KT", true, {"凯特CA电子签章软件加载失败，请重试重装凯特CA电子签章后重试！"}, ""},
      {"FJCA", true, {"福建CA电子签章软件加载失败，请重试重装福建CA电子签章后重试！"}, ""},
  };
  // Each caType is tried on a fresh window; "broken" makes the fake signing layer fail to load for
  // that authority.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.caType + (k.broken ? " broken" : ""));
    fresh();
    if (k.broken) signing.broken.insert(k.caType);
    scenarioFile("rf_verification", withData([&](auto& d) {
                   d.set("calogin", "1");
                   d.set("caType", k.caType);
                 }));
    handshake();
    EXPECT_EQ(ui.texts(), k.shown);
    EXPECT_EQ(view.terminates, k.broken ? 1 : 0);
    // Only BJCA fills the certificate number during the handshake, with the fake's serial.
    EXPECT_EQ(view.text(LoginControl::CaNo), k.caNo);
    EXPECT_EQ(c->caType(), k.caType);
    // A broken client ends the program, so the frame checks below do not apply.
    if (k.broken) continue;
    // OTHER prepares no signing frame; every other type prepares exactly its own.
    EXPECT_EQ(signing.prepared, k.caType == "OTHER" ? std::vector<std::string>{} : std::vector<std::string>{k.caType});
    EXPECT_TRUE(view.switchShown);
    EXPECT_TRUE(view.numMark);
    EXPECT_FALSE(view.caMark);
    // The size limits still come from the reply after the frame is prepared: 50 is the reply's
    // subSize, not the starting 400.
    EXPECT_EQ(policy.subSizeMb, 50) << "limits are read after the frame";
  }
}

// ---- logging in -------------------------------------------------------------------------------

TEST_F(LoginSim, AccountLoginAndItsRefusals) {
  // One handshake serves every case; only the password endpoint's scenario changes between them.
  handshake();
  struct Case {
    const char* name;
    std::string user, password;
    std::string scenario;  // rf_findPassWord.json
    std::vector<Shown> shown;
    bool ok;
  } cases[] = {
      // clang-format off
      {"empty password", "demo", "", "", {{"用户及密码不能为空!", "", MessageIcon::None}}, false},
      {"wrong password", "demo", "wrong", "", {{"用户名或密码错误！", "消息", MessageIcon::Information}}, false},
      {"code other than 200", "demo", "demo123", R"({"reply":{"code":"500","msg":"账号已锁定"}})",
       {{"账号已锁定", "", MessageIcon::None}}, false},
      {"no code", "demo", "demo123", R"({"reply":{"msg":"?"}})",
       {{"用户登录时，服务器解析字符失败!", "", MessageIcon::None}}, false},
      {"no data", "demo", "demo123", R"({"reply":{"code":"200"}})",
       {{"用户登录时，服务器解析字符失败!", "", MessageIcon::None}}, false},
      {"no organisation", "demo", "demo123",
       R"({"merge":{"data":{"result":"success","data":{"accessToken":"T","members":{"userName":"u","userId":"1"}}}}})",
       {{"代理机构名称为空!", "", MessageIcon::None}}, false},
      {"no user id", "demo", "demo123",
       R"({"merge":{"data":{"result":"success","data":{"accessToken":"T","organization":{"orgName":"O"},"members":{"userName":"u"}}}}})",
       {{"无法登录!", "", MessageIcon::None}}, false},
      {"not JSON", "demo", "demo123", R"({"body":"bm90IGpzb24="})", {{"无法登录!", "", MessageIcon::None}}, false},
      {"http error", "demo", "demo123", R"({"status":502})", {{"无法访问政府采购云平台服务!", "", MessageIcon::None}},
       false},
      // clang-format on
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    clearScenario();
    if (!k.scenario.empty()) scenarioFile("rf_findPassWord", k.scenario);
    ui.shown.clear();
    // oks counts successful closes; it is reset so each case is judged alone.
    view.oks = 0;
    view.setText(LoginControl::UserName, k.user);
    view.setText(LoginControl::Password, k.password);
    c->Button2Click();
    EXPECT_EQ(ui.shown, k.shown);
    EXPECT_EQ(view.oks, k.ok ? 1 : 0);
    EXPECT_EQ(session.accessToken, "") << "login fields taken over from a refused reply";
    EXPECT_EQ(session.orgName, "");
    // A refused login leaves Logininfo.ini as the handshake wrote it.
    EXPECT_EQ(file("Logininfo.ini"), "\r\n" + address() + "\r\n\r\n");
  }

  // The demo account.
  clearScenario();
  // With the scenario cleared, the simulator's default reply accepts the demo account.
  ui.shown.clear();
  view.setText(LoginControl::UserName, "demo");
  view.setText(LoginControl::Password, "demo123");
  c->Button2Click();
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_EQ(view.oks, 1);
  EXPECT_EQ(session.orgName, "福州闽江数据科技有限公司");
  // The user name is the organisation name, a backslash, then the member's user name.
  EXPECT_EQ(session.userName, "福州闽江数据科技有限公司\\演示用户");
  EXPECT_EQ(session.supplierId, "SUP0001");
  EXPECT_EQ(session.accessToken, "TOKEN-SUP0001-7F3A");
  EXPECT_EQ(session.loginTime, "2024-05-20 09:30:00");
  EXPECT_EQ(session.serverTime, "2024-05-20 09:30:00");
  // A successful account login stores the user name and mode 0.
  EXPECT_EQ(file("Logininfo.ini"), "demo\r\n" + address() + "\r\n0\r\n");
  auto req = lastRequest("rf_findPassWord");
  // The login name is sent Base64-encoded, and the version is the local 47.27.
  EXPECT_EQ(req.text("loginName"), common::base64Encode("demo"));
  EXPECT_EQ(req.text("version"), "47.27");
  EXPECT_EQ(req.text("type"), "1");
  EXPECT_EQ(req.text("clientType"), "vqn");
  // A successful login fetches the server time exactly once.
  EXPECT_EQ(calls("rf_getServerDate"), 1);
}

TEST_F(LoginSim, ReplyWithoutResultLogsInWithoutTakingOverFields) {
  handshake();
  scenarioFile("rf_findPassWord", R"({"merge":{"data":{"timestamp":"T0"}}})");
  view.setText(LoginControl::UserName, "demo");
  view.setText(LoginControl::Password, "x");
  // The reply lacks "result", yet the login completes: only the timestamp is taken, as the login
  // time.
  c->Button2Click();
  EXPECT_EQ(view.oks, 1);
  EXPECT_EQ(session.supplierId, "");
  EXPECT_EQ(session.accessToken, "");
  EXPECT_EQ(session.loginTime, "T0");
  EXPECT_EQ(file("Logininfo.ini"), "\r\n" + address() + "\r\n\r\n") << "rewritten only after \"success\"";
}

TEST_F(LoginSim, ServerTimeFailures) {
  // The login reply stays the default success; only the server-time endpoint fails, which alone
  // stops the login.
  handshake();
  struct Case {
    const char* scenario;
    const char* shown;
  } cases[] = {
      {R"({"reply":{"code":"200","data":""}})", "获取网络时间失败!"},
      {R"({"reply":{"code":"200"}})", "获取网络时间失败!调服务异常。"},
      {R"({"status":500})", "获取网络时间失败!调服务异常。"},
      {R"({"body":"%%%"})", "获取网络时间失败!调服务异常。"},
  };
  // Each case retries the login on the same controller. An empty "data" and a missing or
  // unreadable reply give different messages.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.scenario);
    scenarioFile("rf_getServerDate", k.scenario);
    ui.shown.clear();
    view.setText(LoginControl::UserName, "demo");
    view.setText(LoginControl::Password, "demo123");
    c->Button2Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{k.shown});
    EXPECT_EQ(view.oks, 0);
    EXPECT_EQ(session.serverTime, "");
  }
  // The code is not looked at.
  scenarioFile("rf_getServerDate", R"({"reply":{"code":"500","data":"2024-01-02 03:04:05"}})");
  // The same fields are still in the view, so this retry logs in. A "500" code with usable data
  // succeeds.
  c->Button2Click();
  EXPECT_EQ(view.oks, 1);
  EXPECT_EQ(session.serverTime, "2024-01-02 03:04:05");
}

// calogin "1" makes certificate login available; caloginClick then switches to it.
TEST_F(LoginSim, CertificateLogin) {
  scenarioFile("rf_verification", withData([](auto& d) { d.set("calogin", "1"); }));
  handshake();
  c->caloginClick();
  EXPECT_EQ(c->logintype(), "CA");
  EXPECT_TRUE(view.certificateShown);
  EXPECT_FALSE(view.accountShown);

  // The checks run in order: certificate read, PIN given, PIN verified by the signing layer,
  // serial accepted by the server.
  c->Button2Click();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"登入失败，请先读取CA信息!"});
  ui.shown.clear();
  c->readcaClick();
  EXPECT_EQ(view.text(LoginControl::CaNo), "HRPT-SN-0001");
  EXPECT_EQ(view.text(LoginControl::Supplier), "福州闽江数据科技有限公司");
  c->Button2Click();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"请先输入CA密码!"});
  ui.shown.clear();
  view.setText(LoginControl::CaPin, "123456");
  // An empty serial from the PIN check counts as a wrong PIN, and no request is sent.
  signing.checked = "";
  c->Button2Click();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"CA用户及密码错误!"});
  EXPECT_EQ(calls("rf_findCaNo"), 0);

  ui.shown.clear();
  // The fake signing layer returns "REVOKED" as the serial, and the platform's reply refuses it.
  signing.checked = "REVOKED";
  c->Button2Click();
  EXPECT_EQ(ui.shown, (std::vector<Shown>{{"证书已注销，请联系CA机构！", "消息", MessageIcon::Information}}));

  ui.shown.clear();
  signing.checked = "HRPT-SN-0001";
  c->Button2Click();
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_EQ(view.oks, 1);
  EXPECT_EQ(signing.pins.back(), "123456");
  EXPECT_EQ(session.userName, "福州闽江数据科技有限公司\\证书用户");
  // A certificate login leaves the user-name line empty and stores mode 1.
  EXPECT_EQ(file("Logininfo.ini"), "\r\n" + address() + "\r\n1\r\n");
  // The token is Base64 of the DES hex of the serial number; checked against openssl.
  auto req = lastRequest("rf_findCaNo");
  // Version, a fixed "pss" and the client type travel with the token.
  EXPECT_EQ(req.text("cur_vs"), "47.27");
  EXPECT_EQ(req.text("pss"), "1");
  EXPECT_EQ(req.text("vqn"), "vqn");
  // keysn is Base64 of a hex text. The openssl pipeline encrypts the serial with DES-ECB and the
  // given key and prints uppercase hex without spaces, which must equal that text.
  auto hex = common::base64Decode(req.text("keysn"));
  ASSERT_TRUE(hex);
  // Skipped quietly where openssl is not installed.
  if (testutil::haveTool("openssl")) {
    auto r = testutil::run(
        "printf %s HRPT-SN-0001 | openssl enc -des-ecb -provider legacy -provider default -nosalt "
        "-K " +
        std::string("7B352A3821324036") + " | od -An -tx1 | tr -d ' \\n' | tr a-f A-F");
    EXPECT_EQ(r.output, *hex);
  }
}

TEST_F(LoginSim, CertificateLoginOfAuthoritiesWithoutKeyCheckAndBrokenControls) {
  // For these two authorities the typed number is neither checked with the PIN nor sent.
  for (std::string ca : {"BJCA", "FJCA"}) {
    SCOPED_TRACE(ca);
    fresh();
    scenarioFile("rf_verification", withData([&](auto& d) {
                   d.set("calogin", "1");
                   d.set("caType", ca);
                 }));
    handshake();
    c->caloginClick();
    view.setText(LoginControl::CaNo, "SHOWN-BUT-UNCHECKED");
    view.setText(LoginControl::CaPin, "1");
    c->Button2Click();
    EXPECT_EQ(view.oks, 1) << testing::PrintToString(ui.texts());
    // No PIN reaches the signing layer. The empty serial pads to one 8-byte DES block, which is 16
    // hex characters; Base64 of 16 bytes is 24 characters with padding.
    EXPECT_TRUE(signing.pins.empty());
    // The token of an empty serial number: one block of padding.
    EXPECT_EQ(lastRequest("rf_findCaNo").text("keysn").size(), 24u);
  }
  fresh();
  scenarioFile("rf_verification", withData([](auto& d) {
                 d.set("calogin", "1");
                 d.set("caType", "FJCA_KT");
               }));
  handshake();
  c->caloginClick();
  // The client breaks after the handshake, so the failure appears when the certificate is read.
  // The expected message is the HRPT one, and the program ends.
  signing.broken.insert("FJCA_KT");
  c->readcaClick();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"HRPT电子签章软件加载失败，请重试重装HRPT电子签章后重试！"});
  EXPECT_EQ(view.terminates, 1);
  fresh();
  scenarioFile("rf_verification", withData([](auto& d) {
                 d.set("calogin", "1");
                 d.set("caType", "HRPT");
               }));
  handshake();
  c->caloginClick();
  view.setText(LoginControl::CaNo, "X");
  view.setText(LoginControl::CaPin, "1");
  // A failure during the login click gives the generic message and ends the program before any
  // serial request.
  signing.broken.insert("HRPT");
  ui.shown.clear();
  c->Button2Click();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"电子签章软件加载失败，请重试重装电子签章后重试！"});
  EXPECT_EQ(view.terminates, 1);
  EXPECT_EQ(calls("rf_findCaNo"), 0) << "no request once the program ends";
}

// ---- the window shown, the web hand-off -----------------------------------------------------

TEST_F(LoginSim, WebLoginFromTheCommandLine) {
  // A web hand-off argument carries a login id and the server address in its query.
  std::string arg = "vqnv1://url-login/?loginId=WEB-42&url=" + address();
  c->FormShow(arg);
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_TRUE(logged("info:" + arg));
  EXPECT_EQ(session.loginId, "WEB-42");
  EXPECT_EQ(session.serverAddress, address());
  EXPECT_EQ(view.text(LoginControl::ServiceIp), address());
  // Two verifications: one for the argument's address and one when the window is shown.
  EXPECT_EQ(calls("rf_verification"), 2) << "once for the argument, once as the window is shown";
  EXPECT_EQ(lastRequest("rf_oauthWeb").text("loginId"), "WEB-42");
  EXPECT_EQ(lastRequest("rf_oauthWeb").text("url"), address());
  // The login button stays disabled until the close timer fires.
  EXPECT_FALSE(view.isEnabled(LoginControl::LoginButton));
  EXPECT_TRUE(c->IsCanAuthWeb());
  EXPECT_EQ(view.closeTimerStarts, 1);
  EXPECT_EQ(view.oks, 0) << "the window closes at the timer's tick";
  EXPECT_EQ(session.accessToken, "TOKEN-SUP0001-7F3A");
  // A web login does not rewrite Logininfo.ini, so it still has the handshake's empty user and
  // mode.
  EXPECT_EQ(file("Logininfo.ini"), "\r\n" + address() + "\r\n\r\n") << "a web login leaves the file to the handshake";
  // The tick completes the login and enables the button again.
  c->Timer1Timer();
  EXPECT_EQ(view.oks, 1);
  EXPECT_TRUE(view.isEnabled(LoginControl::LoginButton));
}

TEST_F(LoginSim, RefusedOrUnusableWebArguments) {
  // "logged" tells whether the argument was recognised as a hand-off and written to the log. Only
  // "--something-else" is not.
  struct Case {
    std::string arg;
    bool logged;
    std::vector<Shown> shown;
  } cases[] = {
      {"vqnv1://url-login/?loginId=expired&url=" + address(),
       true,
       {{"登录凭证已失效，请从网页重新登录！", "消息", MessageIcon::Information}}},
      {"vqnv1://url-login/?loginId=A&url=" + address() + "&x=1", true, {}},
      {"vqnv1://url-login/?loginId=A B&url=" + address(), true, {}},
      {"vqnv1://url-login/?loginId=&url=" + address(), true, {}},
      {"--something-else", false, {}},
  };
  // Every case starts fresh. Apart from the expired id, which gets a message, none of them shows
  // anything, starts the timer or stores a token.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arg);
    fresh();
    c->FormShow(k.arg);
    EXPECT_EQ(ui.shown, k.shown);
    EXPECT_EQ(logged("info:" + k.arg), k.logged);
    EXPECT_FALSE(c->IsCanAuthWeb());
    EXPECT_EQ(view.closeTimerStarts, 0);
    EXPECT_EQ(view.oks, 0);
    EXPECT_EQ(session.accessToken, "");
  }
  // A refused argument changes nothing: the window stays an ordinary login window.
  EXPECT_EQ(session.loginId, "");
  // These run after the loop, on the window left by its last case.
  EXPECT_EQ(session.serverAddress, "");
  EXPECT_EQ(c->logintype(), "NUM");
  EXPECT_TRUE(view.isEnabled(LoginControl::LoginButton));
  EXPECT_FALSE(view.isEnabled(LoginControl::UserName)) << "no address: the user name waits for one";
}

TEST_F(LoginSim, ShownWindowUsesTheLastLoginAndItsChecks) {
  // Last login by certificate: certificate controls, and the address is used at once.
  testutil::writeFile(folder / "Logininfo.ini", "\r\n" + address() + "\r\n1\r\n");
  // Mode 1 in the file asks for certificate controls, but the handshake did not offer certificate
  // login, so account mode remains.
  c->FormShow(std::nullopt);
  EXPECT_EQ(c->logintype(), "NUM") << "the handshake offers no certificate login";
  EXPECT_EQ(session.caClientVersion, "3.1.0.5");
  EXPECT_EQ(calls("rf_verification"), 1);
  // Showing the window writes the compatibility layers for the executable path and the browser
  // emulation value to the registry store.
  EXPECT_EQ(registry.readString(kCompatLayersKey, (folder / "Quenby").string()), "RUNASADMIN GDIDPISCALING DPIUNAWARE");
  EXPECT_EQ(registry.readInteger(kBrowserEmulationKey, "Quenby"), 11001);

  // A short file: missing lines read as empty.
  fresh();
  // Only the first line, the user name, exists. The address reads as empty, so no handshake runs
  // and the user name edit stays disabled.
  testutil::writeFile(folder / "Logininfo.ini", "someone");
  c->FormShow(std::nullopt);
  EXPECT_EQ(view.text(LoginControl::UserName), "someone");
  EXPECT_EQ(view.text(LoginControl::ServiceIp), "");
  EXPECT_FALSE(view.isEnabled(LoginControl::UserName));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(LoginSim, SecondInstanceAndMissingCertificateClientEndTheProgram) {
  // The lock is refused, so even a valid web argument ends with the error and a termination.
  lockFree = false;
  testutil::writeFile(folder / "Logininfo.ini", "\r\n" + address() + "\r\n\r\n");
  c->FormShow("vqnv1://url-login/?loginId=A&url=" + address());
  EXPECT_EQ(ui.shown, (std::vector<Shown>{{"启动失败！\r\n检查是否已经打开了客户端程序，请全部关闭后重新登入！",
                                           "系统提示", MessageIcon::Error}}));
  EXPECT_EQ(view.terminates, 1);
  // An empty journal shows no request of any kind reached the simulator.
  EXPECT_EQ(sim.journal().size(), 0u) << "a refused instance talks to no server";

  fresh();
  lockFree = true;
  // A missing HRPT client ends the program during FormShow, before the version is read and before
  // any request.
  signing.broken.insert("HRPT");
  c->FormShow(std::nullopt);
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"HRPT电子签章软件加载失败，请重试重装HRPT电子签章后重试！"});
  EXPECT_EQ(view.terminates, 1);
  EXPECT_EQ(session.caClientVersion, "");
  EXPECT_EQ(sim.journal().size(), 0u);
}

TEST_F(LoginSim, ActivationRunsTheBatchFileOnceAndMakesTheClientNumber) {
  // CRLF in the file becomes LF in the script passed to the launcher.
  testutil::writeFile(folder / "midas.bat", "echo one\r\necho two\r\n");
  c->FormActivate();
  EXPECT_FALSE(std::filesystem::exists(folder / "midas.bat"));
  EXPECT_EQ(launcher.scripts, std::vector<std::string>{"echo one\necho two\n"});
  std::string number = testutil::readFile(folder / "random.ini");
  EXPECT_FALSE(number.empty());
  // The batch file is already deleted, so a second activation runs nothing and keeps the same
  // client number in random.ini.
  c->FormActivate();
  EXPECT_EQ(launcher.scripts.size(), 1u);
  EXPECT_EQ(testutil::readFile(folder / "random.ini"), number);
}

TEST_F(LoginSim, AddressListFromThePlatform) {
  // Without "ServicesUrl.json" the button shows nothing.
  c->ServiceIpRightButtonClick();
  // Without ServicesUrl.json, nothing is downloaded and no list appears.
  EXPECT_FALSE(view.listShown);
  EXPECT_TRUE(ui.shown.empty());

  const std::string base = "http://127.0.0.1:" + std::to_string(sim.port());
  // The file points at the simulator's QuenbyServices.json. Its two entries become the list, and a
  // copy is saved in the program folder.
  testutil::writeFile(folder / "ServicesUrl.json",
                      R"({"servicesUrl":")" + base + R"(/ebid/services/QuenbyServices.json"})");
  c->ServiceIpRightButtonClick();
  ASSERT_TRUE(view.listShown);
  ASSERT_EQ(view.list.size(), 2u);
  EXPECT_EQ(view.list[0].name, "政府采购云平台（模拟）");
  EXPECT_EQ(view.list[0].url, base + "/ebid");
  EXPECT_TRUE(std::filesystem::exists(folder / "QuenbyServices.json"));

  // Another window became active: the list closes.
  EXPECT_TRUE(c->Timer2Timer(true));
  // true leaves the list open and returns true; false closes it and returns false.
  EXPECT_FALSE(c->Timer2Timer(false));
  EXPECT_FALSE(view.listShown);

  // A failed download: the message, then the older list.
  scenarioFile("QuenbyServices", R"({"status":404})");
  // The download now fails with 404, so the message is shown and the saved copy from the previous
  // download supplies the same two rows.
  c->ServiceIpRightButtonClick();
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"无法下载最新服务地址，将使用原有的服务地址！"});
  EXPECT_TRUE(view.listShown);
  EXPECT_EQ(view.list.size(), 2u);

  // Choosing a row runs the handshake for it.
  c->chooseService(view.list[1].url);
  // Choosing a row closes the list, puts its address in the edit and runs the verification for
  // that address.
  EXPECT_FALSE(view.listShown);
  EXPECT_EQ(view.text(LoginControl::ServiceIp), base + "/ebid2");
  EXPECT_EQ(lastRequest("rf_verification").text("siteUrl"), base + "/ebid2");
  EXPECT_EQ(view.banner, "政府采购云平台（模拟）");
}

}  // namespace

// The demo is one supplier: the demo key store's certificates, whose holder every seal names, are
// issued to the organisation that the platform's login reply and tender list (the price tables'
// supplier) name. Read with openssl, not with the software CA.
TEST_F(LoginSim, TheDemoKeysAreIssuedToTheSupplierTheLoginNames) {
  // The key store script writes into a temporary folder. Its output is kept so a failure shows
  // why.
  testutil::TempDir program;
  auto made = testutil::run("bash " +
                            testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/scripts/make-demo-keystore.sh") +
                            " " + testutil::shellQuote(program.path().string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::vector<std::string> holders;
  // Each container has its own PIN. The certificate subject is read with openssl, and commonName
  // is taken from the multiline, UTF-8 output.
  for (const auto& [container, pin] : {std::pair{"demo", "123456"}, std::pair{"demo2", "654321"}}) {
    auto subject = testutil::run(
        "openssl pkcs12 -in " +
        testutil::shellQuote((program / "demo-keys" / (std::string(container) + ".p12")).string()) +
        " -nokeys -passin pass:" + pin + " | openssl x509 -noout -subject -nameopt multiline,utf8,-esc_msb");
    ASSERT_EQ(subject.exitCode, 0) << subject.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(subject.output, m, std::regex("commonName *= *([^\n]+)"))) << subject.output;
    holders.push_back(m[1]);
  }

  handshake();
  view.setText(LoginControl::UserName, "demo");
  view.setText(LoginControl::Password, "demo123");
  c->Button2Click();
  ASSERT_EQ(view.oks, 1) << testing::PrintToString(ui.texts());
  // Both certificate holders must equal the organisation name that the demo login returned.
  EXPECT_EQ(holders, std::vector<std::string>(2, session.orgName));
  const common::Json rows =
      c->http().decodeReply(c->http().getTenderList(session.supplierId, session.accessToken)).data();
  ASSERT_GT(rows.size(), 0u);
  for (const auto& row : rows.items()) EXPECT_EQ(row.text("supplierName"), session.orgName) << row.text("packageId");
}

// A web hand-off to a server whose certificate this machine does not trust: every request says
// so, naming the address, and offers "忽略证书错误"; ticked (no "PathConfig.cfg" yet: for this
// run), the hand-off whose fields stay locked runs again and gets through.
TEST(LoginUntrustedServer, TheWebHandOffGetsThroughOnceTheChoiceIsTicked) {
  // Creating the self-signed certificate needs openssl, so the test is skipped without it.
  if (!testutil::haveTool("openssl")) GTEST_SKIP() << "openssl missing";
  testutil::TempDir folder, certificate;
  auto made = testutil::run("cd " + testutil::shellQuote(certificate.path().string()) +
                            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>&1"
                            " && cat cert.pem key.pem > server.pem");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  SimProcess sim({"--tls", (certificate / "server.pem").string()});
  FakeView view;
  FakeUi ui;
  FakeSigning signing;
  Session session;
  ServerPolicy policy;
  CertificateSwitch certificates(folder.path());
  LoginEnvironment env;
  env.programFolder = folder.path();
  env.acquireInstanceLock = [](std::string_view) { return true; };
  env.certificates = &certificates;
  // The certificate switch's asker decides whether errors are ignored, so ticking the choice
  // changes the next request's behaviour.
  env.httpOptions.ignoreCertificateErrors = certificates.asker();
  env.httpOptions.log = [](std::string_view) {};
  env.log = env.httpOptions.log;
  LoginController c(view, ui, signing, env, session, policy);

  // Each request of the hand-off fails certificate checks and shows the refusal. The number of
  // requests is not fixed, so every shown text is compared with it.
  c.FormShow("vqnv1://url-login/?loginId=WEB-42&url=" + sim.baseUrl());
  const std::string refusal = "无法验证服务器的证书：" + sim.baseUrl() +
                              "\r\n本机不信任该服务器的证书（或证书已过期、与地址不符）。"
                              "\r\n如确认地址无误且服务器可信，可勾选地址下方的“忽略证书错误”后继续登录。";
  ASSERT_FALSE(ui.texts().empty());
  EXPECT_EQ(ui.texts(), std::vector<std::string>(ui.texts().size(), refusal));
  EXPECT_EQ(view.ignoreCertificateChoice, false);
  EXPECT_FALSE(c.IsCanAuthWeb());
  EXPECT_FALSE(view.isEnabled(LoginControl::LoginButton));
  ui.shown.clear();

  // Ticking runs the locked hand-off again. It succeeds and starts the close timer, and the choice
  // is kept for this run only, without writing PathConfig.cfg.
  c.ignoreCertificateClick(true);
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_TRUE(c.IsCanAuthWeb());
  EXPECT_EQ(view.closeTimerStarts, 1);
  EXPECT_EQ(session.accessToken, "TOKEN-SUP0001-7F3A");
  EXPECT_TRUE(certificates.chosenForThisRun());
  EXPECT_FALSE(std::filesystem::exists(folder / "PathConfig.cfg"));
}

// A switch that is on (from "PathConfig.cfg", or chosen earlier) shows ticked from the window's
// start, the handshake getting through; cleared, checking is back at once, in the file and in
// the handshake that runs again and names the server; ticked again, it gets through again.
TEST(LoginUntrustedServer, ASwitchLeftOnShowsTickedAndClearingItChecksAgain) {
  // Same openssl requirement and certificate as the test above.
  if (!testutil::haveTool("openssl")) GTEST_SKIP() << "openssl missing";
  testutil::TempDir folder, certificate;
  auto made = testutil::run("cd " + testutil::shellQuote(certificate.path().string()) +
                            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>&1"
                            " && cat cert.pem key.pem > server.pem");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  SimProcess sim({"--tls", (certificate / "server.pem").string()});
  // The bid path is stored in the file after conversion with common::utf8ToAnsi, so comparisons
  // use the converted form.
  const std::string bids = common::utf8ToAnsi("/home/u/标书");
  // The third line "true" is the switch: clearing the choice below rewrites only that line to
  // "false".
  testutil::writeFile(folder / "PathConfig.cfg", bids + "\r\ntrue\r\ntrue\r\n");
  // A stored address makes FormShow run the handshake at once.
  testutil::writeFile(folder / "Logininfo.ini", "demo\r\n" + sim.baseUrl() + "\r\n0\r\n");
  FakeView view;
  FakeUi ui;
  FakeSigning signing;
  Session session;
  ServerPolicy policy;
  CertificateSwitch certificates(folder.path());
  LoginEnvironment env;
  env.programFolder = folder.path();
  env.acquireInstanceLock = [](std::string_view) { return true; };
  env.certificates = &certificates;
  env.httpOptions.ignoreCertificateErrors = certificates.asker();
  env.httpOptions.log = [](std::string_view) {};
  env.log = env.httpOptions.log;
  LoginController c(view, ui, signing, env, session, policy);
  const std::string refusal = "无法验证服务器的证书：" + sim.baseUrl() +
                              "\r\n本机不信任该服务器的证书（或证书已过期、与地址不符）。"
                              "\r\n如确认地址无误且服务器可信，可勾选地址下方的“忽略证书错误”后继续登录。";

  // The switch read from the file shows ticked, and the handshake gets through, filling the
  // banner.
  c.FormShow(std::nullopt);
  EXPECT_EQ(view.ignoreCertificateChoice, true);
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_FALSE(view.banner.empty());

  // Clearing writes "false" at once and repeats the handshake. It is refused with the server
  // named, and the banner is emptied.
  c.ignoreCertificateClick(false);
  EXPECT_EQ(testutil::readFile(folder / "PathConfig.cfg"), bids + "\r\ntrue\r\nfalse\r\n");
  EXPECT_EQ(ui.texts(), std::vector<std::string>{refusal});
  EXPECT_EQ(view.ignoreCertificateChoice, false);
  EXPECT_TRUE(view.banner.empty());
  ui.shown.clear();

  // Ticking again writes "true" and the handshake gets through again.
  c.ignoreCertificateClick(true);
  EXPECT_EQ(testutil::readFile(folder / "PathConfig.cfg"), bids + "\r\ntrue\r\ntrue\r\n");
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
  EXPECT_FALSE(view.banner.empty());

  // Chosen for this run alone (no "PathConfig.cfg" yet): a window made again shows it too.
  std::filesystem::remove(folder / "PathConfig.cfg");
  // A new switch chosen for this run alone, with no file behind it, is handed to a second
  // controller with its own view.
  CertificateSwitch forTheRun(folder.path());
  forTheRun.choose(true);
  env.certificates = &forTheRun;
  env.httpOptions.ignoreCertificateErrors = forTheRun.asker();
  FakeView again;
  LoginController second(again, ui, signing, env, session, policy);
  second.FormShow(std::nullopt);
  EXPECT_EQ(again.ignoreCertificateChoice, true);
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.texts());
}
