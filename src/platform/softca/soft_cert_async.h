#pragma once
// The software CA's asynchronous events: a worker thread asks the cloud service about the
// authorisations being waited for, and DeliverEvents() hands the answers to the listener on
// the calling (main) thread. A refused authorisation is reported too (authResult "0"), so
// that the waiting window closes.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "controls/controls.h"
#include "platform/softca/cloud_service.h"

namespace quenby::softca {

class SoftCertAsync : public IRSAsync {
 public:
  explicit SoftCertAsync(CloudService cloud, std::chrono::milliseconds interval = std::chrono::milliseconds(300),
                         std::chrono::minutes patience = std::chrono::minutes(10));
  ~SoftCertAsync() override;

  void Connect(IRSAsyncEvents* events) override;
  void DeliverEvents() override;

  // Starts asking about this transaction until it is answered or waited for too long.
  void Watch(const std::string& transid);
  bool Waiting() const;

 private:
  struct Event {
    std::string authResult, transid, token, msg;
  };
  void run(std::stop_token stop);

  CloudService cloud_;
  std::chrono::milliseconds interval_;
  std::chrono::minutes patience_;
  IRSAsyncEvents* events_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<std::string, std::chrono::steady_clock::time_point> watched_;
  std::deque<Event> ready_;
  std::jthread worker_;
};

}  // namespace quenby::softca
