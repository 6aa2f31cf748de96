#pragma once
// The one guard the windows' slots and event handlers run through: a failure is logged as
// "error:" with its message and shown to the user; nothing is thrown into Qt's event loop. A wait
// for the server given up (the window closed) ends the handler without a word.
#include <exception>
#include <string>

#include "common/logger.h"
#include "core/dm.h"
#include "core/login_view.h"
#include "core/server_wait.h"

namespace quenby {

template <typename F>
void runGuarded(ILoginUi& ui, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    try {
      ui.showMessage(e.what());
    } catch (...) {
    }
  } catch (const ServerWaitAbandoned&) {
    common::programLog("info:等待服务器时窗口已关闭");
  } catch (...) {
    common::programLog("error:unknown failure");
  }
}

}  // namespace quenby
