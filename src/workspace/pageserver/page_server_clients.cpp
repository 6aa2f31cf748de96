#include "workspace/pageserver/page_server_clients.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace quenby {

namespace {

// A loopback connection's other end, as one number: IPv4 address and port.
uint64_t peerKey(const sockaddr_in& a) { return (uint64_t(ntohl(a.sin_addr.s_addr)) << 16) | ntohs(a.sin_port); }

std::optional<uint64_t> peerKey(const std::string& address, int port) {
  sockaddr_in a{};
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return std::nullopt;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return peerKey(a);
}

bool addresses(int fd, sockaddr_in& local, sockaddr_in& remote) {
  sockaddr_storage ls{}, rs{};
  socklen_t ll = sizeof ls, rl = sizeof rs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ls), &ll) != 0 || ls.ss_family != AF_INET) return false;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&rs), &rl) != 0 || rs.ss_family != AF_INET) return false;
  local = reinterpret_cast<const sockaddr_in&>(ls);
  remote = reinterpret_cast<const sockaddr_in&>(rs);
  return true;
}

}  // namespace

ConnectionWatch::ConnectionWatch(int serverPort, std::chrono::milliseconds headerTimeout, int maxForeignConnections)
    : serverPort_(serverPort),
      headerTimeout_(headerTimeout),
      maxForeign_(maxForeignConnections),
      thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConnectionWatch::connectionStarting() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_all();
}

void ConnectionWatch::requestBegun(const std::string& peerAddress, int peerPort) {
  auto key = peerKey(peerAddress, peerPort);
  if (!key) return;
  std::lock_guard lock(mutex_);
  Entry& e = entries_.try_emplace(*key, Entry{Clock::now()}).first->second;
  e.begun = true;
}

void ConnectionWatch::setBodyDeadline(const std::string& peerAddress, int peerPort, Clock::time_point deadline) {
  auto key = peerKey(peerAddress, peerPort);
  if (!key) return;
  {
    std::lock_guard lock(mutex_);
    Entry& e = entries_.try_emplace(*key, Entry{Clock::now()}).first->second;
    e.bodyDeadline = deadline;
  }
  wake_.notify_all();
}

bool ConnectionWatch::fromThisProcess(const std::string& peerAddress, int peerPort) const {
  auto key = peerKey(peerAddress, peerPort);
  return key && collect().ownClients.count(*key) > 0;
}

void ConnectionWatch::shut(uint64_t peer, Entry& e) {
  if (e.shut) return;
  auto fd = descriptors_.find(peer);
  if (fd == descriptors_.end()) return;
  // The descriptor may have been closed and taken again since the scan: shut it only while it
  // is still this connection.
  sockaddr_in local{}, remote{};
  if (!addresses(fd->second, local, remote) || ntohs(local.sin_port) != serverPort_ || peerKey(remote) != peer) return;
  ::shutdown(fd->second, SHUT_RDWR);
  e.shut = true;
}

ConnectionWatch::Sockets ConnectionWatch::collect() const {
  Sockets found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return found;
  while (dirent* d = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(d->d_name, &end, 10);
    if (end == d->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    sockaddr_in local{}, remote{};
    if (!addresses(int(fd), local, remote)) continue;
    if (ntohs(local.sin_port) == serverPort_ && local.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
      found.served.emplace(peerKey(remote), int(fd));
    else if (ntohs(remote.sin_port) == serverPort_ && remote.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
      found.ownClients.insert(peerKey(local));
  }
  ::closedir(dir);
  return found;
}

void ConnectionWatch::merge(Sockets sockets, Clock::time_point now) {
  descriptors_ = std::move(sockets.served);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Gone: its worker is free again. A request that began and ended between two looks was
    // never seen as a socket; it goes after a while.
    const Entry& e = it->second;
    if (!descriptors_.count(it->first) && (e.classified || now - e.seen > std::chrono::seconds(1))) {
      if (e.counted) --foreign_;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [peer, fd] : descriptors_) {
    Entry& e = entries_.try_emplace(peer, Entry{now}).first->second;
    if (e.classified) continue;
    // One pass over the descriptors is no snapshot: it can find the accepted end of one of our
    // own connections yet have passed the number of the end this process opened just before.
    // A scan that starts after the accepted end was found sees both.
    if (!e.sighted) {
      e.sighted = true;
      pending_ = true;
      continue;
    }
    e.classified = true;
    if (sockets.ownClients.count(peer)) continue;
    if (foreign_ >= maxForeign_) {
      shut(peer, e);
    } else {
      ++foreign_;
      e.counted = true;
    }
  }
  for (auto& [peer, e] : entries_)
    if (!e.shut && ((!e.begun && now - e.seen >= headerTimeout_) || now >= e.bodyDeadline)) shut(peer, e);
}

void ConnectionWatch::run() {
  // Deadlines are kept to within a tenth of a second; a new connection is looked at at once.
  constexpr auto kRound = std::chrono::milliseconds(100);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    pending_ = false;
    lock.unlock();
    Sockets sockets = collect();
    lock.lock();
    merge(std::move(sockets), Clock::now());
    wake_.wait_for(lock, kRound, [this] { return stopping_ || pending_; });
  }
}

}  // namespace quenby
