#pragma once
// The one road from worker threads to the main thread: a worker posts a step, the main window
// runs it on its own thread in the order posted. The window implements post() with its event
// loop (a queued call); tests run a thread of their own.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quenby {

class IMainThreadDispatcher {
 public:
  virtual ~IMainThreadDispatcher() = default;
  // Queues the step; returns at once. Steps run one at a time in the order posted.
  virtual void post(std::function<void()> step) = 0;
};

// Runs the step on the main thread and waits for its value, at most `timeout`. nullopt when the
// main thread did not get to it in time (the step may still run later; it owns what it uses)
// or when it threw.
template <class T>
std::optional<T> runOnMainThread(IMainThreadDispatcher& dispatcher, std::function<T()> step,
                                 std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  dispatcher.post([shared, step = std::move(step)] {
    std::optional<T> v;
    try {
      v = step();
    } catch (...) {
      v.reset();
    }
    std::lock_guard lock(shared->m);
    shared->value = std::move(v);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) return std::nullopt;
  return shared->value;
}

// Same for a step without a value: true once it has run without throwing.
inline bool runOnMainThread(IMainThreadDispatcher& dispatcher, std::function<void()> step,
                            std::chrono::milliseconds timeout) {
  return runOnMainThread<bool>(
             dispatcher, [step = std::move(step)] { return step(), true; }, timeout)
      .value_or(false);
}

}  // namespace quenby
