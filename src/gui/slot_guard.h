#pragma once
// The one guard the windows' slots and event handlers run through: a failure is logged as
// "error:" with its message, and nothing is thrown into Qt's event loop. The user is shown a
// UserMessage's own text and, for any other failure, one plain sentence of ours (the detail is
// in the log). A wait for the server given up (the window closed) ends the handler without a word.
#include <exception>
#include <string>

#include "common/logger.h"
#include "common/user_message.h"
#include "core/login_view.h"
#include "core/server_wait.h"

namespace quenby {

namespace slot_guard_detail {

// Logs the failure (nullptr: not a std::exception) and tells the user; never throws.
inline void report(ILoginUi& ui, const std::exception* e) noexcept {
  try {
    common::programLog(e ? std::string("error:") + e->what() : std::string("error:unknown failure"));
  } catch (...) {
  }
  try {
    ui.showMessage(e ? common::userText(*e) : std::string(common::kFailureMessage));
  } catch (...) {
  }
}

}  // namespace slot_guard_detail

template <typename F>
void runGuarded(ILoginUi& ui, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    slot_guard_detail::report(ui, &e);
  } catch (const ServerWaitAbandoned&) {
    common::programLog("info:等待服务器时窗口已关闭");
  } catch (...) {
    slot_guard_detail::report(ui, nullptr);
  }
}

}  // namespace quenby
