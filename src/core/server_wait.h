#pragma once
// How a window waits for the server. A request runs on a worker thread while the window's own
// thread goes on: it repaints, takes typing, shows that it waits and refuses clicks. The caller
// gets the result back on its own thread, as if it had waited there, so the reply is handled
// exactly as before. The window implements IServerWait (gui/server_wait_qt.h); without one a
// request runs in place (tests, tools).
#include <functional>
#include <string_view>

namespace quenby {

// Thrown by IServerWait::run when the wait was given up: the window closed or the program is
// ending. Not a std::exception, so that no handler shows a failure for it; the slot guards log it.
struct ServerWaitAbandoned {};

class IServerWait {
 public:
  virtual ~IServerWait() = default;
  // Runs work on a worker thread and returns once it has ended; work must not throw. The window
  // shows waitText meanwhile. A wait given up calls stop() (from this thread), still waits
  // for work to end (stop makes it end soon) and throws ServerWaitAbandoned. So work may use
  // what the caller holds on its stack.
  virtual void run(std::string_view waitText, const std::function<void()>& work, const std::function<void()>& stop) = 0;
};

}  // namespace quenby
