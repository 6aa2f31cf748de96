/*
 * Runs one encryption job at a time on a worker thread and counts live runs across the program.
 * start() claims running_, the worker clears it and wakes wait(), and abandon() sets the flag
 * shared with main-thread calls.
 */
#include "workspace/encryption/encryption_run.h"

#include "common/logger.h"

namespace quenby {

namespace {
std::atomic<int> activeRuns{0};
}

bool encryptionRunActive() { return activeRuns.load() > 0; }

EncryptionRunner::~EncryptionRunner() {
  // Abandoning first makes a worker blocked on the main thread throw, so the join can finish.
  abandon();
  if (thread_.joinable()) thread_.join();
}

bool EncryptionRunner::start(std::function<void()> work) {
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return false;
  // Assigning to a still-joinable std::thread would terminate the program.
  if (thread_.joinable()) thread_.join();  // the previous run has ended: only its thread is left
  ++activeRuns;
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        common::programLog("error:加密线程异常结束");
      }
      --activeRuns;
      {
        // Clearing under the mutex keeps wait() from missing the notify.
        std::lock_guard lock(m_);
        running_ = false;
      }
      cv_.notify_all();
    });
  } catch (...) {
    // The thread never started, so the claim is undone for a later start().
    --activeRuns;
    running_ = false;
    throw;
  }
  return true;
}

void EncryptionRunner::wait() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !running_.load(); });
}

void EncryptionRunner::abandon() { abandoned_->store(true); }

}  // namespace quenby
