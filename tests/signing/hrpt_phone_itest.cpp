// The phone-scan wrap end to end against the platform simulator, which plays the cloud
// signing service and the phone: approve and refuse, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/http_sim.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_cert_async.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/soft_seal_application.h"
#include "signing/hrpt_frame.h"
#include "support/hrpt_mocks.h"
#include "support/testutil.h"

using namespace quenby;
using namespace quenby::softca;

namespace {

// Declines every question: no PIN, no certificate choice, no confirmation, no message.
struct NoPrompt : ISoftCaPrompt {
  std::optional<std::string> AskPin(const std::string&) override { return std::nullopt; }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>&) override { return std::nullopt; }
  bool Confirm(const std::string&) override { return false; }
  void ShowMessage(const std::string&) override {}
};

// A modal loop that runs the frame's event dispatch until the window is closed.
struct LoopWindow : IQrCodeWindow {
  // A pointer to the test's frame pointer. It is set after the frame is built and read only when
  // ShowModal runs, during the wrap.
  THRPTFrm** frame;
  std::string picture;
  bool closed = false, shown = false;
  LoopWindow(THRPTFrm** f, std::string p) : frame(f), picture(std::move(p)) {}
  // Delivers control events on this thread every 20 ms until Close is called or 30 s pass, so the
  // cloud event is handled here. The deadline keeps a lost event from hanging the test.
  void ShowModal() override {
    shown = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < until) {
      (*frame)->DeliverControlEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    shown = false;
  }
  void Close() override { closed = true; }
  bool Showing() const override { return shown; }
};

// Calls the simulator's /cloudsign/<op> through curl with a 5 s limit; a non-empty body is sent as
// JSON data. The output is parsed as JSON.
common::Json cloud(const testsim::SimProcess& sim, const std::string& op, const std::string& body = "") {
  std::string url = "http://127.0.0.1:" + std::to_string(sim.port()) + "/cloudsign/" + op;
  std::string cmd = "curl -s --max-time 5 " +
                    (body.empty() ? "" : "-H 'Content-Type: application/json' -d " + testutil::shellQuote(body) + " ") +
                    testutil::shellQuote(url);
  return common::Json::parse(testutil::run(cmd).output);
}

// The phone: waits for the authorisation request, then answers it.
void phone(const testsim::SimProcess& sim, bool approve, std::atomic<bool>& answered, std::string& qrSeen) {
  // Polls up to 200 times at 50 ms, about 10 s, and answers only the first pending identifier. If
  // none appears, answered stays false and the test's ASSERT reports it.
  for (int i = 0; i < 200 && !answered; ++i) {
    common::Json pending = cloud(sim, "phone/pending");
    const common::Json* list = pending.find("data.pending");
    if (list && list->size() > 0) {
      std::string ident = (*list)[0].stringValue();
      qrSeen = ident;
      cloud(sim, approve ? "phone/approve" : "phone/refuse", "{\"authIdent\":\"" + ident + "\"}");
      answered = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The parameter selects the phone's answer: true approves, false refuses.
struct PhoneFlow : testing::TestWithParam<bool> {
  testsim::SimProcess sim;
  testutil::TempDir dir;
  NoPrompt prompt;
  hrpt_mocks::FakeUi ui;
  THRPTFrm* framePtr = nullptr;

  void SetUp() override {
    // The phone side talks to the simulator through curl, so the test is skipped without it.
    if (!testutil::haveTool("curl")) GTEST_SKIP() << "curl missing";
  }
};

TEST_P(PhoneFlow, ApproveGivesTheCloudWrapAndRefuseGivesNothing) {
  const bool approve = GetParam();
  std::string base = "http://127.0.0.1:" + std::to_string(sim.port()) + "/cloudsign";
  KeySession session(KeyStore(dir / "keys"), prompt);
  SoftCertAsync async(CloudService(base), std::chrono::milliseconds(50));
  SoftCertClient client(session, CloudService(base), &async, {});
  SoftSealApplication app(session);
  std::string picture;
  // The factory checks the picture's two-byte header and that others have no permission on its
  // folder before handing back a LoopWindow.
  ui.makeWindow = [&](const std::string& p) {
    picture = p;
    // The QR picture is there, in a folder only we can read.
    EXPECT_EQ(testutil::readFile(p).substr(0, 2), "BM");
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(p).parent_path()).permissions() &
                  std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    return std::make_unique<LoopWindow>(&framePtr, p);
  };
  HrptFrameParts parts;
  parts.SPApplication1 = &app;
  parts.RS_CertSafe1 = &client;
  parts.RSAsync1 = &async;
  parts.ui = &ui;
  THRPTFrm frame(parts);
  framePtr = &frame;

  std::atomic<bool> answered = false;
  std::string ident;
  // The phone runs on its own thread because GetDesKey_app blocks this thread inside ShowModal
  // until the event arrives.
  std::thread hand([&] { phone(sim, approve, answered, ident); });
  std::string keySn, user;
  std::string wrapped = frame.GetDesKey_app("Ab3$xY9z", "", "", keySn, user);
  // Joining before the checks settles answered and ident.
  hand.join();
  ASSERT_TRUE(answered);
  // The QR picture is removed after the wrap in both outcomes.
  EXPECT_FALSE(std::filesystem::exists(picture));
  if (approve) {
    EXPECT_GE(wrapped.size(), 10u);
    EXPECT_EQ(keySn, "13800138000-U10086");
    EXPECT_EQ(user, "测试供应商手机用户");
    EXPECT_TRUE(ui.messages.empty());
  } else {
    EXPECT_EQ(wrapped, "");
    EXPECT_EQ(keySn, "");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"获取授权结果失败!"});
  }
}

INSTANTIATE_TEST_SUITE_P(Phone, PhoneFlow, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Approve" : "Refuse"; });

}  // namespace
