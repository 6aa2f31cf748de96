/*
 * Terminates TLS for the simulator: start loads the certificate and key, binds a listener and
 * starts an accept thread, which gives each connection to a detached relay thread that copies
 * bytes both ways between the TLS peer and the plain backend. A mutex-guarded count of live relays
 * lets stop wait for all of them before freeing the SSL context they share.
 */
#include "tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace sim {

namespace {

// send may write less than asked, so it loops; MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE.
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

TlsFront::~TlsFront() { stop(); }

bool TlsFront::start(const std::string& host, int port, const std::filesystem::path& certificate, int backendPort,
                     std::string& error) {
  backendPort_ = backendPort;
  ctx_ = SSL_CTX_new(TLS_server_method());
  // The chain and the private key are both read from the one PEM file and must match each other.
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_) != 1) {
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    error = "cannot use the certificate " + certificate.string() + ": " + buf;
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 100) != 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  // With port 0 the kernel picks a free port; getsockname reports it for port().
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

// Joining the acceptor first stops new relays, and waiting for active_ to reach zero keeps ctx_
// alive for running relays until it is freed.
void TlsFront::stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
}

void TlsFront::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 200 ms timeout lets the loop notice stopping_ even when no connection arrives.
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      // Counted before the thread exists, so stop cannot see zero while a relay is about to start.
      std::lock_guard lock(mutex_);
      ++active_;
    }
    std::thread([this, client] {
      relay(client);
      std::lock_guard lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
}

void TlsFront::relay(int client) {
  timeval tv{10, 0};  // no peer holds a relay thread for ever
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, client);
  int backend = -1;
  if (SSL_accept(ssl) == 1) {
    backend = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(backendPort_));
    // The backend is always reached on loopback, whatever host the TLS side listens on.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(backend, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[16384];
      bool open = true;
      while (open && !stopping_) {
        // Bytes already decrypted inside SSL would not wake poll, so they are read at once without
        // polling.
        if (SSL_pending(ssl) == 0) {
          pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
          if (poll(p, 2, 200) <= 0) continue;
          // A hang-up or error on the backend makes recv return 0 or less, which ends the relay.
          if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(backend, buf, sizeof buf, 0);
            if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
          }
          if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        int n = SSL_read(ssl, buf, sizeof buf);
        open = n > 0 && writeAll(backend, buf, static_cast<size_t>(n));
      }
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  if (backend >= 0) close(backend);
  close(client);
}

}  // namespace sim
