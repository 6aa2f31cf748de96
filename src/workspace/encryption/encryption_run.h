#pragma once
// One encryption run at a time, on a worker thread of its own, and the way back to the main
// thread for everything that belongs there (messages, dialogs, the signing frame, the trees).
//
// The run ends at its first failure by throwing EncryptStop: the one message it carries is
// shown, an empty one ends the run silently.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "workspace/package/main_thread_dispatcher.h"

namespace quenby {

struct EncryptStop {
  std::string message;  // empty: end without a message
};

// True while a pipeline runs anywhere in the program (the page server refuses quotation
// saves meanwhile).
bool encryptionRunActive();

// Thrown on the worker when the main thread will never answer (the window went away).
struct EncryptAbandoned {};

class EncryptionRunner {
 public:
  EncryptionRunner() = default;
  ~EncryptionRunner();  // abandons a run still waiting for the main thread, then joins it
  EncryptionRunner(const EncryptionRunner&) = delete;
  EncryptionRunner& operator=(const EncryptionRunner&) = delete;

  // Starts the work on a new worker thread; false (nothing started) while a run is active.
  // `finished` runs on the worker after the work, whatever its outcome.
  bool start(std::function<void()> work);
  bool running() const { return running_.load(); }
  // Waits until the current run (if any) has ended.
  void wait();
  // From now on calls to the main thread fail at once with EncryptAbandoned.
  void abandon();
  bool abandoned() const { return abandoned_->load(); }
  std::shared_ptr<std::atomic<bool>> abandonFlag() const { return abandoned_; }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex m_;
  std::condition_variable cv_;
};

// Runs f on the main thread and waits for it without a time limit (a dialog may stay open as
// long as the user likes); its exception is thrown here again. Throws EncryptAbandoned when the
// abandon flag is set before the step has run.
template <class F>
auto callOnMainThread(IMainThreadDispatcher& dispatcher, const std::shared_ptr<std::atomic<bool>>& abandoned, F f)
    -> decltype(f()) {
  using T = decltype(f());
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  };
  auto shared = std::make_shared<Shared>();
  dispatcher.post([shared, f = std::move(f)]() mutable {
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        f();
      } else {
        auto v = f();
        std::lock_guard lock(shared->m);
        shared->value.emplace(std::move(v));
      }
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(shared->m);
    shared->error = error;
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  while (!shared->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared->done; }))
    if (abandoned && abandoned->load()) throw EncryptAbandoned{};
  if (shared->error) std::rethrow_exception(shared->error);
  if constexpr (!std::is_void_v<T>) return std::move(*shared->value);
}

}  // namespace quenby
