#pragma once
// The page server's watch over its connections, so that slow or many clients cannot hold its
// workers. Every client of the server is on 127.0.0.1, the embedded browser too, and any local
// process may connect from any 127.x address: the address tells nothing. What does is whether
// the other end of a connection is a socket of this process too, that is the program's own
// browser (Qt WebEngine runs its network service inside the program). Connections from other
// processes share one cap; the program's own take the workers they need.
// A connection has a few seconds for its request line and headers and the request time-out for
// its body; past that, or over the cap, the watch shuts the socket, which ends the worker's
// wait at once. civetweb tells a callback nothing of a connection before its request has
// arrived, so the watch finds the connections among the process's descriptors itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quenby {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  ConnectionWatch(int serverPort, std::chrono::milliseconds headerTimeout, int maxForeignConnections);
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A worker has taken a new connection: look at it now rather than at the next round.
  void connectionStarting();
  // The request line and headers of the connection from peerAddress:peerPort are in.
  void requestBegun(const std::string& peerAddress, int peerPort);
  // The connection's body must be in by then; Clock::time_point::max() for no deadline.
  void setBodyDeadline(const std::string& peerAddress, int peerPort, Clock::time_point deadline);
  // The connection from peerAddress:peerPort was made by this process (its own browser),
  // looked up now.
  bool fromThisProcess(const std::string& peerAddress, int peerPort) const;

 private:
  struct Entry {
    Clock::time_point seen;
    Clock::time_point bodyDeadline = Clock::time_point::max();
    bool begun = false;
    bool sighted = false;  // found by a scan; whose it is is decided by a later one
    bool classified = false;
    bool counted = false;  // a connection of another process, within the cap
    bool shut = false;
  };
  struct Sockets {
    std::map<uint64_t, int> served;  // this process's end of each connection to the server
    std::set<uint64_t> ownClients;   // connections this process made to the server
  };
  void run();
  Sockets collect() const;
  void merge(Sockets sockets, Clock::time_point now);
  void shut(uint64_t peer, Entry& e);

  const int serverPort_;
  const std::chrono::milliseconds headerTimeout_;
  const int maxForeign_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::map<uint64_t, Entry> entries_;    // by the peer's address and port
  std::map<uint64_t, int> descriptors_;  // this process's descriptor of each connection
  int foreign_ = 0;
  std::thread thread_;
};

}  // namespace quenby
