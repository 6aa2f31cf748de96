// The server client against platform-sim: every endpoint, the failure paths and TLS.
#include "core/http_interact.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "common/base64.h"
#include "common/datetime.h"
#include "common/logger.h"
#include "common/text.h"
#include "core/des_string.h"
#include "core/http_sim.h"
#include "core/startup.h"
#include "support/testutil.h"

namespace {

using quenby::InterfaceError;
using quenby::THttpInteract;
using testsim::SimProcess;

// Collects the client's log lines. options() builds settings whose certificate switch always
// answers false, so TLS certificates are checked unless a test replaces the switch. The log
// callback captures this, so a Logged must outlive every client built from its options.
struct Logged {
  std::vector<std::string> lines;
  quenby::HttpInteractOptions options(bool tls = false) {
    quenby::HttpInteractOptions o;
    o.useTls = tls;
    o.log = [this](std::string_view l) { lines.emplace_back(l); };
    o.ignoreCertificateErrors = [] { return false; };
    return o;
  }
};

// The last journal entry of an endpoint.
common::Json lastCall(const SimProcess& sim, const std::string& endpoint) {
  // The journal is walked from the end so the latest call of the endpoint wins. When there is
  // none, a failure is recorded and an empty Json is returned, so the caller's checks fail instead
  // of crashing.
  auto j = sim.journal();
  for (size_t i = j.size(); i-- > 0;)
    if (j[i].text("endpoint") == endpoint) return j[i];
  ADD_FAILURE() << "no call of " << endpoint << " in " << j.dump();
  return {};
}

// Each test gets its own simulator process and its own log.
class HttpInteractSim : public ::testing::Test {
 protected:
  SimProcess sim;
  Logged log;
};

TEST_F(HttpInteractSim, EveryEndpointReachesThePlatformInItsOwnForm) {
  THttpInteract http(log.options(), sim.baseUrl());
  // The certificate login's token, broken into lines as a Base64 writer may do.
  const std::string keysn = common::base64Encode(quenby::DesEncryptStringHex("SN-0001", quenby::kEnvelopeKeyText));
  // The token is broken after 20 characters and ended with CRLF; the expected rf_findCaNo request
  // holds keysn without the breaks, so the client must remove them before sending.
  const std::string keysnLines = keysn.substr(0, 20) + "\r\n" + keysn.substr(20) + "\r\n";
  struct Case {
    const char* endpoint;
    std::function<std::string()> call;
    // The simulator's decoded request text is compared byte for byte, so member order and blanks
    // matter; the verification request is expected with a blank after its comma, unlike the
    // others.
    std::string request;  // as the simulator decoded it
  };
  const std::string site = sim.baseUrl();
  const std::vector<Case> cases = {
      {"rf_verification", [&] { return http.verification(site, "quenby"); },
       "{\"siteUrl\":\"" + site + "\", \"clientCode\":\"quenby\"}"},
      {"rf_findPassWord", [&] { return http.findPassWord("ZGVtbw==", "ZGVtbzEyMw=="); },
       "{\"loginName\":\"ZGVtbw==\",\"loginPwd\":\"ZGVtbzEyMw==\",\"version\":\"47.27\",\"type\":\"1\",\"clientType\":"
       "\"vqn\"}"},
      {"rf_findCaNo", [&] { return http.findCaNo(keysnLines); },
       "{\"keysn\":\"" + keysn + "\",\"cur_vs\":\"47.27\",\"pss\":\"1\",\"vqn\":\"vqn\"}"},
      {"rf_oauthWeb", [&] { return http.oauthWeb("LID-77", site); },
       "{\"loginId\":\"LID-77\",\"url\":\"" + site + "\"}"},
      {"rf_getServerDate", [&] { return http.getServerDate(); }, "{\"gSupplierId\":\"\"}"},
      {"rf_getTenderList", [&] { return http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A"); },
       "{\"supplierOrgId\":\"SUP0001\",\"token\":\"TOKEN-SUP0001-7F3A\"}"},
      {"rf_getAllRequests", [&] { return http.getAllRequests("PKG-CLASSIC-01", "SUP0001", "0"); },
       "{\"packageId\":\"PKG-CLASSIC-01\",\"supplierOrgId\":\"SUP0001\",\"updateVersion\":\"0\"}"},
      {"rf_getResponseTree",
       [&] { return http.getResponseTree("PKG-HOSTED-01", "SUP0001", "TOKEN-SUP0001-7F3A", "1"); },
       "{\"packageId\":\"PKG-HOSTED-01\",\"supplierOrgId\":\"SUP0001\",\"updateVersion\":\"1\",\"token\":\"TOKEN-"
       "SUP0001-7F3A\"}"},
      {"rf_queryTechDeviation", [&] { return http.queryTechDeviation("PKG-CLASSIC-01", "SUP0001"); },
       "{\"packageId\":\"PKG-CLASSIC-01\",\"supplierOrgId\":\"SUP0001\"}"},
      {"rf_queryQrCode",
       [&] { return http.queryQrCode("PKG-CLASSIC-01", "SUP0001", "d47674ac2c7e54972b55dccb0338e717"); },
       "{\"packageId\":\"PKG-CLASSIC-01\",\"supplierOrgId\":\"SUP0001\",\"md5\":\"d47674ac2c7e54972b55dccb0338e717\"}"},
      {"rf_queryQrCodeBytes",
       [&] { return http.queryQrCodeBytes("PKG-CLASSIC-01", "SUP0001", "d47674ac2c7e54972b55dccb0338e717"); },
       "{\"packageId\":\"PKG-CLASSIC-01\",\"supplierOrgId\":\"SUP0001\",\"md5\":\"d47674ac2c7e54972b55dccb0338e717\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // Cleared per case so that lines.back() below is this call's line.
    log.lines.clear();
    std::string raw;
    try {
      raw = c.call();
    } catch (const InterfaceError& e) {
      ADD_FAILURE() << e.reason() << "\n" << sim.journal().dump();
      continue;
    }
    auto reply = http.decodeReply(raw);
    EXPECT_EQ(reply.code(), "200");
    auto entry = lastCall(sim, c.endpoint);
    EXPECT_EQ(entry.text("request"), c.request);
    EXPECT_EQ(entry.text("error"), "");
    EXPECT_EQ(entry.text("headers.Content-Type"), "application/json");
    // These headers are fixed and are checked on every endpoint, not only on one.
    EXPECT_EQ(entry.text("headers.User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(entry.text("headers.Cache-Control"), "no-cache");
    EXPECT_EQ(entry.text("headers.Accept"), "text/html, */*");
    EXPECT_EQ(entry.text("headers.Connection"), "Keep-Alive");
    ASSERT_FALSE(log.lines.empty());
    // A successful call ends with one line: "info:", the call text, the URL, "返回:" and the HTTP
    // status line.
    EXPECT_EQ(log.lines.back(), "info:调用接口" + http.lastUrl() + "返回:HTTP/1.1 200 OK");
    // lastUrl is the base URL plus the journal's URI without its "/ebid/" prefix, so
    // "/ebid/spi/v1/tenderFile/rf_getServerDate" reads back as site +
    // "/spi/v1/tenderFile/rf_getServerDate".
    EXPECT_EQ(http.lastUrl(), site + "/" + entry.text("uri").substr(std::string("/ebid/").size()));
  }

  // What the callers read from the default replies.
  auto v = http.decodeReply(http.verification(site, "quenby")).data();
  EXPECT_EQ(v.text("client.quenby.version"), "VQN5.0.47.27");
  auto login = http.decodeReply(http.findPassWord("ZGVtbw==", "ZGVtbzEyMw==")).data();
  EXPECT_EQ(login.text("result"), "success");
  EXPECT_EQ(login.text("data.members.userId"), "SUP0001");
  EXPECT_EQ(http.decodeReply(http.getServerDate()).dataText(), "2024-05-20 09:30:00");
  auto list = http.decodeReply(http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A")).json;
  ASSERT_EQ(list.find("data")->size(), 5u);
  EXPECT_EQ(list.text("data[1].requestMethod"), "1");
  auto qr = http.decodeReply(http.queryQrCode("P", "S", "m")).dataText();
  // The QR reply's data is Base64; value_or("") turns a decode failure into an empty text, so this
  // check fails instead of throwing.
  EXPECT_EQ(common::base64Decode(qr).value_or("").substr(0, 2), "\xFF\xD8");  // a JPEG
  // A token the simulator does not know comes back as code 240002 inside a normal reply;
  // decodeReply does not throw for it.
  EXPECT_EQ(http.decodeReply(http.getTenderList("SUP0001", "stale")).code(), "240002");
}

TEST_F(HttpInteractSim, HandshakeAndVersionUseTheirGetPaths) {
  THttpInteract http(log.options(), sim.baseUrl());
  // The journal is reset first, as the later count of exactly two entries requires: the GET
  // handshake, then the rf_verification post.
  sim.journal(true);
  http.verification(sim.baseUrl(), "quenby");
  auto j = sim.journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].text("method"), "GET");
  EXPECT_EQ(j[0].text("uri"), "/ebid/quote/qryProjectInfo/333/");
  EXPECT_EQ(j[1].text("endpoint"), "rf_verification");

  std::string version = http.getVersion();
  // The version path is appended to the base URL with its own leading slashes, so the URL holds
  // "//" and is expected that way.
  EXPECT_EQ(http.lastUrl(), sim.baseUrl() + "//ordo-cxf/basic/version/");
  EXPECT_EQ(http.decodeReply(version).dataText(), "5.0.47.27");
}

TEST_F(HttpInteractSim, EveryDayOfTheLogGetsTheLinesThroughTheProgramLog) {
  testutil::TempDir dir;
  // With no log callback set in the options, the client writes through common::programLog, which
  // this scope points at a Logger in the temporary folder.
  common::Logger log(dir.path());
  common::ProgramLogScope installed(log);
  // The clock is fixed so the log line lands in a predictable day's file.
  common::setClock([] { return std::chrono::sys_days{std::chrono::year{2024} / 5 / 20} + std::chrono::hours{10}; });
  quenby::HttpInteractOptions o;  // log through common::programLog
  o.ignoreCertificateErrors = [] { return false; };
  THttpInteract http(o, sim.baseUrl());
  http.getServerDate();
  // Reset right after the call, before any assertion can stop the test, so later tests see the
  // real clock.
  common::resetClock();
  auto day = dir / "log";
  std::string text;
  for (auto& month : std::filesystem::directory_iterator(day))
    for (auto& f : std::filesystem::directory_iterator(month)) text += testutil::readFile(f.path());
  // The files are written in the ANSI code page with "---" before the level and CRLF after each
  // line, so the text is converted to UTF-8 before the search.
  EXPECT_NE(common::ansiToUtf8(text).find("---info:调用接口" + sim.baseUrl() +
                                          "/spi/v1/tenderFile/rf_getServerDate返回:HTTP/1.1 200 OK\r\n"),
            std::string::npos)
      << common::ansiToUtf8(text);
}

// --- a window that waits ----------------------------------------------------------------------

// A window's wait: the transfer runs on a thread of its own; the wait's texts are kept, and the
// wait is given up after giveUpAfter when that is set.
struct ThreadWait : quenby::IServerWait {
  // texts and workers are filled once per transfer, in call order; workers is written on the
  // worker thread and read only after the join.
  std::vector<std::string> texts;
  std::vector<std::thread::id> workers;
  std::optional<std::chrono::milliseconds> giveUpAfter;
  void run(std::string_view text, const std::function<void()>& work, const std::function<void()>& stop) override {
    texts.emplace_back(text);
    // Atomic because the worker writes it while the calling thread reads it after the sleep.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      workers.push_back(std::this_thread::get_id());
      work();
      done = true;
    });
    // Without giveUpAfter the wait simply joins, so the transfer's time is the server's time.
    if (giveUpAfter) {
      std::this_thread::sleep_for(*giveUpAfter);
      if (!done) {
        // stop() must make work() return before the join can finish. Joining before the throw is
        // required, because a joinable std::thread being destroyed calls std::terminate, and the
        // worker still refers to done.
        stop();
        worker.join();
        throw quenby::ServerWaitAbandoned{};
      }
    }
    worker.join();
  }
};

TEST(HttpInteractWait, TransfersRunOnTheWindowsWorkerAndRepliesComeBackAsBefore) {
  // The simulator holds rf_getTenderList for 600 ms, long enough to show the transfer really waits
  // on the worker.
  SimProcess sim{{"--delay-ms", "rf_getTenderList=600"}};
  Logged log;
  ThreadWait wait;
  quenby::HttpInteractOptions o = log.options();
  o.wait = &wait;
  THttpInteract http(o, sim.baseUrl());
  http.verification(sim.baseUrl(), "quenby");
  auto t0 = std::chrono::steady_clock::now();
  const std::string list = http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600)) << "the simulator's delay";
  EXPECT_EQ(http.decodeReply(list).code(), "200");
  // verification makes two transfers (the handshake and the post) under the same text, and the
  // tender list makes a third, hence three entries.
  EXPECT_EQ(wait.texts, (std::vector<std::string>{"正在连接服务器……", "正在连接服务器……", "正在获取项目列表……"}));
  ASSERT_EQ(wait.workers.size(), 3u);
  for (auto id : wait.workers) EXPECT_NE(id, std::this_thread::get_id());
  // The log is the calling thread's, as without a wait.
  EXPECT_EQ(log.lines.back(),
            "info:调用接口" + sim.baseUrl() + "/spi/v1/tenderFile/rf_getTenderList返回:HTTP/1.1 200 OK");
}

