/*
 * Tests runGuarded: each failure is run through it with a fake UI, then the test checks the texts
 * shown and the lines the log gained. The fixture fixes the clock, so every line goes to one known
 * dated file that logged() reads. Sentences the program wrote itself are shown as they are, other
 * failures show kFailureMessage, and all are logged with their detail. An abandoned server wait
 * shows nothing and is logged as info.
 */
#include "gui/slot_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/logger.h"
#include "common/text.h"
#include "common/user_message.h"
#include "core/http_interact.h"
#include "support/login_fakes.h"
#include "support/testutil.h"

namespace {

using loginfake::FakeUi;

class SlotGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed date decides the log file that logged() reads.
    common::setClock([] { return testutil::localTime(2024, 3, 5, 10, 0, 0); });
  }
  void TearDown() override { common::resetClock(); }
  // The log's text since the test began, as UTF-8.
  std::string logged() const {
    const auto file = dir / "log/202403/20240305.txt";
    // Before anything is logged there is no file, so the first case's "before" is empty.
    return std::filesystem::exists(file) ? common::ansiToUtf8(testutil::readFile(file)) : "";
  }
  testutil::TempDir dir;
  // Members are built in declaration order: the logger needs dir's path, and the scope needs the
  // logger.
  common::Logger log{dir.path()};
  common::ProgramLogScope installed{log};
};

TEST_F(SlotGuard, ShowsOnlyOurOwnSentencesAndLogsTheDetail) {
  const std::string fixed(common::kFailureMessage);
  struct Case {
    const char* name;
    std::function<void()> failure;
    std::vector<std::string> shown;
    std::string logged;  // the line's text after the stamp
  };
  const std::vector<Case> cases = {
      {"the system's own sentence",
       [] { throw common::UserMessage("请先选择新文件夹所在的文件夹！"); },
       {"请先选择新文件夹所在的文件夹！"},
       "error:请先选择新文件夹所在的文件夹！"},
      {"a server failure keeps its sentence",
       [] { throw quenby::InterfaceError("HTTP 502 from /bid/x"); },
       {"调用接口失败"},
       "error:调用接口失败"},
      {"a library's words",
       [] { throw std::runtime_error("open /tmp/x/keyinfo.ini: No such file"); },
       {fixed},
       "error:open /tmp/x/keyinfo.ini: No such file"},
      {"out of memory", [] { throw std::bad_alloc(); }, {fixed}, "error:std::bad_alloc"},
      {"not an exception", [] { throw 42; }, {fixed}, "error:unknown failure"},
      {"a window closed while waiting", [] { throw quenby::ServerWaitAbandoned{}; }, {}, "info:等待服务器时窗口已关闭"},
      {"no failure", [] {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file keeps growing across cases, so each case compares only what it added.
    const std::string before = logged();
    FakeUi ui;
    quenby::runGuarded(ui, c.failure);
    EXPECT_EQ(ui.texts(), c.shown);
    const std::string added = logged().substr(before.size());
    if (c.logged.empty()) {
      EXPECT_EQ(added, "");
    } else {
      // The stamp is 25 characters: 19 for date and time, 3 for milliseconds, then "---".
      ASSERT_GT(added.size(), 25u);
      EXPECT_EQ(added.substr(25), c.logged + "\r\n");  // after "YYYY-MM-DD HH:MM:SSZZZ---"
    }
  }
}

TEST_F(SlotGuard, AFailingMessageBoxStaysInside) {
  // The box itself throwing (a dying window) must not reach the event loop: runGuarded is
  // noexcept, so an escape would end the test program.
  FakeUi ui;
  // Every box shown in this test throws.
  ui.whileShown = [] { throw std::runtime_error("widget gone"); };
  quenby::runGuarded(ui, [] { throw std::runtime_error("first"); });
  quenby::runGuarded(ui, [] { throw common::UserMessage("无法获取到本地MAC信息，请更换电脑！"); });
  // The second box is still recorded, so the first throwing box did not stop later calls.
  EXPECT_EQ(ui.texts(),
            (std::vector<std::string>{std::string(common::kFailureMessage), "无法获取到本地MAC信息，请更换电脑！"}));
  EXPECT_NE(logged().find("error:first"), std::string::npos);
}

}  // namespace
