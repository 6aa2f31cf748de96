// The phone-scan wrap with the real windows, offscreen, against the platform simulator: the QR
// window shows the code, the phone (the simulator, on the test's command) approves or refuses,
// the cloud event closes the window, and the wrap ends with or without the cloud's key.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <atomic>
#include <thread>

#include "common/json.h"
#include "core/fingerprint.h"
#include "core/http_sim.h"
#include "gui/frame_host.h"
#include "gui/hrpt_gui_support.h"
#include "gui/qr_code_window.h"
#include "gui/seal_pdf_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/software_ca.h"
#include "signing/hrpt_frame.h"
#include "support/hrpt_mocks.h"

using namespace quenby;

namespace {

// Builds a curl command against the simulator's /cloudsign endpoint and parses the reply as JSON.
// With a body it adds a JSON content type and -d, so curl sends a POST; without one it sends a
// plain GET. Both body and URL are shell-quoted, and --max-time 5 keeps a stalled call from
// holding the phone thread for long.
common::Json cloud(int port, const std::string& op, const std::string& body = "") {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cloudsign/" + op;
  std::string cmd = "curl -s --max-time 5 " +
                    (body.empty() ? "" : "-H 'Content-Type: application/json' -d " + testutil::shellQuote(body) + " ") +
                    testutil::shellQuote(url);
  return common::Json::parse(testutil::run(cmd).output);
}

// The phone side: answers the first pending authorisation.
struct Phone {
  // Joined in the destructor, so the thread never outlives the Phone whose members its lambda
  // captures through this.
  std::thread thread;
  // Atomic because the phone thread writes it while the test thread reads it after the wrapped
  // call returns.
  std::atomic<bool> answered = false;
  // Polls phone/pending up to 100 times, 50 ms apart, which is about five seconds plus the curl
  // time. It approves or refuses only the first pending authIdent and then stops. If nothing is
  // ever pending, the thread ends with answered still false, and the test's ASSERT on answered
  // reports it.
  void answer(int port, bool approve) {
    thread = std::thread([this, port, approve] {
      for (int i = 0; i < 100 && !answered; ++i) {
        common::Json pending = cloud(port, "phone/pending");
        const common::Json* list = pending.find("data.pending");
        if (list && list->size() > 0) {
          cloud(port, approve ? "phone/approve" : "phone/refuse",
                "{\"authIdent\":\"" + (*list)[0].stringValue() + "\"}");
          answered = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~Phone() {
    if (thread.joinable()) thread.join();
  }
};

// The bool parameter selects the phone's answer: true approves and false refuses. The folder is
// given the simulator's /cloudsign URL, so the code under test and the Phone's curl calls reach
// the same simulator.
struct PhoneGui : testing::TestWithParam<bool> {
  hrpt_gui::AppFirst appFirst;
  testsim::SimProcess sim;
  std::unique_ptr<hrpt_gui::ProgramFolder> folder;
  std::vector<std::string> messages;

  void SetUp() override {
    // Skipped rather than failed, because Phone can only answer through curl.
    if (!testutil::haveTool("curl")) GTEST_SKIP() << "curl missing";
    folder = std::make_unique<hrpt_gui::ProgramFolder>("http://127.0.0.1:" + std::to_string(sim.port()) + "/cloudsign");
    ASSERT_TRUE(folder->ok);
  }
};

TEST_P(PhoneGui, PhoneAnswersTheQrWindow) {
  const bool approve = GetParam();
  QWidget panel;
  panel.resize(800, 900);
  panel.show();
  softca::SoftwareCa ca(folder->path(), [] { return getHardwareInfo(); });
  FrameHostOptions o;
  o.ca = &ca;
  o.messageSink = [this](const std::string& m) { messages.push_back(m); };
  FrameHost* host = CreateHRPTFrm(&panel, o);

  // The phone: once the window shows a code, it answers the pending request.
  Phone phone;
  bool pictureShown = false;
  QTimer watcher;
  // Runs on the GUI thread every 50 ms while GetDesKey_app sits in the QR window's modal loop. The
  // joinable check starts the phone exactly once. The pixmap is sampled at that moment, before the
  // phone can answer and close the window.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* form = qobject_cast<TFormcode*>(host->qrWindow());
    if (!form || !form->isVisible() || phone.thread.joinable()) return;
    pictureShown = !form->Image1->pixmap().isNull();
    phone.answer(sim.port(), approve);
  });
  watcher.start(50);
  // A safety net: nobody stays in the modal loop for ever.
  QTimer::singleShot(20000, [&] {
    if (auto* form = qobject_cast<TFormcode*>(host->qrWindow())) form->reject();
  });

  std::string keySn, user;
  // Blocks until the QR window closes; keySn and user are filled as out-parameters.
  std::string wrapped = host->frameAs<THRPTFrm>().GetDesKey_app("Ab3$xY9z", "ca", "", keySn, user);
  watcher.stop();
  ASSERT_TRUE(phone.answered);
  EXPECT_TRUE(pictureShown);
  EXPECT_EQ(host->qrWindow(), nullptr);  // freed after its modal loop
  // Approving yields a wrapped key of at least 10 bytes and the simulator's phone identity, with
  // no message. Refusing yields an empty string and exactly one failure message.
  if (approve) {
    EXPECT_GE(wrapped.size(), 10u);
    EXPECT_EQ(keySn, "13800138000-U10086");
    EXPECT_EQ(user, "测试供应商手机用户");
    EXPECT_TRUE(messages.empty());
  } else {
    EXPECT_EQ(wrapped, "");
    EXPECT_EQ(messages, std::vector<std::string>{"获取授权结果失败!"});
  }
}

TEST_P(PhoneGui, SealByPhoneScanCarriesThePhoneUsersName) {
  const bool approve = GetParam();
  std::filesystem::remove(folder->dir / "keys" / "alice.p12");  // the key is pulled out
  OpenPackage package;                                          // a classic package, not encrypted
  package.setWorkflow(Workflow::Classic);
  ServerPolicy policy;
  policy.sealTools = SealTools::PhoneOnly;
  QWidget panel;
  panel.resize(800, 900);
  panel.show();
  testing::NiceMock<hrpt_mocks::MockCallbacks> main;
  softca::SoftwareCa ca(folder->path(), [] { return getHardwareInfo(); });
  FrameHostOptions o;
  o.ca = &ca;
  o.package = &package;
  o.mainFrm = &main;
  o.policy = &policy;
  o.messageSink = [this](const std::string& m) { messages.push_back(m); };
  FrameHost* host = CreateHRPTFrm(&panel, o);
  auto doc = folder->dir / "work" / "bid.pdf";
  softca_fixtures::writePdf(doc, 1);
  host->frameAs<THRPTFrm>().Open(doc.string());
  SealPdfView* view = host->view();
  ASSERT_TRUE(view->toolAction("11")->isEnabled());
  EXPECT_FALSE(view->toolAction("10")->isEnabled());

  Phone phone;
  QTimer watcher;
  // Same one-shot phone start as in the first test, keyed to the view's phone-code window instead
  // of the frame's QR window.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (view->phoneCodeWindow() && view->phoneCodeWindow()->isVisible() && !phone.thread.joinable())
      phone.answer(sim.port(), approve);
  });
  watcher.start(50);
  QTimer::singleShot(20000, [&] {
    if (view->phoneCodeWindow()) qobject_cast<QDialog*>(view->phoneCodeWindow())->reject();
  });
  // With testing::_ any second argument matches; signature must be called exactly once on approval
  // and never on refusal.
  EXPECT_CALL(main, signature(doc.string(), testing::_)).Times(approve ? 1 : 0);
  view->toolAction("11")->trigger();  // returns once the phone has answered
  watcher.stop();
  ASSERT_TRUE(phone.answered);
  // A refusal leaves the view out of placing mode, reports one message and writes no seal into the
  // PDF.
  if (!approve) {
    EXPECT_FALSE(view->placing());
    EXPECT_EQ(messages, std::vector<std::string>{"手机端拒绝了授权，未盖章"});
    EXPECT_EQ(quenby::softca::countSeals(doc), 0);
    return;
  }
  ASSERT_TRUE(view->placing());
  // The single click in placing mode writes the seal. Its holder must be the phone user's name,
  // since the key file was removed before the test.
  view->clickAt({1, 300, 400});
  auto seals = quenby::softca::listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].holder, "测试供应商手机用户");
  EXPECT_TRUE(messages.empty());
}

// The name generator turns the bool into the readable case names Approve and Refuse.
INSTANTIATE_TEST_SUITE_P(Phone, PhoneGui, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Approve" : "Refuse"; });

}  // namespace
