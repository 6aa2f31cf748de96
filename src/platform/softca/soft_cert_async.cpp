/*
 * Polls a cloud service on a worker thread for the outcome of watched transactions and queues the
 * answers for the main thread. Watch adds a deadline, run asks about each live transaction, and
 * DeliverEvents drains the queue into the listener. mutex_ guards watched_ and ready_ and is
 * dropped during network calls. Because worker_ is the last member declared, it is destroyed
 * first, so the thread is joined before the state it uses goes away.
 */
#include "platform/softca/soft_cert_async.h"

#include <vector>

#include "common/json.h"

namespace quenby::softca {

SoftCertAsync::SoftCertAsync(CloudService cloud, std::chrono::milliseconds interval, std::chrono::minutes patience)
    : cloud_(std::move(cloud)), interval_(interval), patience_(patience) {
  worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SoftCertAsync::~SoftCertAsync() {
  worker_.request_stop();
  wake_.notify_all();
}

void SoftCertAsync::Connect(IRSAsyncEvents* events) { events_ = events; }

void SoftCertAsync::Watch(const std::string& transid) {
  {
    std::lock_guard lock(mutex_);
    // Watching the same transaction again only resets its deadline.
    watched_[transid] = std::chrono::steady_clock::now() + patience_;
  }
  // Wakes a worker that is idle with nothing watched; a worker in its timed pause still sleeps out
  // the interval.
  wake_.notify_all();
}

bool SoftCertAsync::Waiting() const {
  std::lock_guard lock(mutex_);
  return !watched_.empty();
}

void SoftCertAsync::DeliverEvents() {
  std::deque<Event> events;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and calling the listener after releasing it lets the worker add
    // answers meanwhile. Events taken while no listener is connected are lost.
    events.swap(ready_);
  }
  for (const Event& e : events)
    if (events_) events_->RSAsync1RS_CloudEncAuthEvent(e.authResult, e.transid, e.token, e.msg);
}

void SoftCertAsync::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // The predicate is always false, so this returns only on timeout or a stop request and sets
    // the polling rate.
    wake_.wait_for(lock, stop, interval_, [] { return false; });
    if (stop.stop_requested()) break;
    if (watched_.empty()) {
      // With nothing to poll, the worker sleeps until Watch adds something or a stop is requested,
      // instead of polling empty.
      wake_.wait(lock, stop, [this] { return !watched_.empty(); });
      continue;
    }
    std::vector<std::string> ids;
    auto now = std::chrono::steady_clock::now();
    for (auto it = watched_.begin(); it != watched_.end();) {
      // A transaction past its deadline is dropped with no event.
      if (it->second < now)
        it = watched_.erase(it);
      else
        ids.push_back((it++)->first);
    }
    // The lock is released for the network calls so Watch, Waiting and DeliverEvents do not block
    // on the service.
    lock.unlock();
    std::vector<Event> answered;
    for (const std::string& id : ids) {
      if (stop.stop_requested()) break;
      common::Json body = common::Json::object();
      body.set("transid", id);
      common::Json reply;
      try {
        reply = common::Json::parse(cloud_.post("status", body));
      } catch (const common::JsonError&) {
        continue;
      }
      // Failed calls and states other than approved or refused leave the transaction watched for
      // the next round.
      if (reply.text("code") != "0000") continue;
      std::string state = reply.text("data.state");
      if (state == "approved")
        answered.push_back({"1", id, reply.text("data.token"), "授权成功"});
      else if (state == "refused")
        answered.push_back({"0", id, "", "用户拒绝授权"});
    }
    lock.lock();
    for (Event& e : answered) {
      // A transaction leaves watched_ only once its answer is queued, so Waiting stays true until
      // then.
      watched_.erase(e.transid);
      ready_.push_back(std::move(e));
    }
  }
}

}  // namespace quenby::softca