// The window closed while the server still thinks: the request ends within about a second (not
// at the read time-out), the handler is told so, and the client serves the next request.
TEST(HttpInteractWait, AWaitGivenUpEndsTheRequestSoonAndTheClientGoesOn) {
  // A 10 s server delay against a 300 ms give-up: the request must end through stop() well before
  // the server replies or the read time-out fires.
  SimProcess sim{{"--delay-ms", "rf_getTenderList=10000"}};
  Logged log;
  ThreadWait wait;
  wait.giveUpAfter = std::chrono::milliseconds(300);
  quenby::HttpInteractOptions o = log.options();
  o.wait = &wait;
  THttpInteract http(o, sim.baseUrl());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A"), quenby::ServerWaitAbandoned);
  // 3500 ms leaves room for the 300 ms wait plus the time stop() takes to end the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3500));
  // An abandoned call logs its own line in place of a status line.
  EXPECT_EQ(log.lines.back(), "info:调用接口" + sim.baseUrl() + "/spi/v1/tenderFile/rf_getTenderList已放弃,窗口已关闭");
  // The same client still serves the next request after an abandoned one.
  EXPECT_EQ(http.decodeReply(http.getServerDate()).code(), "200");
}

// --- failures ------------------------------------------------------------------------------

class HttpInteractFailures : public ::testing::Test {
 protected:
  // The scenario folder is declared before sim, so it exists when the simulator is started with
  // its path; members are built in declaration order.
  testutil::TempDir scenario;
  SimProcess sim{{"--scenario", scenario.path().string()}};
  Logged log;
  void scenarioFile(const std::string& endpoint, const std::string& json) {
    // A file named after an endpoint changes that endpoint's reply from then on, until it is
    // removed.
    testutil::writeFile(scenario / (endpoint + ".json"), json);
  }
};

