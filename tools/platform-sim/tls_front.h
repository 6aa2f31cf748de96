#pragma once
// TLS in front of the simulator's plain HTTP listener: accepts TLS connections with the
// given certificate and relays the bytes to the backend port on loopback. (The packaged
// civetweb looks up a libssl function that OpenSSL 3 no longer exports and crashes on
// TLS requests, so the simulator terminates TLS itself.)
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace sim {

class TlsFront {
 public:
  TlsFront() = default;
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // certificate: PEM file with the certificate (chain) and its private key.
  bool start(const std::string& host, int port, const std::filesystem::path& certificate, int backendPort,
             std::string& error);
  void stop();
  int port() const { return port_; }

 private:
  void acceptLoop();
  void relay(int client);

  SSL_CTX* ctx_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  int backendPort_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
};

}  // namespace sim
