#pragma once
// A main thread of the tests' own for the page server: a thread that runs posted steps in
// order, and a main window that records what the server asked of it and on which thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "workspace/pageserver/page_server.h"

namespace pagefake {

class FakeMainThread : public quenby::IMainThreadDispatcher {
 public:
  FakeMainThread() : thread_([this] { loop(); }) {}
  ~FakeMainThread() override {
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> step) override {
    {
      std::lock_guard lock(m_);
      queue_.push_back(std::move(step));
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }
  // Holds the steps back (a main thread busy elsewhere) until resumed.
  void pause(bool paused) {
    {
      std::lock_guard lock(m_);
      paused_ = paused;
    }
    cv_.notify_all();
  }
  // Waits until every step posted so far has run.
  void drain() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
      std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

 private:
  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return quit_ || (!paused_ && !queue_.empty()); });
      if (queue_.empty() || (paused_ && !quit_)) {
        if (quit_) return;
        continue;
      }
      auto step = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      step();
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false, paused_ = false;
  std::thread thread_;
};

struct FakeHost : quenby::IPageServerHost {
  explicit FakeHost(const FakeMainThread& main) : main(main) {}
  const FakeMainThread& main;
  std::atomic<bool> encrypted{false};
  std::mutex m;
  std::vector<std::string> calls;  // in order, e.g. "script:..."
  bool offMainThread = false;

  void record(std::string call) {
    std::lock_guard lock(m);
    if (std::this_thread::get_id() != main.id()) offMainThread = true;
    calls.push_back(std::move(call));
  }
  bool projectEncrypted() override {
    record("encrypted?");
    return encrypted;
  }
  void hostedPriceDataArrived() override { record("saasbjpdfstatus=1"); }
  void runPageScript(const std::string& script) override { record("script:" + script); }
  void printDeviationPdf(const std::string& kind) override { record("print:" + kind); }
  std::vector<std::string> taken() {
    std::lock_guard lock(m);
    return calls;
  }
  // Steps posted after a reply may still be on their way when the client has its answer.
  std::vector<std::string> takenWhenAtLeast(size_t n) {
    for (int i = 0; i < 500 && taken().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return taken();
  }
};

}  // namespace pagefake