TEST_F(HttpInteractFailures, StatusErrorsAndTimeOutsRaiseAndLogTwoLines) {
  struct Case {
    const char* scenario;
    std::string reason;      // after "失败,"
    std::string statusLine;  // after "返回:"
  };
  // The three statuses and the time-out each raise. Only the time-out has no status line to log,
  // so its second line ends at "返回:".
  const Case cases[] = {
      {R"({"status":500})", "HTTP/1.1 500 Internal Server Error", "HTTP/1.1 500 Internal Server Error"},
      {R"({"status":404,"body":"gone"})", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
      {R"({"status":400})", "HTTP/1.1 400 Bad Request", "HTTP/1.1 400 Bad Request"},
      {R"({"delayMs":9000})", "Read timed out.", ""},
  };
  THttpInteract http(log.options(), sim.baseUrl());
  const std::string url = sim.baseUrl() + "/spi/v1/tenderFile/rf_getTenderList";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenarioFile("rf_getTenderList", c.scenario);
    log.lines.clear();
    auto start = std::chrono::steady_clock::now();
    try {
      http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A");
      ADD_FAILURE() << "no exception";
    } catch (const InterfaceError& e) {
      EXPECT_STREQ(e.what(), "调用接口失败");
    }
    auto took = std::chrono::steady_clock::now() - start;
    // The 9 s delay is longer than the client's read time-out, so under 8 s shows the client, not
    // the server, ended the wait.
    EXPECT_LT(took, std::chrono::milliseconds(8000));  // the read time-out, not the server, ends it
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "error:调用接口" + url + "失败," + c.reason);
    EXPECT_EQ(log.lines[1], "info:调用接口" + url + "返回:" + c.statusLine);
  }
  // The instance stays usable after a failure.
  std::filesystem::remove(scenario / "rf_getTenderList.json");
  EXPECT_EQ(http.decodeReply(http.getTenderList("SUP0001", "TOKEN-SUP0001-7F3A")).code(), "200");
}

TEST_F(HttpInteractFailures, RepliesThatDoNotDecodeRaiseWhenRead) {
  const std::string url = sim.baseUrl() + "/spi/v1/tenderFile/rf_getServerDate";
  THttpInteract http(log.options(), sim.baseUrl());
  // A body that is not Base64, a reply that is not JSON, and an empty body all pass the transport.
  for (const char* s : {R"({"body":"%%% not base64 %%%"})", R"({"replyText":"<html>busy</html>"})", R"({"body":""})"}) {
    SCOPED_TRACE(s);
    scenarioFile("rf_getServerDate", s);
    log.lines.clear();
    std::string raw = http.getServerDate();  // the transport itself succeeded
    ASSERT_EQ(log.lines.size(), 1u);
    // Decoding raises and adds a second log line, so the failure is logged when the reply is read,
    // not when it arrives.
    EXPECT_THROW(http.decodeReply(raw), InterfaceError);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].rfind("error:调用接口" + url + "失败,reply is not", 0), 0u) << log.lines[1];
  }
  // A refusal by code reaches the caller to judge.
  scenarioFile("rf_getServerDate", R"({"merge":{"code":"500","msg":"服务繁忙"}})");
  auto r = http.decodeReply(http.getServerDate());
  EXPECT_EQ(r.code(), "500");
  EXPECT_EQ(r.msg(), "服务繁忙");
}

TEST_F(HttpInteractFailures, HandshakeFailureNeverStopsTheVerification) {
  // Both the handshake and the version endpoint fail here.
  scenarioFile("qryProjectInfo", R"({"status":503})");
  scenarioFile("version", R"({"status":500})");
  THttpInteract http(log.options(), sim.baseUrl());
  EXPECT_EQ(http.decodeReply(http.verification(sim.baseUrl(), "quenby")).code(), "200");
  // The handshake's failure is logged first, and then the verification post still goes ahead and
  // succeeds.
  EXPECT_EQ(log.lines.front(),
            "error:调用接口" + sim.baseUrl() + "/quote/qryProjectInfo/333/失败,HTTP/1.1 503 Service Unavailable");
  // getVersion returns an empty text on an HTTP failure rather than raising.
  EXPECT_EQ(http.getVersion(), "");
}

// A port where nothing listens.
int closedPort() {
  // Binding port 0 on loopback lets the system pick a free port, which getsockname reads back
  // before the socket is closed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(HttpInteractUnreachable, RefusedConnectionAndHttpsWithoutTlsRaise) {
  Logged log;
  THttpInteract http(log.options(), "http://127.0.0.1:" + std::to_string(closedPort()) + "/ebid");
  try {
    http.getServerDate();
    ADD_FAILURE() << "a closed port answered";
  } catch (const InterfaceError& e) {
    // A refused connection must not be reported as a certificate problem.
    EXPECT_FALSE(e.certificateUnverified()) << e.reason();
  }
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("error:调用接口http://127.0.0.1:", 0), 0u);
  // The second line ends with "返回:" and nothing after it; those three characters are 7 bytes in
  // UTF-8 (3 + 3 + 1).
  EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - 7), "返回:");

  log.lines.clear();
  // The client was built without TLS, so an https URL must raise an error whose reason names
  // https.
  http.SetUrl("https://127.0.0.1:" + std::to_string(closedPort()));
  try {
    http.getServerDate();
    ADD_FAILURE() << "https without the TLS handler went through";
  } catch (const InterfaceError& e) {
    EXPECT_NE(e.reason().find("https"), std::string::npos) << e.reason();
  }
}

TEST(HttpInteractUnreachable, ConnectTimeOutEndsAStuckConnection) {
  // A listening socket whose queue is full drops further connection attempts unanswered.
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  // A backlog of 0 still queues one connection, so a single filler is enough to fill the queue.
  ASSERT_EQ(listen(server, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once whether or not the connection was queued.
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  // The queue is full once a filler's connection is in it (a backlog of 0 holds one).
  std::vector<pollfd> waiting;
  for (int f : fillers) waiting.push_back({f, POLLOUT, 0});
  // POLLOUT on a filler means its connection completed; only then is the queue known to be full.
  ASSERT_GT(poll(waiting.data(), waiting.size(), 5000), 0) << "no connection was queued";
  Logged log;
  THttpInteract http(log.options(), "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(http.getServerDate(), InterfaceError);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The connect time-out, not the test's timeout, must end the attempt, within 8.5 s.
  EXPECT_LT(took.count(), 8500);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines[0].find("timed out"), std::string::npos) << log.lines[0];
  for (int f : fillers) close(f);
  close(server);
}

// --- TLS -------------------------------------------------------------------------------------

class HttpInteractTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testutil::haveTool("openssl")) return;
    dir_ = new testutil::TempDir;
    auto r = testutil::run("cd " + testutil::shellQuote(dir_->path().string()) +
                           " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>/dev/null"
                           " && cat cert.pem key.pem > server.pem");
    ASSERT_EQ(r.exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "openssl missing";
    // Each test starts its own TLS simulator from the shared certificate.
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--tls", (*dir_ / "server.pem").string()});
  }
  static testutil::TempDir* dir_;
  std::unique_ptr<SimProcess> sim_;
  Logged log;
};
testutil::TempDir* HttpInteractTls::dir_ = nullptr;

TEST_F(HttpInteractTls, SelfSignedCertificateRefusedUnlessTheSwitchIsOn) {
  ASSERT_EQ(sim_->baseUrl().rfind("https://", 0), 0u);
  THttpInteract http(log.options(true), sim_->baseUrl());
  try {
    http.getServerDate();
    ADD_FAILURE() << "a self-signed certificate was accepted";
  } catch (const InterfaceError& e) {
    // The refusal names the certificate and sets certificateUnverified, which callers can use to
    // offer the switch.
    EXPECT_NE(e.reason().find("certificate"), std::string::npos) << e.reason();
    EXPECT_TRUE(e.certificateUnverified()) << e.reason();
  }
  // The handshake failed before any request was sent, so the simulator's journal stays empty.
  EXPECT_TRUE(sim_->journal().size() == 0u);  // nothing reached the platform

  auto on = log.options(true);
  on.ignoreCertificateErrors = [] { return true; };
  THttpInteract ignoring(on, sim_->baseUrl());
  EXPECT_EQ(ignoring.decodeReply(ignoring.getServerDate()).code(), "200");

  // Verification really checks: trusting the certificate makes it pass without the switch.
  auto trusted = log.options(true);
  // Trusting the certificate through caFile makes verification pass without the switch, which
  // shows the refusal above came from the verification itself.
  trusted.caFile = (*dir_ / "cert.pem").string();
  THttpInteract verifying(trusted, sim_->baseUrl());
  EXPECT_EQ(verifying.decodeReply(verifying.getServerDate()).code(), "200");
}

TEST_F(HttpInteractTls, TheSwitchComesFromTheThirdLineOfPathConfig) {
  testutil::TempDir program;
  quenby::HttpInteractOptions o = log.options(true);
  // The switch is asked at each request, not when the client is built: the settings file is
  // written only after construction and is changed between calls.
  o.ignoreCertificateErrors = quenby::ignoreCertErrorsSwitch(program.path());  // as the program sets it
  THttpInteract http(o, sim_->baseUrl());
  quenby::HttpInteractOptions unset = log.options(true);
  // A null switch means certificates are always checked.
  unset.ignoreCertificateErrors = nullptr;
  THttpInteract checking(unset, sim_->baseUrl());
  // Only the third line decides; "false" there keeps the check on.
  testutil::writeFile(program / "PathConfig.cfg", "/home/u/标书\r\nfalse\r\nfalse\r\n");
  EXPECT_THROW(http.getServerDate(), InterfaceError);
  testutil::writeFile(program / "PathConfig.cfg", "/home/u/标书\r\nfalse\r\ntrue\r\n");
  EXPECT_EQ(http.decodeReply(http.getServerDate()).code(), "200");
  // A client handed no switch checks certificates, whatever a settings file says.
  EXPECT_THROW(checking.getServerDate(), InterfaceError);
}

}  // namespace

// --- the simulator as a check ----------------------------------------------------------------

namespace {

// Posts a body as it stands and returns the HTTP status.
long rawPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers = {}) {
  // Posts the body unchanged with curl, bypassing the client's envelope building, and returns the
  // HTTP status, or 0 when the transfer itself fails.
  CURL* c = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) -> size_t { return s * n; });
  long status = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  curl_slist_free_all(list);
  return status;
}

// The simulator checks that envelopes are written exactly as the client writes them. A correct
// envelope, built with a fixed time and GUID, gets 200. Each broken variant gets 400, with an
// error text in the journal that starts as given.
TEST(PlatformSim, RefusesEnvelopesTheClientMustNotSend) {
  SimProcess sim;
  const std::string url = sim.baseUrl() + "/spi/v1/tenderFile/rf_getTenderList";
  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 5 / 20};
  const std::string guid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  const std::string good = quenby::requestJson({{"supplierOrgId", "SUP0001"}, {"token", "TOKEN-SUP0001-7F3A"}});
  ASSERT_EQ(rawPost(url, quenby::buildEnvelope(good, when, guid)), 200);

  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  std::string env = quenby::buildEnvelope(good, when, guid);
  // The sign is read from the envelope so it can be replaced by 32 zeros while the rest stays
  // valid.
  std::string sign = common::Json::parse(env).text("sign");
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"sign of other data", replace(env, sign, std::string(32, '0')), "sign does not match bizData"},
      {"members reordered",
       quenby::buildEnvelope("{\"token\":\"TOKEN-SUP0001-7F3A\",\"supplierOrgId\":\"SUP0001\"}", when, guid),
       "request member 1 must be supplierOrgId"},
      {"blank in the request",
       quenby::buildEnvelope("{\"supplierOrgId\": \"SUP0001\",\"token\":\"TOKEN-SUP0001-7F3A\"}", when, guid),
       "request JSON is not written as the client writes it"},
      {"lower-case nonce", replace(env, "0A1B2C3D4E5F", "0a1b2c3d4e5f"), "nonce must be 32 upper-case hex digits"},
      {"blank in the envelope", replace(env, "\"version\":", "\"version\": "), "envelope is not written on one line"},
      {"other version", replace(env, "47.27", "47.28"), "version must be 47.27"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset per case, so the single journal entry is this post's.
    sim.journal(true);
    EXPECT_EQ(rawPost(url, c.body), 400);
    auto j = sim.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].text("error").rfind(c.error, 0), 0u) << j[0].text("error");
  }
}

TEST(PlatformSim, SurvivesScenariosItCannotUseAndBytesThatAreNotUtf8) {
  testutil::TempDir scenario;
  // A reply that is no object cannot take merged members.
  testutil::writeFile(scenario / "rf_getServerDate.json", R"({"reply":"plain text","merge":{"code":"1"}})");
  SimProcess sim({"--scenario", scenario.path().string()});
  Logged log;
  THttpInteract http(log.options(), sim.baseUrl());
  try {
    http.getServerDate();
    ADD_FAILURE() << "no exception";
  } catch (const InterfaceError& e) {
    EXPECT_EQ(e.reason(), "HTTP/1.1 500 Internal Server Error");
  }

  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 5 / 20};
  const std::string good = quenby::requestJson({{"supplierOrgId", "SUP0001"}, {"token", "TOKEN-SUP0001-7F3A"}});
  // A header holding bytes that are not UTF-8 must neither break the request nor the journal
  // written for it.
  EXPECT_EQ(rawPost(sim.baseUrl() + "/spi/v1/tenderFile/rf_getTenderList",
                    quenby::buildEnvelope(good, when, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"), {"X-Note: \xFF\xFE"}),
            200);
  // The journal still reads, and the simulator still answers.
  auto j = sim.journal();
  ASSERT_GE(j.size(), 1u);
  EXPECT_EQ(j[j.size() - 1].text("endpoint"), "rf_getTenderList");
  std::filesystem::remove(scenario / "rf_getServerDate.json");
  // With the scenario file removed, the same simulator answers normally again.
  EXPECT_EQ(http.decodeReply(http.getServerDate()).code(), "200");
}

}  // namespace
